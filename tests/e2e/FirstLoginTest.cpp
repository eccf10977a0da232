// The demo user's first login through the service facade against the sandbox, over TCP and
// over the HTTPS long poll, and over TCP with every peer answering late: the control lookup,
// the engine's login and the whole login download, ending with the company, the partner
// companies and the rooms the user belongs to in memory and in the encrypted user database and
// the assistant's greeting, which waited offline, in the recent list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/e2e/ServiceSession.h"
#include "tests/support/DBTestSupport.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

using kvtest::SandboxProcess;
using kvtest::ServiceSession;

// The number a counting query answers, read with the sqlcipher shell and the key; -1 when
// unreadable. The shell reads a copy: its locks on the account's own file would make the
// store's writes of that moment fail.
long countOf(const std::filesystem::path& db, const std::string& query)
{
    kvtest::TempDir dir;
    const auto copy = dir.path() / "copy.db";
    std::error_code error;
    if (!std::filesystem::copy_file(db, copy, error)) return -1;
    const auto [rc, out] = dbtest::shell(copy, "PRAGMA key='" + dbtest::kKey + "'; " + query + ";");
    // The count is the last line (the key pragma may answer "ok" first).
    const auto end = out.find_last_not_of("\n");
    if (rc != 0 || end == std::string::npos) return -1;
    const auto start = out.find_last_of('\n', end);
    const std::string last = out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    return last.find_first_not_of("0123456789") == std::string::npos ? std::stol(last) : -1;
}

// The count once the store's queued writes have landed: asked again for a while as long as it
// is below `least`.
long settledCountOf(const std::filesystem::path& db, const std::string& query, long least)
{
    long rows = countOf(db, query);
    for (int tries = 0; rows < least && tries < 40; ++tries) {
        enginetest::pumpUntil([] { return false; }, 0.25);
        rows = countOf(db, query);
    }
    return rows;
}

struct LoginCase {
    std::string protocol;
    int delayMs = 0;   // the sandbox's --delay
};

class FirstLoginTest : public ::testing::TestWithParam<LoginCase> {};

}  // namespace

TEST_P(FirstLoginTest, DownloadsTheCompanyIntoMemoryAndTheEncryptedDatabaseAndShowsTheGreeting)
{
    const LoginCase& c = GetParam();
    SandboxProcess::Options options;
    options.arguments = {"--quiet", "--delay", std::to_string(c.delayMs)};
    SandboxProcess sandbox(options);
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    kvtest::TempDir root;
    ServiceSession session(sandbox, root.path(), c.protocol);

    ASSERT_TRUE(session.logIn(sandbox.value("login"), sandbox.value("password")))
        << fmt::format("{}", fmt::join(session.app().texts(), "\n")) << sandbox.describe();
    ASSERT_TRUE(session.waitForDownload()) << fmt::format("{}", fmt::join(session.app().texts(), "\n"));
    // One outcome of each, however late the answers came.
    EXPECT_EQ(session.app().count("phase 1 YES"), 1u);
    EXPECT_EQ(session.app().count("step 2 YES"), 1u);
    for (const std::string& line : session.app().texts()) {
        EXPECT_TRUE(line.rfind("failure ", 0) == std::string::npos || line == "failure 0") << line;
    }

    // In memory: the company tree and the partner companies.
    CoreData& store = session.store();
    const auto company = store.locCorp();
    ASSERT_TRUE(company);
    ns::synchronized(*company, [&] {
        EXPECT_GT(company->AllDeptList()->count(), 1);
        EXPECT_GT(company->HeadDeptList()->count(), 0);
    });
    const auto partners = store.unCorp();
    ASSERT_TRUE(partners);
    EXPECT_TRUE(enginetest::pumpUntil(
        [&] { return !partners->withUnCorpList([](const auto& list) { return list.empty(); }); }, 30));

    // The greeting that waited offline is in the recent list (over the long poll it may come
    // with a poll after the last step).
    const std::optional<std::string> jid = store.jid();
    ASSERT_TRUE(jid.has_value());
    const auto greeted = [&] {
        const auto recent = session.service().recentMsgList();
        for (std::int32_t i = 0; recent && i < recent->count(); ++i) {
            const auto row = recent->objectAtIndexAs<CEIMRecentMsg>(i);
            if (row && row->FromJID() != *jid && row->MsgObj()) return true;
        }
        return false;
    };
    EXPECT_TRUE(enginetest::pumpUntil(greeted, 30));

    // The demo company's rooms the user belongs to are running, with their creators.
    const kvdemo::DemoCompany demo = kvdemo::DemoCompany::make();
    std::map<std::string, std::string> myRooms;   // room id -> creator's JID
    for (const kvdemo::DemoRoom& room : demo.rooms) {
        const auto& members = room.memberUids;
        if (std::find(members.begin(), members.end(), demo.demoUser().uid) != members.end())
            myRooms[room.jid] = room.creatorUid + "@" + demo.id;
    }
    ASSERT_FALSE(myRooms.empty());
    const auto runningRooms = [&] {
        std::map<std::string, std::string> out;
        const auto list = session.service().runningMUCRoomList();
        for (std::int32_t i = 0; list && i < list->count(); ++i) {
            const auto room = list->objectAtIndexAs<CEIMMUCRoom>(i);
            if (room && room->Status() == kRoomStatusIn) out[room->RoomID()] = room->AdminJID();
        }
        return out;
    };
    EXPECT_TRUE(enginetest::pumpUntil([&] { return runningRooms() == myRooms; }, 30))
        << fmt::format("{}", fmt::join(runningRooms(), ", "));

    // On disk: the account's database, unreadable without the key, holds the same.
    const auto db = KSMsgRecordsDirectory(*jid) / (*jid + ".db");
    ASSERT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(dbtest::fileBytes(db).rfind("SQLite format 3", 0), std::string::npos) << "the file is in clear";
    for (const char* table : {"MU_Dept", "MU_Contact", "MU_unCompany", "MU_SUCMsg"}) {
        SCOPED_TRACE(table);
        EXPECT_GT(settledCountOf(db, std::string("select count(*) from ") + table, 1), 0);
    }
    for (const auto& [roomId, creator] : myRooms) {
        SCOPED_TRACE(roomId);
        EXPECT_EQ(settledCountOf(db, fmt::format("select count(*) from MU_MUCRoom where RoomID='{}' and AdminJID='{}' and "
                                                 "Status={}", roomId, creator, static_cast<int>(kRoomStatusIn)), 1), 1);
        EXPECT_EQ(settledCountOf(db, fmt::format("select count(*) from MU_MUCMember where RoomID='{}' and JID='{}'",
                                                 roomId, creator), 1), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, FirstLoginTest,
                         ::testing::Values(LoginCase{"tcp", 0}, LoginCase{"https", 0}, LoginCase{"tcp", 300}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) {
                             return info.param.protocol + (info.param.delayMs > 0 ? "Slow" : "");
                         });
