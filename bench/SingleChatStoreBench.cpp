// Single-chat messages through the account data store, each path beside its raw SQLite
// baseline in the same run:
//   1. 10,000 received messages from 1,000 peers, posted as engine events (26, a live single-chat
//      message) and carried by the net center (global queue), the IM module (its lock, the
//      sender lookup) and the store into the user database: the message row and the peer's
//      recent row, with the peer's contact made on its first message. Baseline: the same
//      message insert and recent-row upsert (update, else insert) through the raw SQLite C API,
//      one transaction per message, on an encrypted file made from the same template.
//      Target: at most 2 times the raw inserts.
//   2. A page of 20 messages of one peer from a database of 1,000,000 (the database benchmark's
//      rows), loaded and restored (sender contact, task, location) through the store's history
//      page, beside the raw page query. Target: at most 2 times the raw query, under 2 ms.
//
// Run: TMPDIR=/dev/shm build-rel/bench/kv_bench_singlechat   (a Release build, sanitizers off;
//      the templates come from the build, or from $KV_DB_TEMPLATE_DIR). Writes about 150 MB under
//      $TMPDIR, removed at exit. On a disk every commit waits for the device's flush, so the
//      message figures measure the disk (a run then takes many minutes); on a memory file system
//      they measure the work of the layers. Each figure comes as wall time and as the process's
//      CPU time; on a busy machine the CPU ratio is the one to trust.

#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/EIMEvents.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "RatioReporter.h"
#include "UserDBBuilder.h"
#include "platform/foundation/FileManager.h"

namespace {

using userdbbench::named;
using userdbbench::peer;
using userdbbench::exec;
using userdbbench::prepare;

constexpr const char* kJid = "alice@corp";
constexpr int kReceived = 10'000;
constexpr int kPage = 20;

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

// Counts the received messages the store reports; the conversation is never on screen. The
// benchmark's thread sleeps while it waits, so that the process's CPU time is the work's.
class CountingDelegate : public CoreDataDelegate {
public:
    void coreDatadidReceiveSUCMsg(CoreData&, const std::shared_ptr<CEIMSUCMsg>&) override
    {
        std::lock_guard lock(mutex_);
        if (++received_ >= expected_) reached_.notify_all();
    }
    void expect(int count)
    {
        std::lock_guard lock(mutex_);
        received_ = 0;
        expected_ = count;
    }
    // Whether the expected count was reached within `limit`.
    bool wait(std::chrono::minutes limit)
    {
        std::unique_lock lock(mutex_);
        return reached_.wait_for(lock, limit, [&] { return received_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable reached_;
    int received_ = 0;
    int expected_ = 0;
};

// The store with alice@corp's account open on a data root of its own, the IM module observing
// the net center, and a raw connection to a second file made from the same template.
struct Account {
    std::filesystem::path root;
    CountingDelegate delegate;
    std::shared_ptr<CoreData> store;
    sqlite3* raw = nullptr;
    bool filled = false;

    Account()
    {
        root = std::filesystem::temp_directory_path() / named("kv_bench_singlechat_", ::getpid());
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        Database::setTemplateDirectory(templateDir());
        store = std::make_shared<CoreData>();
        (void)SharedSeam<CoreData>::install(store);
        store->start();
        store->setDelegate(&delegate);
        store->loadDataFromDatabaseForiPadWithJID(kJid);
        if (!Database::sharedDatabase()->database().isOpen(DBFile::User)) std::abort();
        IM::sharedIM()->initObservers();

        raw = userdbbench::openRawUserDBCopy(templateDir() / "KovaltUser.db", root / "raw.db");
    }

    ~Account()
    {
        sqlite3_close_v2(raw);
        store->setDelegate(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    CMobileDB& db() { return Database::sharedDatabase()->database(); }

    // The million messages of the database benchmark, written once into the account's file
    // and into the raw file.
    void fill()
    {
        if (filled) return;
        filled = true;
        if (!userdbbench::fillMessagesAndRecentRows(db())) std::abort();
        CMobileDB other;
        if (!other.MU_OpenDBwithKey(root / "raw.db", DBKey::databaseKey()) ||
            !userdbbench::fillMessagesAndRecentRows(other))
            std::abort();
        other.MU_CloseDB();
    }
};

Account& account()
{
    static Account a;
    return a;
}

std::shared_ptr<EIM_SUC_Message> received(int n);

// The next batch of received-message records, numbered on from `next`.
std::vector<std::shared_ptr<EIM_SUC_Message>> nextBatch(int& next)
{
    std::vector<std::shared_ptr<EIM_SUC_Message>> records;
    records.reserve(kReceived);
    for (int i = 0; i < kReceived; ++i) records.push_back(received(next++));
    return records;
}

std::shared_ptr<EIM_SUC_Message> received(int n)
{
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID(peer(n % userdbbench::kPeers));
    msg->setFromName(named("Peer ", n % userdbbench::kPeers));
    msg->setMsgSubType(kMsgSubTypeReceived);
    msg->setFace(kFaceText);
    msg->setMsg(named("received message number ", n));
    msg->setMid(named("mid-", n));
    msg->setStamp(ns::Date(1.6e9 + n));
    auto record = std::make_shared<EIM_SUC_Message>();
    record->setsucmsg(std::move(msg));
    return record;
}

void BM_ReceivedMessages_Store(benchmark::State& state)
{
    auto& a = account();
    const auto center = NetCenter::sharedNetCenter();
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto records = nextBatch(next);
        a.delegate.expect(kReceived);
        state.ResumeTiming();
        for (const auto& record : records)
            center->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(kEventSUCRecvLive, nullptr, 0, 0, record);
        // Bounded: a message lost on its way ends the run with an error instead of waiting forever.
        if (!a.delegate.wait(std::chrono::minutes(10))) state.SkipWithError("not every message reached the store");
    }
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(kReceived), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceivedMessages_Store)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_ReceivedMessages_RawSQLite(benchmark::State& state)
{
    auto& a = account();
    sqlite3_stmt* insert = prepare(a.raw,
                                   "insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, "
                                   "MTime) values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* update = prepare(a.raw,
                                   "update MU_RecentMsg set MsgSubType = ?, UnReadMsgCount = UnReadMsgCount + 1, "
                                   "Status = ?, FromJID = ?, FromName = ?, MsgStamp = ?, Msg = ?, MTime = ?, "
                                   "VisibleFlag = 1 where MsgType = 1 and MsgRecordID = ?");
    sqlite3_stmt* add = prepare(a.raw,
                                "insert into MU_RecentMsg(MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, "
                                "FromName, MsgRecordID, RoomID, MsgStamp, Msg, MTime) "
                                "values(1, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string now = userdbbench::stamp(0);
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto records = nextBatch(next);
        state.ResumeTiming();
        for (const auto& record : records) {
            const auto& msg = *record->sucmsg();
            const std::string stamp = userdbbench::stamp(static_cast<int>(msg.Stamp()->timeIntervalSince1970() - 1.6e9));
            exec(a.raw, "begin");
            sqlite3_bind_int(insert, 1, msg.MsgSubType());
            sqlite3_bind_text(insert, 2, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, msg.FromName().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, kMsgStatusUnread);
            sqlite3_bind_text(insert, 5, msg.Mid().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, stamp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 7, msg.Face());
            sqlite3_bind_text(insert, 8, msg.Msg().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 9, now.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
            sqlite3_bind_int(update, 1, msg.MsgSubType());
            sqlite3_bind_int(update, 2, kMsgStatusUnread);
            sqlite3_bind_text(update, 3, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 4, msg.FromName().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 5, stamp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 6, msg.Msg().c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 7, now.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 8, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(update) != SQLITE_DONE) std::abort();
            sqlite3_reset(update);
            if (sqlite3_changes(a.raw) == 0) {
                sqlite3_bind_int(add, 1, msg.MsgSubType());
                sqlite3_bind_int(add, 2, kMsgStatusUnread);
                sqlite3_bind_text(add, 3, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 4, msg.FromName().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 5, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 6, msg.FromJID().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 7, stamp.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 8, msg.Msg().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(add, 9, now.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(add) != SQLITE_DONE) std::abort();
                sqlite3_reset(add);
            }
            exec(a.raw, "commit");
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(add);
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(kReceived), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceivedMessages_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

const std::string kPagePeer = peer(123);

void BM_ChatPage_Store(benchmark::State& state)
{
    auto& a = account();
    a.fill();
    for (auto _ : state) {
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        a.store->loadSUCMsgWithJIDoffsetmsgList(kPagePeer, 0, page);
        if (page.size() != kPage || !page.back()->SenderContact()) state.SkipWithError("short or unrestored page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ChatPage_Store)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ChatPage_RawSQLite(benchmark::State& state)
{
    auto& a = account();
    a.fill();
    sqlite3_stmt* s = prepare(a.raw,
                              "select RecordID, Type, Status, Face, UserJID, UserName, Stamp, Msg, MTime from "
                              "(select * from MU_SUCMsg where UserJID = ? order by recordID desc limit ?, ?) "
                              "order by recordID ASC");
    for (auto _ : state) {
        std::vector<userdbbench::RawMessage> page;
        sqlite3_bind_text(s, 1, kPagePeer.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, 0);
        sqlite3_bind_int(s, 3, kPage);
        while (sqlite3_step(s) == SQLITE_ROW) page.push_back(userdbbench::rawMessage(s));
        sqlite3_reset(s);
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_ChatPage_RawSQLite)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time, and the process's CPU time (all threads), steadier on a busy machine.
    const auto ratio = [&](const char* path, const char* baseline, const char* what, double scale, const char* unit,
                           const char* target) {
        const double p = reporter.secondsOf(path), b = reporter.secondsOf(baseline);
        const double pc = reporter.cpuSecondsOf(path), bc = reporter.cpuSecondsOf(baseline);
        if (p > 0 && b > 0 && pc > 0 && bc > 0)
            std::printf("%s: store %.2f %s, raw %.2f %s, ratio %.2f; CPU store %.2f %s, raw %.2f %s, ratio %.2f (%s)\n",
                        what, p * scale, unit, b * scale, unit, p / b, pc * scale, unit, bc * scale, unit, pc / bc,
                        target);
    };
    ratio("BM_ReceivedMessages_Store", "BM_ReceivedMessages_RawSQLite", "10,000 received messages", 1e3, "ms",
          "target <= 2");
    ratio("BM_ChatPage_Store", "BM_ChatPage_RawSQLite", "page of 20 from 1,000,000", 1e6, "us",
          "target <= 2, under 2 ms");
    benchmark::Shutdown();
    return 0;
}
