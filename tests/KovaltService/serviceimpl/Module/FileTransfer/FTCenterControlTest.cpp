/*
 * Drives the transfer centre's queues through network loss, login, cancelling, removal and the
 * rules for starting a receive. Downloads are scripted to stay unanswered, so a started unit keeps
 * running until the test acts on it and its state can be read at leisure. A test registers the
 * silent answer, queues the task and calls the centre, then checks the requests seen by the
 * server, the unit's status in its queue, the facade's reports and the stored status. The last
 * test runs the same calls from several threads and counts the reports per task.
 */
#include "tests/KovaltService/serviceimpl/Module/FileTransfer/FTCenterFixture.h"

#include <thread>

#include "FileTransfer/FileTransferRecords.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"

namespace fttest {
namespace {

namespace fs = std::filesystem;
using Plan = kvtest::FileTransferImScript::Plan;
using Answer = kvtest::FileTransferImScript::Answer;

class FTControlTest : public FTCenterTest {
protected:
    // A receiving task whose download request the IM server leaves unanswered, so that its unit
    // stays running.
    std::shared_ptr<CEIMFTTask> pendingDownload(int fileType, const std::string& sid, const std::string& sender)
    {
        // The silent plan is registered before the task can be queued, so the request cannot
        // arrive without it.
        script_->serveDownload(sid, "x", Plan{Answer::Silence, 0, {}});
        // The file name is the sid plus an extension, so sid "R" gives the "R.bin" expected
        // further down. receiveTask also stores the task, which counts as one createFTTask call.
        auto task = receiveTask(fileType, sid, sid + (fileType == kFTFileOrdinary ? ".bin" : ".png"), "x");
        // receiveTask has already stored the task with bob as sender, so another sender set here
        // changes the object but not its database row.
        task->setSenderJID(sender);
        return task;
    }
    // The download requests the IM server received, by sid, in order.
    std::vector<std::string> downloadRequests() const
    {
        std::vector<std::string> sids;
        for (const auto& s : server_->stanzas()) {
            // Stanzas with an activate element are left out, so the list holds the requests
            // themselves.
            if (s.contains("tavor:ft") && s.contains("type='download'") && !s.contains("<activate/>")) {
                sids.push_back(s.childText("sid"));
            }
        }
        return sids;
    }
    bool requested(std::size_t count) const
    {
        // Waits for at least this many requests, up to kWait seconds; a test that needs the exact
        // list compares it afterwards.
        return enginetest::pumpUntil([&] { return downloadRequests().size() >= count; }, kWait);
    }
    unsigned unitStatus(const std::string& taskId) const
    {
        // The queues have different types, and the list needs a single one, hence the casts to
        // their common base.
        for (const auto& queue : {std::static_pointer_cast<QTaskQueue>(center_->aiDownloadQueue()),
                                  std::static_pointer_cast<QTaskQueue>(center_->fileQueue())}) {
            if (auto unit = queue->queryQTask(taskId)) return unit->status();
        }
        // 99 stands for a task found in neither queue, so that it differs from the statuses the
        // tests expect.
        return 99;
    }
};

TEST_F(FTControlTest, NetworkLossSuspendsAndTheNextLoginResumesInOrder)
{
    auto a = pendingDownload(kFTFileImage, "A", "bob@company1");
    auto b = pendingDownload(kFTFileImage, "B", "bob@company1");
    center_->downloadFile(a);
    center_->downloadFile(b);
    // Without this wait the connection could drop before A and B were requested, and the list
    // below would lack its first two entries.
    ASSERT_TRUE(requested(2));
    center_->processNetDisconnect();
    EXPECT_EQ(unitStatus(a->TaskID()), kQTaskSuspended);
    EXPECT_EQ(unitStatus(b->TaskID()), kQTaskSuspended);
    EXPECT_EQ(a->Status(), kFTStatusTransferring);  // the suspension is the queue's
    auto c = pendingDownload(kFTFileImage, "C", "bob@company1");
    center_->downloadFile(c);
    // A download added while the network is down is accepted but not started.
    EXPECT_EQ(unitStatus(c->TaskID()), kQTaskWaiting);
    center_->processSuccessLoginEIMServer();
    // Five requests are the two before the loss plus three after login: A and B again, then C,
    // which had been waiting behind them.
    ASSERT_TRUE(requested(5));
    EXPECT_EQ(downloadRequests(), (std::vector<std::string>{"A", "B", "A", "B", "C"}));
    for (const auto& task : {a, b, c}) EXPECT_EQ(unitStatus(task->TaskID()), kQTaskRunning);
}

TEST_F(FTControlTest, CancelAllReportsEveryTaskAndStopsTheQueuesUntilTheNextLogin)
{
    auto picture = pendingDownload(kFTFileImage, "P", "bob@company1");
    auto file = pendingDownload(kFTFileOrdinary, "F", "bob@company1");
    center_->downloadFile(picture);
    center_->downloadFile(file);
    center_->cancelAllFTTask();
    for (const auto& task : {picture, file}) {
        SCOPED_TRACE(task->SID());
        // The reports are read straight after the call, so they must have been delivered by the
        // time cancelAllFTTask returns.
        ASSERT_EQ(facade_.resultsOf(task->TaskID()).size(), 1u);
        EXPECT_EQ(facade_.resultsOf(task->TaskID())[0].code, 1);
        EXPECT_EQ(store_->storedStatus(task->TaskID()), kFTStatusFailed);
        EXPECT_EQ(center_->queryFTTask(task->TaskID()), nullptr);
    }
    // The stopped queue still accepts tasks; this one has to wait for the login below.
    auto later = pendingDownload(kFTFileImage, "L", "bob@company1");
    center_->downloadFile(later);
    EXPECT_EQ(unitStatus(later->TaskID()), kQTaskWaiting);
    center_->processSuccessLoginEIMServer();
    EXPECT_EQ(unitStatus(later->TaskID()), kQTaskRunning);
}

TEST_F(FTControlTest, RemoveOffStatusCancelsPausedFilesAndNamesTheOthers)
{
    auto running = pendingDownload(kFTFileOrdinary, "R", "bob@company1");
    auto paused = pendingDownload(kFTFileOrdinary, "Q", "bob@company1");
    center_->downloadFile(running);
    center_->downloadFile(paused);
    pause(*paused);
    EXPECT_EQ(store_->storedStatus(paused->TaskID()), kFTStatusPaused);
    // The paused file is cancelled without being named; the running one is left alone and returned
    // by its file name.
    EXPECT_EQ(center_->removeOffStatusFTTask(), (std::vector<std::string>{"R.bin"}));
    ASSERT_EQ(facade_.resultsOf(paused->TaskID()).size(), 1u);
    EXPECT_TRUE(facade_.resultsOf(running->TaskID()).empty());
}

TEST_F(FTControlTest, RemoveWithoutRoomsCancelsEverythingAndDeletesOnlyOwnTemporaryFiles)
{
    auto inside = pendingDownload(kFTFileOrdinary, "I", "bob@company1");
    auto outside = pendingDownload(kFTFileImage, "O", "bob@company1");
    // This file lies directly in the data root, away from the path the centre's own temporary
    // files get, so removal must leave it in place.
    const fs::path foreign = root_.path() / "elsewhere.tmp";
    outside->FileInfo()->setTempFilePathName(foreign.string());
    // The silent server sends no bytes, so the partial files are written by hand.
    write(inside->FileInfo()->TempFilePathName(), "part");
    write(foreign, "keep");
    center_->downloadFile(inside);
    center_->downloadFile(outside);
    // With an empty room list both single-chat tasks are removed, one from each queue.
    center_->removeFTTaskWithoutRooms({});
    EXPECT_FALSE(fs::exists(inside->FileInfo()->TempFilePathName()));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(center_->fileQueue()->tasks().empty());
    EXPECT_TRUE(center_->aiDownloadQueue()->tasks().empty());
    EXPECT_EQ(facade_.results().size(), 2u);
}

TEST_F(FTControlTest, CancelReceiveOfAPeerLeavesTheOthers)
{
    auto fromBob = pendingDownload(kFTFileImage, "B1", "bob@company1");
    auto fromCarol = pendingDownload(kFTFileImage, "C1", "carol@company1");
    center_->downloadFile(fromBob);
    center_->downloadFile(fromCarol);
    // Matching is by the sender of the task: bob's download is cancelled and reported, carol's
    // stays known to the centre.
    center_->cancelReceiveFTTaskWithJRID("bob@company1");
    EXPECT_EQ(facade_.resultsOf(fromBob->TaskID()).size(), 1u);
    EXPECT_TRUE(facade_.resultsOf(fromCarol->TaskID()).empty());
    EXPECT_NE(center_->queryFTTask(fromCarol->TaskID()), nullptr);
}

TEST_F(FTControlTest, StartReceiveFollowsKindNetworkAndFreeSpace)
{
    constexpr std::int64_t kMB = 1024 * 1024;
    struct Case {
        const char* name;
        bool automatic;
        int network;  // 2 Wi-Fi, 1 mobile
        int fileType;
        int formType;
        int status;
        std::int64_t freeBytes;
        // 1 means refused for lack of space. 0 is also returned when nothing is started, so the
        // queued field tells those cases apart.
        int answer;
        bool queued;
        const char* recorded;  // the result recorded on the message, or nullptr
    };
    // The file is 10 MB: 16 MB free is enough and 14 MB is not, so room beyond the file's own size
    // is required. An automatic start also depends on the network and the kind: a picture starts
    // on Wi-Fi but not on mobile, and an ordinary file starts for a group but not for a single
    // chat.
    const Case cases[] = {
        {"by the user with room", false, 1, kFTFileOrdinary, kFTFormSingleChat, 0, 16 * kMB, 0, true, "4"},
        {"by the user without room", false, 2, kFTFileOrdinary, kFTFormSingleChat, 0, 14 * kMB, 1, false, "5"},
        {"automatic picture on Wi-Fi", true, 2, kFTFileImage, kFTFormSingleChat, 0, 16 * kMB, 0, true, "4"},
        {"automatic picture on mobile", true, 1, kFTFileImage, kFTFormSingleChat, 0, 16 * kMB, 0, false, nullptr},
        {"automatic file of a chat", true, 2, kFTFileOrdinary, kFTFormSingleChat, 0, 16 * kMB, 0, false, nullptr},
        {"automatic file of a group", true, 2, kFTFileOrdinary, kFTFormGroupMsg, 0, 16 * kMB, 0, true, "4"},
        {"in progress", false, 2, kFTFileImage, kFTFormSingleChat, 1, 16 * kMB, 0, false, nullptr},
        {"done", false, 2, kFTFileImage, kFTFormSingleChat, 3, 16 * kMB, 0, false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        networkStatus_ = c.network;
        setFreeSpaceReader([free = c.freeBytes] { return free; });
        auto task = pendingDownload(c.fileType, "S" + std::to_string(n++), "bob@company1");
        // receiveTask set the size of its one-byte content; the larger size makes the free-space
        // check matter. 10 * 1024 * 1024 is 10485760, which fits the 32-bit field.
        task->FileInfo()->setFileSize(static_cast<std::int32_t>(10 * kMB));
        task->setFormType(static_cast<std::int16_t>(c.formType));
        task->setGroupID("g1");
        task->setStatus(c.status);
        // Forgets the calls of earlier cases, so the first recorded result belongs to this one.
        store_->clearCalls();
        EXPECT_EQ(startReceive(*task, c.automatic), c.answer);
        EXPECT_EQ(center_->queryFTTask(task->TaskID()) != nullptr, c.queued);
        const auto recorded = store_->callsOf("updateFTResultWithTaskIDstatus");
        if (c.recorded == nullptr) {
            EXPECT_TRUE(recorded.empty());
        } else {
            ASSERT_FALSE(recorded.empty());
            // Arguments are recorded as text, and the second one is the result code: "4" for a
            // started receive, "5" for a refused one.
            EXPECT_EQ(recorded.front().args.at(1), c.recorded);
        }
        if (c.answer == 1) {
            EXPECT_EQ(store_->storedStatus(task->TaskID()), kFTStatusFailed);
        }
    }
}

// Offers, downloads, progress, lookups and cancels at once from several threads.
TEST_F(FTControlTest, ConcurrentEventsAndControlStayConsistent)
{
    store_->setAnswer("isCurrentSUCView", false);
    std::vector<std::shared_ptr<CEIMFTTask>> tasks;
    // The list is complete before any thread starts and is not changed afterwards, so the threads
    // can read it without a lock.
    for (int i = 0; i < 24; ++i) tasks.push_back(pendingDownload(kFTFileImage, "K" + std::to_string(i), "bob@company1"));
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (const auto& task : tasks) center_->downloadFile(task);
    });
    threads.emplace_back([&] {
        // Cancels every second task, 12 of the 24, while the first thread may not have queued them
        // yet, so a cancel can come before its download.
        for (std::size_t i = 0; i < tasks.size(); i += 2) center_->cancelFTTask(tasks[i]);
    });
    threads.emplace_back([&] {
        for (const auto& task : tasks) {
            auto progress = std::make_shared<FT_TransferProgress>();
            progress->settaskID(task->TaskID());
            progress->settotalBytesTransfered(1);
            center_->transferProgress(progress);
            (void)center_->taskWithSid(task->SID());
        }
    });
    threads.emplace_back([&] {
        // The sids OK0 to OK7 differ from K0 to K23, so the offers create tasks of their own.
        for (int i = 0; i < 8; ++i) {
            (void)script_->pushOffer("OK" + std::to_string(i), "carol@company1", "Carol", "chat", "simg", "",
                                     "o" + std::to_string(i) + ".png", 10, "h");
        }
    });
    for (auto& thread : threads) thread.join();
    // Every offer has become its task (24 stored by the test itself, 8 by the offers).
    EXPECT_TRUE(enginetest::pumpUntil([&] { return store_->callsOf("createFTTask").size() >= 32; }, kWait));
    // Lets work still on the global queue finish, so no late report changes the counts below.
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    // At this point a task may have one report or none, depending on whether its cancel came
    // before or after it was queued, but never two.
    for (const auto& task : tasks) EXPECT_LE(facade_.resultsOf(task->TaskID()).size(), 1u);
    center_->cancelAllFTTask();
    // The final cancel reports the tasks still held and must not report the others again, so each
    // ends with exactly one result.
    for (const auto& task : tasks) EXPECT_EQ(facade_.resultsOf(task->TaskID()).size(), 1u) << task->SID();
}

}  // namespace
}  // namespace fttest
