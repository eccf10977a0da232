// Group file transfers driven by the group service's answers: the transfer centre asks the
// loopback group server (its transfer script), the manager hands the engine the file server
// the answer names, and the bytes travel through the loopback file server.
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferTask.h"
#include "GroupService/GSGroupRecords.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupFilesFixture.h"

namespace {

using grouptest::GroupFilesTest;
using kvtest::GroupTransferScript;

class GroupFileTransferTest : public GroupFilesTest {};

}  // namespace

// Over TCP the answer names the file server, the activation says where to go on from, and the
// bytes arrive whole; over HTTP the answer's address, file id and challenge carry them. The
// transfer's notifications name its group.
TEST_F(GroupFileTransferTest, GroupUploadsReachTheFileServer)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "HTTP");
        groupFiles_->setUploadMode(tcp ? GroupTransferScript::UploadMode::Tcp : GroupTransferScript::UploadMode::Http);
        const std::string bytes = kvtest::patternBytes(25000, tcp ? 'a' : 'b');
        const auto task = queuedUpload(bytes);
        EXPECT_EQ(waitForCode(task->TaskID()), 0);
        ASSERT_FALSE(groupFiles_->uploadIds().empty());
        const std::string id = groupFiles_->uploadIds().back();
        EXPECT_EQ(task->SID(), id);
        EXPECT_EQ(files_->uploadedContent(id), bytes);
        // Progress, then the result, each carrying the manager's own group.
        const auto reports = noted(task->TaskID());
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front().first, "progress");
        EXPECT_EQ(reports.back().first, "result");
        for (const auto& [kind, group] : reports) EXPECT_EQ(group, g1()) << kind;
        if (tcp) {
            EXPECT_TRUE(received(*gs1_, [&](const kvtest::GroupStanza& s) {
                return s.contains("<activate/>") && s.childText("sid") == id;
            }));
        } else {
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
    groupFiles_->setUploadMode(GroupTransferScript::UploadMode::Refuse);
    const auto refused = queuedUpload(kvtest::patternBytes(100, 'c'));
    EXPECT_EQ(waitForCode(refused->TaskID()), 1);

    groupFiles_->setUploadMode(GroupTransferScript::UploadMode::Tcp);
    groupFiles_->silenceActivations();
    const auto unanswered = queuedUpload(kvtest::patternBytes(100, 'd'));
    ASSERT_TRUE(received(*gs1_, [](const kvtest::GroupStanza& s) { return s.contains("<activate/>"); }));
    timeOutRequests();
    EXPECT_EQ(waitForCode(unanswered->TaskID()), 2);
}

// A message file the server does not hold yet waits suspended; the server's announcement of
// its image id within the answer timer resumes it and the bytes arrive; without the
// announcement the timer ends it with 2.
TEST_F(GroupFileTransferTest, AMessageFileWaitsForItsUploadToComplete)
{
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "never announced");
        const std::string imgid = announced ? "img-1" : "img-2";
        const std::string bytes = kvtest::patternBytes(30000, announced ? 'e' : 'f');
        groupFiles_->offerDownload(imgid, bytes, true);
        const auto task = queuedDownload(imgid);
        ASSERT_TRUE(waitForUnit(task->TaskID(), kQTaskSuspended));
        EXPECT_TRUE(codes(task->TaskID()).empty());

        if (!announced) {
            parts_.advance(31);
            EXPECT_EQ(waitForCode(task->TaskID()), 2);
            continue;
        }
        groupFiles_->setPending(imgid, false);
        ASSERT_TRUE(gs1_->push(GroupTransferScript::messageFileAdded("g1", imgid, "simg")));
        EXPECT_EQ(waitForCode(task->TaskID()), 0);
        EXPECT_EQ(kvtest::readFile(task->FileInfo()->FilePathName()), bytes);
    }
}

// A download answer whose hash names a file already on the device copies that file and ends
// the task at once, without a transfer.
TEST_F(GroupFileTransferTest, AStoredIdenticalFileEndsTheDownloadAtOnce)
{
    const std::string bytes = kvtest::patternBytes(4000, 'g');
    auto stored = std::make_shared<CEIMFTTask_Image>();
    stored->setTaskID(KArith::StringWithGUID());
    stored->setImgID("img-old");
    stored->setSID("img-old");
    stored->setTaskType(kFTTaskReceive);
    stored->setFormType(kFTFormGroupMsg);
    stored->setFileType(kFTFileImage);
    stored->setGroupID("g1");
    stored->setStatus(kFTStatusFinished);
    stored->FileInfo()->setFileName(stored->TaskID() + ".jpg");
    stored->FileInfo()->setFileSize(static_cast<std::int32_t>(bytes.size()));
    stored->FileInfo()->setFileHash(KArith::ComputeMD5(bytes));
    parts_.store_->createFTTask(stored);
    const auto storedPath = extraFilePathName(*stored);
    ASSERT_TRUE(storedPath);
    kvtest::writeFile(*storedPath, bytes);

    groupFiles_->offerDownload("img-3", bytes);
    const auto task = queuedDownload("img-3");
    EXPECT_EQ(waitForCode(task->TaskID()), 0);
    EXPECT_EQ(task->Status(), kFTStatusFinished);
    EXPECT_EQ(kvtest::readFile(task->FileInfo()->FilePathName()), bytes);
    EXPECT_EQ(files_->connections(), 0);
}

// A download answer of a connection kind the group service never names (it reports TCP for a
// group server it speaks TCP with) ends its task as failed.
TEST_F(GroupFileTransferTest, ADownloadOfAnUnknownConnectionKindFails)
{
    groupFiles_->offerDownload("img-4", kvtest::patternBytes(10, 'h'), true);
    const auto task = queuedDownload("img-4");
    ASSERT_TRUE(waitForUnit(task->TaskID(), kQTaskSuspended));
    auto granted = std::make_shared<GSGroupDownloadFile>();
    granted->setconnectType(3);
    granted->setgid("g1");
    granted->seturl(files_->downloadUrl("img-4"));
    ns::Dictionary answer;
    answer.set(GroupManager::kResponseStatusKey, ns::Value(std::int64_t{0}));
    answer.set(GroupManager::kResponseErrorCodeKey, ns::Value(std::int64_t{0}));
    answer.set(GroupManager::kResponseInParamKey, ns::Value(std::shared_ptr<ns::Object>(EIM_StringRecord::make(task->TaskID()))));
    answer.set(GroupManager::kResponseOutParamKey, ns::Value(std::shared_ptr<ns::Object>(granted)));
    manager_->processDownloadFileResponse(answer);
    EXPECT_EQ(waitForCode(task->TaskID()), 1);
}
