// A room's history of 2,000 messages arriving from the loopback IM server, beside the same
// 2,000 inserts through the raw SQLite C API, in one run.
//
// - RoomHistory_Service: the server pushes the 2,000 room messages to alice's connection; the
//   engine parses them, the net center posts them on the global queue, the IM module hands each
//   to the data store, which stores it (a real encrypted user database) and queues its row
//   update; timed until every message is stored, the state the raw side ends in.
// - RoomHistory_RawSQLite: 2,000 inserts of the same messages into the room-message table of
//   the same kind of encrypted file, one transaction per message.
// Reported: both times, their ratio (target: at most 2) and the row updates per 500 ms window of
// the service run (target: at most 1). The room's row in the recent list is brought up to date
// by a coalescing notifier at most one 500 ms window after a message: the raw side has no such
// row, so that wait is left out of the timed region and reported apart as settle_ms, the time
// from the last message stored to the row's last update (0 when the row was already current).
//
// Measured 2026-12-15 (Release, shared machine at a load average near 20): each run is bound by
// the disk's syncs (one commit a message on both sides, 15 to 26 ms each): 50.4 s against
// 29.8 s (1.69) while a message's id was looked up by a scan of the room-message table, 52.3 s
// against 35.8 s (1.46) with the index on MsgID; the row settled 204 ms after the last message.
//
//   build-rel/bench/kv_bench_roomhistory   (the templates come from the build, or from
//                                           $KV_DB_TEMPLATE_DIR)
#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "PubArith/KArith.h"
#include "RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/imserver/ImServer.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kWindowSeconds = 0.5;
const std::string kAlice = "alice@company1";

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

std::string roomIdOf(int run) { return "20261201093000_bench" + std::to_string(run) + "@cf.company1"; }

std::string messageStanza(const std::string& roomId, int run, int i)
{
    return "<message from='" + roomId + "/bob' to='alice@company1/pip' type='groupchat' id='r" + std::to_string(run) +
           "h" + std::to_string(i) +
           "'><body>History line " + std::to_string(i) + ": the plan &amp; the 报告 are ready</body></message>";
}

// Counts what the store reports: messages received, and the updates of the room's row.
class Counter : public CoreDataDelegate {
public:
    void coreDatadidReceiveMUCMsg(CoreData&, const std::shared_ptr<CEIMMUCMsg>&) override { ++received; }
    void coreDatamessageStatusChanged(CoreData&, const std::shared_ptr<ns::Object>& changed) override
    {
        if (std::dynamic_pointer_cast<CEIMRecentMsg>(changed)) ++rowUpdates;
    }
    std::atomic<int> received{0};
    std::atomic<int> rowUpdates{0};
};

// alice logged in on the loopback IM server through the shared net center, with the real IM
// module, data store (alice's account open from its encrypted file), database front and
// recent-message centre.
struct Rig {
    Rig()
    {
        dispatch::setMainThread();
        const auto root = std::filesystem::temp_directory_path() / "kv_bench_roomhistory";
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        Database::setTemplateDirectory(templateDir());
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        server = std::make_unique<kvtest::ImServer>(std::move(options));
        server->start();
        CEIMProcess::setTrustedCAFile(server->caFile().string());

        store = CoreData::sharedCoreData();
        store->setDelegate(&counter);
        store->loadDataFromDatabaseForiPadWithJID(kAlice);
        im = IM::sharedIM();
        im->initObservers();

        auto center = NetCenter::sharedNetCenter();
        auto config = std::make_shared<KSNetworkConfig>();
        config->setclientRes(1);
        center->initConfig(config);
        std::atomic<bool> loggedIn{false};
        ns::NotificationCenter::defaultCenter().addObserver(
            this,
            [&](const ns::Notification& n) {
                auto data = std::dynamic_pointer_cast<NetCenterData>(n.object);
                if (data && data->out_status() == kEventStatusDone) loggedIn = true;
                dispatch::mainQueue().async([] {});
            },
            kNCTcpLoginNotification);
        auto info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName("alice");
        info->setPswd("secret");
        info->setPswd_Hash(KArith::ComputeSHA("secret"));
        info->setResource("pip");
        info->setTcp_ServerHost(server->host());
        info->setTcp_ServerPort(server->port());
        if (center->openEIMServernetType(info, kConnectTypeTcp) != 0 || center->startLoginEIMServer(false) != 0)
            std::abort();
        if (!dispatch::runMainUntil([&] { return loggedIn.load(); }, 30.0)) std::abort();
        ns::NotificationCenter::defaultCenter().removeObserver(this);
    }
    ~Rig()
    {
        im->removeObservers();
        NetCenter::sharedNetCenter()->reset();
        store->setDelegate(nullptr);
    }

    // A room running here with alice in it, so that its messages are stored, not joined first.
    void openRoom(const std::string& roomId)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(roomId);
        room->setStatus(kRoomStatusIn);
        room->setAdminJID(kAlice);
        auto me = std::make_shared<CEIMMUCContact>();
        me->setContact(store->curContact());
        me->setisIn(kRoomPresenceIn);
        me->setStatus(kRoomMemberEntered);
        room->MembersList()->appendaKey(me, kAlice);
        (void)store->saveRoomInfo(room);
    }

    std::unique_ptr<kvtest::ImServer> server;
    Counter counter;
    std::shared_ptr<CoreData> store;
    std::shared_ptr<IM> im;
};

Rig& rig()
{
    static Rig* shared = new Rig();  // kept until exit: the net center's threads outlive main
    return *shared;
}

void BM_RoomHistory_Service(benchmark::State& state)
{
    Rig& r = rig();
    int run = 0;
    double windows = 0;
    int updates = 0;
    double settle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string roomId = roomIdOf(++run);
        r.openRoom(roomId);
        r.counter.received = 0;
        r.counter.rowUpdates = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) {
            if (!r.server->push(messageStanza(roomId, run, i))) std::abort();
        }
        if (!dispatch::runMainUntil([&] { return r.counter.received.load() >= kMessages; }, 120.0)) std::abort();
        state.PauseTiming();
        // The row's updates: the last comes at most one window after the last message.
        const auto stored = std::chrono::steady_clock::now();
        const int updatesWhenStored = r.counter.rowUpdates.load();
        if (dispatch::runMainUntil([&] { return r.counter.rowUpdates.load() > updatesWhenStored; }, kWindowSeconds + 0.5))
            settle += std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count();
        else if (updatesWhenStored == 0)
            std::abort();  // the row was never updated
        dispatch::runMainFor(kWindowSeconds + 0.1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        windows += seconds / kWindowSeconds;
        updates += r.counter.rowUpdates.load();
        state.ResumeTiming();
    }
    state.counters["row_updates_per_window"] = windows > 0 ? updates / windows : 0;
    state.counters["settle_ms"] = benchmark::Counter(settle * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoomHistory_Service)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RoomHistory_RawSQLite(benchmark::State& state)
{
    const auto file = std::filesystem::temp_directory_path() / "kv_bench_roomhistory_raw.db";
    const std::string key = DBKey::databaseKey();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        std::filesystem::copy_file(templateDir() / "KovaltUser.db", file);
        {
            // The template is plain: the database layer's first opening encrypts it.
            CMobileDB encrypt;
            if (!encrypt.MU_OpenDBwithKey(file, key)) std::abort();
            encrypt.MU_CloseDB();
        }
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        // The key is derived here, outside the timed region, as the store's keyed open does before
        // its timed part.
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db,
                               "insert into MU_MUCMsg (RoomID, Type, Status, MsgID, FromUID, FromName, Face, MTime, Msg, "
                               "Stamp) values (?1, 2, 1, ?2, 'bob', 'Bob', 0, datetime('now'), ?3, datetime('now'))",
                               -1, &insert, nullptr) != SQLITE_OK)
            std::abort();
        const std::string roomId = roomIdOf(++run);
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i) {
            const std::string id = "h" + std::to_string(i);
            const std::string text = "History line " + std::to_string(i) + ": the plan & the 报告 are ready";
            sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
            sqlite3_bind_text(insert, 1, roomId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
            sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoomHistory_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double path = reporter.secondsOf("BM_RoomHistory_Service");
    const double baseline = reporter.secondsOf("BM_RoomHistory_RawSQLite");
    if (path > 0 && baseline > 0) {
        std::printf("room history of %d messages stored: %.0f ms, raw inserts: %.0f ms, ratio %.2f (target <= 2)\n",
                    kMessages, path * 1000, baseline * 1000, path / baseline);
        std::printf("the room's row then settles %.0f ms after the last message (its coalescing window, not timed)\n",
                    reporter.counterOf("BM_RoomHistory_Service", "settle_ms"));
    }
    benchmark::Shutdown();
    return 0;
}
