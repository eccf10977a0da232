/*
 * Drives the engine through its public calls and checks the life of its tasks: creation,
 * replacement under the same id, cancel, delayed release and reset. Tasks are created with the
 * fixture's download() and upload(), then looked up by id or followed through weak pointers, which
 * tell whether the engine still owns them. Other tests run real transfers against a local server
 * and check which reports survive a cancel or reset. Because workers report from their own
 * threads, silence is judged only after waitForIdleWorkers().
 */
#include <atomic>
#include <random>

#include "platform/crypto/Digest.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/FileTransfer/FileTransferTestSupport.h"

namespace fttest {
namespace {

namespace fs = std::filesystem;
using kvtest::FileServer;
using kvtest::FileServerFaults;

class Facade : public EngineTest {};

TEST_F(Facade, TheDefaultConnectModeIsResolvedAtCreation)
{
    engine->setConnectType(kFTConnectHttp);
    download("a", "s", dir / "a", 1, {}, kFTConnectDefault);
    // Changing the engine's mode now must not touch "a", which took HTTP when it was created; only
    // "b", created later with the default, gets TCP.
    engine->setConnectType(kFTConnectTcp);
    download("b", "s", dir / "b", 1, {}, kFTConnectDefault);
    download("c", "s", dir / "c", 1, {}, kFTConnectHttp);
    EXPECT_EQ(engine->taskWithID("a")->connectMode(), kFTConnectHttp);
    EXPECT_EQ(engine->taskWithID("b")->connectMode(), kFTConnectTcp);
    EXPECT_EQ(engine->taskWithID("c")->connectMode(), kFTConnectHttp);
    EXPECT_EQ(engine->taskWithID("a")->uid(), "u1");
    EXPECT_EQ(engine->taskWithID("a")->sid(), "s");
    EXPECT_EQ(engine->taskWithID("a")->fileName(), "a");
}

TEST_F(Facade, ATaskIdIsReplacedAndTheOldTaskReleased)
{
    download("x", "s", dir / "x", 1, {}, kFTConnectHttp);
    std::weak_ptr<FileTransferTask> first = engine->taskWithID("x");
    upload("x", "s", dir / "x", 1, kFTConnectHttp);
    // Unlike a cancelled task, a replaced one is not kept for a delay: it is gone as soon as the
    // new one stands under its id.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(engine->taskWithID("x")->taskType(), kFTEngineUpload);
}

TEST_F(Facade, ACancelledTaskIsKeptForTheDelayThenReleased)
{
    // The clock is put in place before the cancel, so the release delay runs on it and passes only
    // when the test advances it.
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ScopedClock scope(clock);
    download("x", "s", dir / "x", 1, {}, kFTConnectHttp);
    std::weak_ptr<FileTransferTask> first = engine->taskWithID("x");
    engine->cancelTransferTask("x");
    EXPECT_EQ(engine->taskWithID("x"), nullptr);
    download("x", "s", dir / "x", 1, {}, kFTConnectHttp);
    // The id is free again at once, though the cancelled task still lives among the garbage. Both
    // exist side by side here.
    EXPECT_NE(engine->taskWithID("x"), first.lock());
    EXPECT_EQ(engine->garbageCount(), 1u);
    clock->advance(4.9);
    // A release that came due too early would happen on another thread; this real pause gives it
    // time to show before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(first.expired());
    // The manual clock now stands at 5.1 seconds after the cancel, so the delay lies between 4.9
    // and 5.1.
    clock->advance(0.2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The release runs on another thread once it is due, so it is awaited in real time with a
    // bound of its own.
    while (!first.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(engine->garbageCount(), 0u);
    // Releasing the old task must not remove the new one that carries the same id.
    EXPECT_NE(engine->taskWithID("x"), nullptr);
    EXPECT_TRUE(delegate.reports().empty());
}

TEST_F(Facade, UnknownIdsDoNothing)
{
    FileServer server;
    // Returns 0 even for an unknown id, so a caller cannot tell from this value that a connection
    // will follow; the server's count below shows none was made.
    EXPECT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("nope", "s", "127.0.0.1", server.tcpPort())), 0);
    engine->uploadFileTcplenoffset("nope", 1, 0);
    engine->uploadFileHttpuploadHttpChallengeuploadHttpURL("nope", "c", server.uploadUrl());
    engine->downloadFileTcp("nope");
    engine->downloadFileHttpurlresumeEnable("nope", server.downloadUrl("f"), true);
    engine->pauseTransferTask("nope");
    engine->resumeTransferTask("nope");
    engine->cancelTransferTask("nope");
    EXPECT_EQ(engine->garbageCount(), 0u);
    EXPECT_TRUE(delegate.reports().empty());
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Facade, AnOffsetBeyondThirtyTwoBitsFailsInsteadOfWrapping)
{
    writeFile(dir / "big", "x");
    upload("big", "s", dir / "big", 1, kFTConnectTcp);
    // 1 << 31 is 2147483648, one more than a signed 32-bit offset can hold; cut down to 32 bits it
    // would turn negative.
    engine->uploadFileTcplenoffset("big", 1, std::int64_t{1} << 31);
    // Zero seconds to wait: the failure has to be reported by the time the call returns.
    EXPECT_EQ(resultOf("big", 0), 1);
}

// A cancelled download reports nothing; a voice clip's upload reports after a cancel, but not
// after reset, which silences the task first.
TEST_F(Facade, CancelAndResetSilence)
{
    FileServer server;
    FileServerFaults faults;
    faults.stall = true;
    faults.stallSeconds = 0.3;
    server.setFaults(faults);
    server.addDownload("d", "u1", "d", patternBytes(30000));
    download("d", "d", dir / "d", 30000, {}, kFTConnectHttp);
    engine->downloadFileHttpurlresumeEnable("d", server.downloadUrl("d"), true);
    // 0.1 seconds falls inside the server's stall of 0.3, so the cancel meets a download in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine->cancelTransferTask("d");
    ASSERT_TRUE(waitForIdleWorkers());
    EXPECT_TRUE(delegate.reports().empty());

    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "cancel");
        FileServer voiceServer;
        voiceServer.expectUpload("v", "u1", "v", 2000);   // waits for more: never closes
        writeFile(dir / "v.amr", patternBytes(1000));
        // reset() leaves the uid empty, so setting it here keeps a pass from depending on the one
        // before.
        engine->setUid("u1");
        const auto info = upload("v", "v", dir / "v.amr", 1000, kFTConnectTcp);
        info->taskInfo()->setFileType(kFTFileVoice);
        ASSERT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("v", "v", "127.0.0.1", voiceServer.tcpPort())), 0);
        ASSERT_TRUE(delegate.waitFor(Report::Kind::Connect));
        // Drops the Connect report, so that the wait below and the count at the end see only the
        // upload itself.
        delegate.clear();
        engine->uploadFileTcplenoffset("v", 1000, 0);
        // The clip's 1000 bytes fit in one segment, so after its progress report only the wait for
        // the server's close is left, and the server still expects 1000 bytes more.
        ASSERT_TRUE(delegate.waitFor(Report::Kind::Progress));
        if (reset)
            engine->reset();
        else
            engine->cancel();
        ASSERT_TRUE(waitForIdleWorkers());
        // cancel() ends the closing wait and the result still comes; reset() silences the task
        // first, so none does. Both remove the task from the engine.
        EXPECT_EQ(delegate.of(Report::Kind::Result).size(), reset ? 0u : 1u);
        EXPECT_EQ(engine->taskWithID("v"), nullptr);
        EXPECT_EQ(engine->uid(), reset ? "" : "u1");
        delegate.clear();
    }
}

// Several transfers at once while another thread cancels some of them: every task that is not
// cancelled completes, none reports twice, and the sanitizers see no race or leak.
TEST_F(Facade, ManyTasksWithCancelsFromAnotherThread)
{
    FileServer server;
    // The index picks the kind: i % 4 gives TCP download, TCP upload, HTTP download and HTTP
    // upload for 0 to 3. Cancelled are 0, 3, 6 and 9, which is one of each kind, leaving two of
    // each to complete.
    constexpr int kTasks = 12;
    std::vector<std::string> contents;
    for (int i = 0; i < kTasks; ++i) {
        const std::string id = "m" + std::to_string(i);
        // The index seeds the bytes, so data mixed up between two tasks would show in the final
        // comparison.
        contents.push_back(patternBytes(40000, static_cast<unsigned>(i)));
        if (i % 2 == 0) {
            server.addDownload(id, "u1", id, contents.back());
            download(id, id, dir / id, 40000, crypto::md5(contents.back()), i % 4 == 0 ? kFTConnectTcp : kFTConnectHttp);
        } else {
            server.expectUpload(id, "u1", id, 40000);
            writeFile(dir / ("up" + id), contents.back());
            auto info = upload(id, id, dir / ("up" + id), 40000, i % 4 == 1 ? kFTConnectTcp : kFTConnectHttp);
            // The HTTP upload takes its address from this record, so it has to be set before the
            // starter threads run.
            info->setuploadHttpURL(server.uploadUrl());
        }
    }
    // Holds the canceller back until a first transfer was started, so its cancels fall among tasks
    // that are starting, running or already done.
    std::atomic<bool> go{false};
    std::thread canceller([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kTasks; i += 3) engine->cancelTransferTask("m" + std::to_string(i));
    });
    std::vector<std::thread> starters;
    for (int i = 0; i < kTasks; ++i) {
        starters.emplace_back([&, i] {
            const std::string id = "m" + std::to_string(i);
            if (i % 4 == 0 || i % 4 == 1) {
                if (engine->connectFileServerWithSock5Verification(serverInfo(id, id, "127.0.0.1", server.tcpPort())) != 0)
                    return;
                for (int wait = 0; wait < 200; ++wait) {
                    const auto task = engine->taskWithID(id);
                    // A missing task was cancelled meanwhile. The start call after the loop then
                    // meets an unknown id and does nothing.
                    if (!task || task->status() == kFTHandshakeAccepted) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (i % 2 == 0)
                    engine->downloadFileTcp(id);
                else
                    engine->uploadFileTcplenoffset(id, 40000, 0);
            } else if (i % 2 == 0) {
                engine->downloadFileHttpurlresumeEnable(id, server.downloadUrl(id), true);
            } else {
                engine->uploadFileHttpuploadHttpChallengeuploadHttpURL(id, "c", server.uploadUrl());
            }
            go.store(true);
        });
    }
    for (auto& t : starters) t.join();
    // A starter that returns early on a failed connect never sets the flag. Setting it here keeps
    // the join below from waiting forever.
    go.store(true);
    canceller.join();
    for (int i = 0; i < kTasks; ++i) {
        if (i % 3 == 0) continue;
        SCOPED_TRACE(i);
        const std::string id = "m" + std::to_string(i);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int code = -1;
        // resultOf() does not fit here: it waits for a first result of whichever task and would
        // return -1 if that was another's.
        while (code < 0 && std::chrono::steady_clock::now() < deadline) {
            for (const Report& r : delegate.of(Report::Kind::Result))
                if (r.taskID == id) code = r.code;
            if (code < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(code, 0);
    }
    // Reset and idle workers come before the count, so no late second report can slip past it.
    engine->reset();
    ASSERT_TRUE(waitForIdleWorkers());
    std::map<std::string, int> results;
    for (const Report& r : delegate.of(Report::Kind::Result)) ++results[r.taskID];
    // A cancelled task may appear here too if it finished before its cancel, but then also just
    // once.
    for (const auto& [id, count] : results) EXPECT_EQ(count, 1) << id;
    for (int i = 0; i < kTasks; ++i) {
        if (i % 3 == 0) continue;
        const std::string id = "m" + std::to_string(i);
        if (i % 2 == 0)
            EXPECT_EQ(readFile(dir / id), contents[static_cast<std::size_t>(i)]) << id;
        else
            EXPECT_EQ(server.content(id), contents[static_cast<std::size_t>(i)]) << id;
    }
}

}  // namespace
}  // namespace fttest
