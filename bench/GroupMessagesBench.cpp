// Received group messages carried by the group manager into the user database, beside the
// same writes through the raw SQLite C API, in one run:
//
// - GroupMessages_Manager: 10,000 messages of 10 groups (plain text, as the group servers push
//   them live), each handed to the manager as a group-service answer of type 5; the manager
//   checks the id, finds the group and builds the message, the data store stores it (a real
//   encrypted user database) and queues its group's row update, which the coalescing notifier
//   writes on the main loop. Timed until every message is stored and every group's recent row
//   shows its group's last message.
// - GroupMessages_RawSQLite: the same message inserts and recent-row upserts (update, else
//   insert), one transaction per message, on an encrypted file made from the same template.
// Reported: both times and their ratio (target: at most 2).
//
//   build-rel/bench/kv_bench_groupmessages   (a Release build; the templates come from the
//                                             build, or from $KV_DB_TEMPLATE_DIR)
#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "GroupService/GSGroupRecords.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "RatioReporter.h"
#include "UserDBBuilder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"

namespace {

using userdbbench::named;
using userdbbench::exec;
using userdbbench::prepare;

constexpr const char* kJid = "alice@corp";
constexpr int kGroups = 10;
constexpr int kMessages = 10'000;

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

std::string groupId(int g) { return named("g", g); }

// The store with alice@corp's account open on a data root of its own, a group manager holding
// the ten groups (members, their messages in step), and a raw connection to a second
// encrypted file made from the same template.
struct Account {
    std::filesystem::path root;
    std::shared_ptr<CoreData> store;
    std::shared_ptr<GroupManager> manager;
    sqlite3* raw = nullptr;

    Account()
    {
        dispatch::setMainThread();
        root = std::filesystem::temp_directory_path() / named("kv_bench_groupmessages_", ::getpid());
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        Database::setTemplateDirectory(templateDir());
        manager = std::make_shared<GroupManager>();
        (void)SharedSeam<GroupManager>::install(manager);
        store = std::make_shared<CoreData>();
        (void)SharedSeam<CoreData>::install(store);
        store->start();
        store->loadDataFromDatabaseForiPadWithJID(kJid);
        if (!Database::sharedDatabase()->database().isOpen(DBFile::User)) std::abort();
        for (int g = 0; g < kGroups; ++g) {
            auto group = std::make_shared<CEIMKVGroup>();
            group->setgroupID(groupId(g));
            group->setname(named("Group ", g));
            group->setstatus(kKVGroupMember);
            group->setmsgSyncFlag(true);
            manager->appendGroup(group);
        }

        raw = userdbbench::openRawUserDBCopy(templateDir() / "KovaltUser.db", root / "raw.db");
    }

    ~Account()
    {
        sqlite3_close_v2(raw);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Whether every group's recent row shows the message `lastIds[g]`.
    bool rowsShow(const std::vector<std::string>& lastIds)
    {
        const auto rows = store->messageList();
        if (!rows) return false;
        return ns::synchronized(*rows, [&] {
            for (int g = 0; g < kGroups; ++g) {
                const auto row = rows->searchAs<CEIMRecentMsg>(groupId(g));
                const auto msg = row ? std::dynamic_pointer_cast<CEIMKVGroupMsg>(row->MsgObj()) : nullptr;
                if (!msg || msg->msgID() != lastIds[static_cast<std::size_t>(g)]) return false;
            }
            return true;
        });
    }
};

Account& account()
{
    static Account a;
    return a;
}

// The next batch of messages as group-service answer dictionaries, numbered on from `next`.
std::vector<ns::Dictionary> nextBatch(int& next, std::vector<std::string>& lastIds)
{
    std::vector<ns::Dictionary> answers;
    answers.reserve(kMessages);
    lastIds.assign(kGroups, {});
    for (int i = 0; i < kMessages; ++i, ++next) {
        auto record = std::make_shared<GSGroupMessage>();
        const int g = next % kGroups;
        record->setgid(groupId(g));
        record->setfromJID(named("u", next % 50, "@corp"));
        record->setfromName(named("Member ", next % 50));
        record->setmsgID(named("m", next));
        record->setstamp(ns::Date(1.6e9 + next));
        record->settext(named("group message number ", next, ": the draft & the 报告 are in the shared files"));
        lastIds[static_cast<std::size_t>(g)] = record->msgID();
        ns::Dictionary answer;
        answer.set(GroupManager::kResponseStatusKey, ns::Value(std::int64_t{0}));
        answer.set(GroupManager::kResponseErrorCodeKey, ns::Value(std::int64_t{0}));
        answer.set(GroupManager::kResponseOutParamKey, ns::Value(std::shared_ptr<ns::Object>(std::move(record))));
        answers.push_back(std::move(answer));
    }
    return answers;
}

void countMessages(benchmark::State& state)
{
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(kMessages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GroupMessages_Manager(benchmark::State& state)
{
    auto& a = account();
    int next = 0;
    std::vector<std::string> lastIds;
    for (auto _ : state) {
        state.PauseTiming();
        const auto answers = nextBatch(next, lastIds);
        state.ResumeTiming();
        for (const auto& answer : answers) a.manager->processReceiveGroupMsg(answer);
        if (!dispatch::runMainUntil([&] { return a.rowsShow(lastIds); }, 60.0)) {
            state.SkipWithError("the recent rows did not follow");
            break;
        }
    }
    countMessages(state);
}
BENCHMARK(BM_GroupMessages_Manager)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_GroupMessages_RawSQLite(benchmark::State& state)
{
    auto& a = account();
    sqlite3_stmt* insert = prepare(a.raw,
                                   "replace into MU_KVGroupMsg(GroupID, Type, Status, MsgID, FromJID, FromName, Face, "
                                   "Font, Stamp, MTime, Msg) values(?, 2, 1, ?, ?, ?, 1, NULL, ?, ?, ?)");
    sqlite3_stmt* update = prepare(a.raw,
                                   "update MU_RecentMsg set MsgSubType = 2, UnReadMsgCount = 1, Status = 1, "
                                   "FromJID = ?, FromName = ?, MsgStamp = ?, Msg = ?, MTime = ?, VisibleFlag = 1 "
                                   "where MsgType = 6 and MsgRecordID = ?");
    sqlite3_stmt* add = prepare(a.raw,
                                "insert into MU_RecentMsg(MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, "
                                "FromName, MsgRecordID, RoomID, MsgStamp, Msg, MTime) "
                                "values(6, 2, 1, 1, ?, ?, ?, ?, ?, ?, ?)");
    const auto bind = [](sqlite3_stmt* s, int index, const std::string& text) {
        sqlite3_bind_text(s, index, text.c_str(), -1, SQLITE_TRANSIENT);
    };
    const std::string now = userdbbench::stamp(0);
    int next = 0;
    std::vector<std::string> lastIds;
    for (auto _ : state) {
        state.PauseTiming();
        const auto answers = nextBatch(next, lastIds);
        state.ResumeTiming();
        for (const auto& answer : answers) {
            const auto record = std::dynamic_pointer_cast<GSGroupMessage>(
                answer[GroupManager::kResponseOutParamKey].object());
            const std::string stamp =
                userdbbench::stamp(static_cast<int>(record->stamp()->timeIntervalSince1970() - 1.6e9));
            exec(a.raw, "begin");
            bind(insert, 1, record->gid());
            bind(insert, 2, record->msgID());
            bind(insert, 3, record->fromJID());
            bind(insert, 4, record->fromName());
            bind(insert, 5, stamp);
            bind(insert, 6, now);
            bind(insert, 7, record->text());
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
            bind(update, 1, record->fromJID());
            bind(update, 2, record->fromName());
            bind(update, 3, stamp);
            bind(update, 4, record->text());
            bind(update, 5, now);
            bind(update, 6, record->gid());
            if (sqlite3_step(update) != SQLITE_DONE) std::abort();
            sqlite3_reset(update);
            if (sqlite3_changes(a.raw) == 0) {
                bind(add, 1, record->fromJID());
                bind(add, 2, record->fromName());
                bind(add, 3, record->gid());
                bind(add, 4, record->gid());
                bind(add, 5, stamp);
                bind(add, 6, record->text());
                bind(add, 7, now);
                if (sqlite3_step(add) != SQLITE_DONE) std::abort();
                sqlite3_reset(add);
            }
            exec(a.raw, "commit");
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(add);
    countMessages(state);
}
BENCHMARK(BM_GroupMessages_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_GroupMessages_Manager", "BM_GroupMessages_RawSQLite",
                         [](double path, double baseline) {
                             std::printf("%d received group messages of %d groups: manager %.0f ms, raw inserts %.0f "
                                         "ms, ratio %.2f (target <= 2)\n",
                                         kMessages, kGroups, path * 1000, baseline * 1000, path / baseline);
                         });
}
