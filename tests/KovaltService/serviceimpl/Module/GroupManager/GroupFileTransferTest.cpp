#include "tests/KovaltService/serviceimpl/Module/FileTransfer/FTCenterFixture.h"

#include <map>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferTask.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/QTask.h"
#include "GroupService/GSGroupRecords.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "platform/foundation/NotificationCenter.h"

// Group file transfers driven by the group service's answers, on the transfer centre, its
// engine and the loopback file server: the answers are handed to the manager as the group
// service would report them.
namespace {

using fttest::FTCenterTest;

class GroupFileTransferTest : public FTCenterTest {
protected:
    void SetUp() override
    {
        FTCenterTest::SetUp();
        groupsScope_ = std::make_unique<ScopedSeam<GroupManager>>(groups_);
        results_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            FileTransferCenter::kGMGroupFileTransferResultNotification, nullptr, [this](const ns::Notification& n) {
                const auto& info = n.userInfo.dictionary();
                const auto task = info[FileTransferCenter::kGMGroupFTTaskKey].objectAs<CEIMFTTask>();
                std::lock_guard lock(mutex_);
                if (task) codes_[task->TaskID()].push_back(static_cast<int>(info[FileTransferCenter::kGMGroupResultKey].intValue()));
            });
    }
    void TearDown() override
    {
        ns::NotificationCenter::defaultCenter().removeObserver(results_);
        groupsScope_.reset();
        FTCenterTest::TearDown();
    }

    // The results the centre announced for a group task, in order.
    std::vector<int> codes(const std::string& taskId)
    {
        std::lock_guard lock(mutex_);
        return codes_[taskId];
    }
    // Pumps the main queue until the group task has a result; its first code, -1 for none.
    int waitForCode(const std::string& taskId)
    {
        (void)enginetest::pumpUntil([&] { return !codes(taskId).empty(); }, fttest::kWait);
        const auto all = codes(taskId);
        return all.empty() ? -1 : all.front();
    }

    static ns::Dictionary answer(int status, int code, std::shared_ptr<ns::Object> in, std::shared_ptr<ns::Object> out)
    {
        ns::Dictionary dict;
        dict.set(GroupManager::kResponseStatusKey, ns::Value(static_cast<std::int64_t>(status)));
        dict.set(GroupManager::kResponseErrorCodeKey, ns::Value(static_cast<std::int64_t>(code)));
        if (in) dict.set(GroupManager::kResponseInParamKey, ns::Value(in));
        if (out) dict.set(GroupManager::kResponseOutParamKey, ns::Value(out));
        return dict;
    }
    // A picture of a group message, queued for upload.
    std::shared_ptr<CEIMFTTask> queuedGroupUpload(const std::string& bytes)
    {
        auto task = sendTask(kFTFileImage, "p.jpg", bytes);
        task->setFormType(kFTFormGroupMsg);
        task->setGroupID("g1");
        center_->uploadFile(task);
        EXPECT_TRUE(enginetest::pumpUntil([&] { return center_->queryFTTask(task->TaskID()) != nullptr; }, fttest::kWait));
        return task;
    }
    // A picture of a group message with that image id, queued for download.
    std::shared_ptr<CEIMFTTask> queuedGroupDownload(const std::string& imgid)
    {
        auto task = std::make_shared<CEIMFTTask_Image>();
        task->setTaskID(KArith::StringWithGUID());
        task->setImgID(imgid);
        task->setTaskType(kFTTaskReceive);
        task->setFormType(kFTFormGroupMsg);
        task->setGroupID("g1");
        task->setFileType(kFTFileImage);
        task->setSID(imgid);
        task->FileInfo()->setFileName(task->TaskID() + ".jpg");
        const auto path = extraFilePathName(*task);
        if (!path) return nullptr;
        task->FileInfo()->setFilePathName(*path);
        task->FileInfo()->setTempFilePathName(*path + ".tmp");
        store_->createFTTask(task);
        center_->downloadFile(task);
        EXPECT_TRUE(enginetest::pumpUntil([&] { return center_->queryFTTask(task->TaskID()) != nullptr; }, fttest::kWait));
        return task;
    }
    std::shared_ptr<GSGroupUploadFile> uploadRequest(const CEIMFTTask& task)
    {
        auto request = std::make_shared<GSGroupUploadFile>();
        request->settaskid(task.TaskID());
        request->setfileType(kFTFileImage);
        return request;
    }

    std::shared_ptr<GroupManager> groups_ = std::make_shared<GroupManager>();
    std::unique_ptr<ScopedSeam<GroupManager>> groupsScope_;
    ns::NotificationToken results_;
    std::mutex mutex_;
    std::map<std::string, std::vector<int>> codes_;
};

}  // namespace

// Over TCP the answer names the file server, the activation says where to go on from, and the
// bytes arrive whole; over HTTP the answer's address, file id and challenge carry them.
TEST_F(GroupFileTransferTest, GroupUploadsReachTheFileServer)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "HTTP");
        const std::string bytes = content(25000, tcp ? 'a' : 'b');
        const auto task = queuedGroupUpload(bytes);
        const std::string id = tcp ? "up-tcp" : "up-http";
        files_->expectUpload(id, "alice", id, static_cast<std::int64_t>(bytes.size()));
        auto granted = std::make_shared<GSGroupUploadFileResponse>();
        granted->setgid("g1");
        if (tcp) {
            granted->setconnectType(1);
            granted->setsid(id);
            granted->sethost("127.0.0.1");
            granted->setid_("fs1");
            granted->setport(files_->tcpPort());
        } else {
            granted->setconnectType(2);
            granted->setfid(id);
            granted->seturl(files_->uploadUrl());
            granted->setchallenge("c1");
        }
        groups_->processUploddFileResponse(answer(0, 0, uploadRequest(*task), granted));
        EXPECT_EQ(task->SID(), id);
        if (tcp) {
            // The file server accepted the connection: the activation answer says it holds nothing.
            ASSERT_TRUE(enginetest::pumpUntil(
                [&] {
                    const auto transfer = center_->fileTransfer()->taskWithID(task->TaskID());
                    return transfer && transfer->status() == kFTHandshakeAccepted;
                },
                fttest::kWait));
            auto request = std::make_shared<GSGroupActiveUploadFileRequest>();
            request->settaskid(task->TaskID());
            request->setsid(id);
            request->setgroupid("g1");
            auto range = std::make_shared<GSGroupActiveUploadFileResponse>();
            range->setsid(id);
            range->setoffset(0);
            range->setlength(static_cast<std::int64_t>(bytes.size()));
            groups_->processActiveUploadFileResponse(answer(0, 0, request, range));
        }
        EXPECT_EQ(waitForCode(task->TaskID()), 0);
        EXPECT_EQ(files_->content(id), bytes);
        if (!tcp) {
            const auto posts = files_->requests();
            ASSERT_FALSE(posts.empty());
            EXPECT_EQ(posts.back().query.at("challenge"), "c1");
        }
    }
}

// A refused upload, or an activation that timed out, ends its task (1, 2 for the time-out)
// instead of leaving it in the queue.
TEST_F(GroupFileTransferTest, FailedGroupUploadAnswersEndTheirTasks)
{
    const auto refused = queuedGroupUpload(content(100, 'c'));
    groups_->processUploddFileResponse(answer(1, 2, uploadRequest(*refused), nullptr));
    EXPECT_EQ(waitForCode(refused->TaskID()), 1);

    const auto unanswered = queuedGroupUpload(content(100, 'd'));
    auto request = std::make_shared<GSGroupActiveUploadFileRequest>();
    request->settaskid(unanswered->TaskID());
    groups_->processActiveUploadFileResponse(answer(2, 0, request, nullptr));
    EXPECT_EQ(waitForCode(unanswered->TaskID()), 2);
}

// A message file the server does not hold yet waits suspended; the server's announcement of
// its image id resumes it, and the download answer brings the bytes.
TEST_F(GroupFileTransferTest, AMessageFileWaitsForItsUploadToComplete)
{
    const std::string bytes = content(30000, 'e');
    const auto task = queuedGroupDownload("img-1");
    ASSERT_TRUE(task);
    const std::string path = task->FileInfo()->FilePathName();

    groups_->processDownloadFileResponse(answer(1, 9, EIM_StringRecord::make(task->TaskID()), nullptr));
    EXPECT_EQ(center_->aiDownloadQueue()->queryQTask(task->TaskID())->status(), kQTaskSuspended);
    EXPECT_TRUE(codes(task->TaskID()).empty());

    auto pushed = std::make_shared<GSGroupSharedFileAction>();
    pushed->setaction(1);
    pushed->setgid("g1");
    pushed->settype(3);
    pushed->setimgID("img-1");
    groups_->processSharedFileInfoResponse(answer(0, 0, nullptr, pushed));
    EXPECT_EQ(center_->aiDownloadQueue()->queryQTask(task->TaskID())->status(), kQTaskRunning);

    files_->addDownload("d-1", "alice", "d-1", bytes);
    auto granted = std::make_shared<GSGroupDownloadFile>();
    granted->setconnectType(2);
    granted->settype(2);
    granted->setgid("g1");
    granted->setfid("d-1");
    granted->seturl(files_->downloadUrl("d-1"));
    granted->setsize(static_cast<std::int64_t>(bytes.size()));
    granted->sethash(md5(bytes));
    groups_->processDownloadFileResponse(answer(0, 0, EIM_StringRecord::make(task->TaskID()), granted));
    EXPECT_EQ(waitForCode(task->TaskID()), 0);
    EXPECT_EQ(read(path), bytes);
}

// A download answer whose hash names a file already on the device copies that file and ends
// the task at once, without a transfer.
TEST_F(GroupFileTransferTest, AStoredIdenticalFileEndsTheDownloadAtOnce)
{
    const std::string bytes = content(4000, 'g');
    const auto stored = receiveTask(kFTFileOrdinary, "s-old", "old.bin", bytes);
    write(stored->FileInfo()->FilePathName(), bytes);
    const auto task = queuedGroupDownload("img-2");
    ASSERT_TRUE(task);
    auto granted = std::make_shared<GSGroupDownloadFile>();
    granted->setconnectType(1);
    granted->settype(2);
    granted->setsize(static_cast<std::int64_t>(bytes.size()));
    granted->sethash(md5(bytes));
    granted->setport(1);  // never reached
    groups_->processDownloadFileResponse(answer(0, 0, EIM_StringRecord::make(task->TaskID()), granted));
    EXPECT_EQ(waitForCode(task->TaskID()), 0);
    EXPECT_EQ(task->Status(), kFTStatusFinished);
    EXPECT_EQ(read(task->FileInfo()->FilePathName()), bytes);
    EXPECT_EQ(files_->connections(), 0);
}

// A download answer of an unknown connection kind ends its task as failed.
TEST_F(GroupFileTransferTest, ADownloadOfAnUnknownConnectionKindFails)
{
    const auto task = receiveTask(kFTFileOrdinary, "s-9", "f.txt", content(10, 'f'));
    task->setFormType(kFTFormGroupShare);
    task->setGroupID("g1");
    center_->downloadFile(task);
    ASSERT_TRUE(enginetest::pumpUntil([&] { return center_->queryFTTask(task->TaskID()) != nullptr; }, fttest::kWait));
    auto granted = std::make_shared<GSGroupDownloadFile>();
    granted->setconnectType(3);
    granted->seturl(files_->downloadUrl("s-9"));
    groups_->processDownloadFileResponse(answer(0, 0, EIM_StringRecord::make(task->TaskID()), granted));
    EXPECT_EQ(waitForCode(task->TaskID()), 1);
}
