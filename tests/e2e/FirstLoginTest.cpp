// The demo user's first login through the service facade against the sandbox, over TCP and
// over the HTTPS long poll, and over TCP with every peer answering late: the control lookup,
// the engine's login and the whole login download, ending with the company and the partner
// companies in memory and in the encrypted user database and the assistant's greeting, which
// waited offline, in the recent list.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/e2e/ServiceSession.h"
#include "tests/support/DBTestSupport.h"
#include "tests/support/EngineTestSupport.h"

namespace {

using kvtest::SandboxProcess;
using kvtest::ServiceSession;

// The row count of a table, read with the sqlcipher shell and the key; -1 when unreadable.
long rowCount(const std::filesystem::path& db, const std::string& table)
{
    const auto [rc, out] = dbtest::shell(db, "PRAGMA key='" + dbtest::kKey + "'; select count(*) from " + table + ";");
    // The count is the last line (the key pragma may answer "ok" first).
    const auto end = out.find_last_not_of("\n");
    if (rc != 0 || end == std::string::npos) return -1;
    const auto start = out.find_last_of('\n', end);
    const std::string last = out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
    return last.find_first_not_of("0123456789") == std::string::npos ? std::stol(last) : -1;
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
    EXPECT_GT(company->AllDeptList()->count(), 1);
    EXPECT_GT(company->HeadDeptList()->count(), 0);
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

    // On disk: the account's database, unreadable without the key, holds the same.
    const auto db = KSMsgRecordsDirectory(*jid) / (*jid + ".db");
    ASSERT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(dbtest::fileBytes(db).rfind("SQLite format 3", 0), std::string::npos) << "the file is in clear";
    for (const char* table : {"MU_Dept", "MU_Contact", "MU_unCompany", "MU_SUCMsg"}) {
        SCOPED_TRACE(table);
        long rows = rowCount(db, table);
        for (int tries = 0; rows <= 0 && tries < 40; ++tries) {
            enginetest::pumpUntil([] { return false; }, 0.25);   // a write may still be queued
            rows = rowCount(db, table);
        }
        EXPECT_GT(rows, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, FirstLoginTest,
                         ::testing::Values(LoginCase{"tcp", 0}, LoginCase{"https", 0}, LoginCase{"tcp", 300}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) {
                             return info.param.protocol + (info.param.delayMs > 0 ? "Slow" : "");
                         });
