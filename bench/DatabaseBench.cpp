// The user database at scale: 1,000,000 single-chat messages over 1,000 peers and 10,000
// recent-list rows, in one encrypted file built once per run.
//
// Two reads, each beside the same query on the same file through the raw SQLite C API (one
// prepared statement per text, columns read into plain strings):
//   - a chat page: the newest 20 messages of one peer, oldest first;
//   - a recent page: 20 shown rows newest first, each with its peer's latest message.
// The ratio of each pair is what CMobileDB, its queue and the model objects add. Times are wall
// time: the layer runs each read on the file's serial queue, so the caller's own CPU time shows
// only the hand-over, not the work.
//
// Run: build-rel/bench/kv_bench_db   (a Release build, sanitizers off). The file is built in
// $TMPDIR (about 150 MB) and removed at exit.
//
// Measured 2026-12-14, Release, on 8 cores shared with other builds (the target is at most 1.5
// times the raw query):
//   - load average near 30: hand-over 12.1 us; chat page 71.8 us against raw 59.5 us (1.21
//     times); recent page 736 us against raw 669 us (1.10 times);
//   - load average 8 to 16, three repetitions: hand-over 10 to 37 us; chat page 67 to 181 us
//     against raw 47 us (1.41 to 3.8 times, the slow runs where the hand-over was slow); recent
//     page 1,047 to 1,152 us against raw 532 to 550 us (about 2 times).
// The layer's share swings with the queue's hand-over (a thread wake-up), so read the ratios on
// a quiet machine.
// Again 2026-12-14, three repetitions at a load average of 22 to 26, with the process's CPU time
// (queue thread included) beside the wall time: hand-over 11 to 43 us wall, 11 to 37 us CPU;
// chat page 98 to 163 us wall, 95 to 142 us CPU, against raw 61 to 64 us and 58 to 63 us (1.6
// to 2.6 times wall, 1.6 to 2.4 CPU: the hand-over is most of the difference); recent page 706
// to 913 us wall, 652 to 784 us CPU, against raw 512 to 530 us and 429 to 530 us (1.38 to 1.76
// wall, 1.23 to 1.83 CPU).
// Since then a sync onto an idle serial queue runs its task on the calling thread, so a page read
// on the idle database queue hands nothing over (measured 2026-12-14/15, Release, three
// repetitions each, per-repetition ratios):
//   - load average 28 to 30: hand-over 0.06 to 0.08 us; chat page 50.5 to 53.2 us wall, 50.5 to
//     51.0 us CPU against raw 47.9 to 49.9 us and 42.8 to 44.0 us (1.01 to 1.11 times wall, 1.15
//     to 1.19 CPU); recent page 505 to 539 us wall, 488 to 496 us CPU against raw 429 to 555 us
//     and 426 to 463 us (0.91 to 1.26 wall, 1.05 to 1.16 CPU);
//   - load average 19 to 25: hand-over 0.10 us wall, 0.06 us CPU, and 9.9 to 15.5 us wall to a
//     busy queue (the handed-over path); chat page 110 to 152 us wall, 78 to 92 us CPU against
//     raw 106 to 117 us and 67.5 to 69.5 us (1.04 to 1.37 wall, 1.13 to 1.36 CPU); recent page
//     1,027 to 1,761 us wall, 660 to 765 us CPU against raw 797 to 970 us and 534 to 554 us
//     (1.19 to 2.2 wall, 1.19 to 1.43 CPU);
//   - load average near 29 with the CPUs oversubscribed (wall time four to five times the CPU
//     time, so only the CPU column means much): hand-over to a busy queue 11.6 to 16.0 us CPU;
//     chat page 92 to 102 us CPU against raw 69 to 78 us (1.2 to 1.5); recent page 724 to 752 us
//     CPU against raw 526 to 595 us (1.2 to 1.4).
// What is left of the layer's share is the model objects and the date conversions, and it grows
// with the machine's load; on a quiet machine expect the first line's ratios.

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
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "UserDBBuilder.h"
#include "platform/dispatch/Queue.h"

namespace {

using userdbbench::named;
using userdbbench::peer;
constexpr int kPage = 20;
constexpr const char* kKey = "bench-key";

struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path file;
    CMobileDB db;
    sqlite3* raw = nullptr;

    Fixture()
    {
        dir = std::filesystem::temp_directory_path() / named("kv_bench_db_", ::getpid());
        std::filesystem::create_directories(dir);
        file = dir / "user.db";
        if (!db.MU_OpenDBwithKey(file, kKey) || !db.UserDbTableCreate()) std::abort();
        const bool filled = userdbbench::fillMessagesAndRecentRows(db);
        if (!filled) std::abort();
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_key(raw, kKey, static_cast<int>(std::char_traits<char>::length(kKey))) != SQLITE_OK)
            std::abort();
    }

    ~Fixture()
    {
        sqlite3_close_v2(raw);
        db.MU_CloseDB();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

using userdbbench::prepare;
using userdbbench::RawMessage;
using userdbbench::rawMessage;
using userdbbench::text;

const std::string kPeerJID = peer(123);

void BM_ChatPage_CMobileDB(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        (void)f.db.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&page, kPeerJID, kPage, 0, 0);
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}

void BM_ChatPage_RawSQLite(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3_stmt* s = prepare(f.raw,
                              "select RecordID, Type, Status, Face, UserJID, UserName, Stamp, Msg, MTime from "
                              "(select * from MU_SUCMsg where UserJID = ? order by recordID desc limit ?, ?) "
                              "order by recordID ASC");
    for (auto _ : state) {
        std::vector<RawMessage> page;
        sqlite3_bind_text(s, 1, kPeerJID.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, 0);
        sqlite3_bind_int(s, 3, kPage);
        while (sqlite3_step(s) == SQLITE_ROW) page.push_back(rawMessage(s));
        sqlite3_reset(s);
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
    sqlite3_finalize(s);
}

void BM_RecentPage_CMobileDB(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        std::vector<std::shared_ptr<CEIMRecentMsg>> page;
        (void)f.db.MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(&page, kPage, 0, 1, 0,
                                                                                               std::string("corp"));
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}

void BM_RecentPage_RawSQLite(benchmark::State& state)
{
    auto& f = fixture();
    sqlite3_stmt* rows = prepare(f.raw,
                                 "select RecordID, MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, FromName, "
                                 "MsgRecordID, MsgStamp, Msg from MU_RecentMsg where VisibleFlag == ? "
                                 "order by MsgStamp desc, RecordID desc limit ?, ?");
    sqlite3_stmt* latest = prepare(f.raw,
                                   "select RecordID, Type, Status, Face, UserJID, UserName, Stamp, Msg, MTime from "
                                   "MU_SUCMsg where UserJID = ? order by RecordID desc limit 1");
    struct RawEntry {
        long long recordID = 0;
        int type = 0, subType = 0, unread = 0, status = 0;
        std::string from, name, key, stamp, msg;
        RawMessage latest;
    };
    for (auto _ : state) {
        std::vector<RawEntry> page;
        sqlite3_bind_int(rows, 1, 1);
        sqlite3_bind_int(rows, 2, 0);
        sqlite3_bind_int(rows, 3, kPage);
        while (sqlite3_step(rows) == SQLITE_ROW)
            page.push_back(RawEntry{sqlite3_column_int64(rows, 0), sqlite3_column_int(rows, 1),
                                    sqlite3_column_int(rows, 2), sqlite3_column_int(rows, 3),
                                    sqlite3_column_int(rows, 4), text(rows, 5), text(rows, 6), text(rows, 7),
                                    text(rows, 8), text(rows, 9), {}});
        sqlite3_reset(rows);
        for (auto& e : page) {
            sqlite3_bind_text(latest, 1, e.key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(latest) == SQLITE_ROW) e.latest = rawMessage(latest);
            sqlite3_reset(latest);
        }
        if (page.size() != kPage) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(latest);
}

// The hand-over alone: an empty unit of work on the user file's queue, which is idle, so the
// unit runs on the calling thread.
void BM_QueueHandOver_Idle(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.db.inDatabase(DBFile::User, [](DBWork&) {}));
}

// The hand-over to a busy queue of the same kind: each sync waits behind a task queued just
// before it, so the queue's thread runs both and wakes the caller (two thread wake-ups).
void BM_QueueHandOver_Busy(benchmark::State& state)
{
    const auto queue = dispatch::Queue::makeSerial("bench.handover");
    for (auto _ : state) {
        queue->async([] {});
        queue->sync([] {});
    }
}

}  // namespace

// The CPU column is the whole process's CPU time (the queue's thread included), which a busy
// machine disturbs far less than the wall time.
BENCHMARK(BM_QueueHandOver_Idle)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_QueueHandOver_Busy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ChatPage_CMobileDB)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ChatPage_RawSQLite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RecentPage_CMobileDB)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RecentPage_RawSQLite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
