#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/QTask.h"
#include "GroupService/GSServerConnection.h"
#include "PubArith/KArith.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupManagerFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/groupserver/GroupTransferScript.h"

namespace grouptest {

// Records the shared-file lists the manager reports as "files UPDATE SIDS ERROR", the SIDs of
// the list in its order joined with "," ("nil" without a list), beside the base's lines.
class FileListDelegate : public RecordingGroupDelegate {
public:
    void groupManagerdidUpdateGroupWithUpdateshareFileListerror(GroupManager* manager, bool update,
                                                                const std::shared_ptr<CEIMList>& tasks,
                                                                const Error& e) override
    {
        std::string sids = "nil";
        if (tasks) {
            sids.clear();
            for (std::int32_t i = 0; i < tasks->count(); ++i) {
                if (i > 0) sids += ",";
                sids += tasks->objectAtIndexAs<CEIMFTTask>(i)->SID();
            }
        }
        {
            std::lock_guard lock(mutex_);
            lists_.push_back("files " + std::to_string(update ? 1 : 0) + " " + sids + " " + error(e));
        }
        RecordingGroupDelegate::groupManagerdidUpdateGroupWithUpdateshareFileListerror(manager, update, tasks, e);
    }
    std::vector<std::string> lists() const
    {
        std::lock_guard lock(mutex_);
        return lists_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lists_;
};

// The group manager fixture with the group files behind gs1_ (where g1 lives): the transfer
// script (groupFiles_) in front of model1_, which knows g1 "Alpha", and
// the loopback file server behind it. The transfer centre's results and progress notifications
// of group tasks are recorded by task id; the delegate also records the shared-file lists in
// order.
class GroupFilesTest : public GroupManagerTest {
protected:
    void SetUp() override
    {
        GroupManagerTest::SetUp();
        if (HasFatalFailure()) return;
        fileLists_ = std::make_shared<FileListDelegate>();
        delegate_ = fileLists_;
        manager_->setDelegate(delegate_);
        groupFiles_ = std::make_shared<kvtest::GroupTransferScript>(*files_, "alice");
        gs1_->setScript(groupFiles_->script(model1_->script()));
        kvtest::GroupServerModel::Group alpha;
        alpha.name = "Alpha";
        model1_->addGroup("g1", alpha);
        results_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            FileTransferCenter::kGMGroupFileTransferResultNotification, nullptr, [this](const ns::Notification& n) {
                const auto& info = n.userInfo.dictionary();
                const auto task = info[FileTransferCenter::kGMGroupFTTaskKey].objectAs<CEIMFTTask>();
                std::lock_guard lock(codesMutex_);
                if (!task) return;
                codes_[task->TaskID()].push_back(static_cast<int>(info[FileTransferCenter::kGMGroupResultKey].intValue()));
                noted_[task->TaskID()].push_back({"result", info[FileTransferCenter::kGMGroupInfoKey].objectAs<CEIMKVGroup>()});
            });
        progress_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            FileTransferCenter::kGMGroupFileTransferProcessNotification, nullptr, [this](const ns::Notification& n) {
                const auto& info = n.userInfo.dictionary();
                const auto task = info[FileTransferCenter::kGMGroupFTTaskKey].objectAs<CEIMFTTask>();
                std::lock_guard lock(codesMutex_);
                if (task) noted_[task->TaskID()].push_back({"progress", info[FileTransferCenter::kGMGroupInfoKey].objectAs<CEIMKVGroup>()});
            });
    }
    void TearDown() override
    {
        ns::NotificationCenter::defaultCenter().removeObserver(results_);
        ns::NotificationCenter::defaultCenter().removeObserver(progress_);
        GroupManagerTest::TearDown();
    }

    std::shared_ptr<CEIMKVGroup> g1() { return manager_->searchGroupWithGroupID("g1"); }

    // ---- results ----
    std::vector<int> codes(const std::string& taskId)
    {
        std::lock_guard lock(codesMutex_);
        return codes_[taskId];
    }
    // The transfer notifications of a group task in order: "progress" or "result" with the group
    // each carried (null for none).
    std::vector<std::pair<std::string, std::shared_ptr<CEIMKVGroup>>> noted(const std::string& taskId)
    {
        std::lock_guard lock(codesMutex_);
        return noted_[taskId];
    }
    // Waits until the group task has a result; its first code, -1 for none.
    int waitForCode(const std::string& taskId)
    {
        (void)settled([&] { return !codes(taskId).empty(); });
        const auto all = codes(taskId);
        return all.empty() ? -1 : all.front();
    }
    // Waits until the download queue holds the task's unit in `status`.
    bool waitForUnit(const std::string& taskId, unsigned status)
    {
        return settled([&] {
            const auto unit = transfers_->aiDownloadQueue()->queryQTask(taskId);
            return unit && unit->status() == status;
        });
    }
    // Lets the group servers' requests that wait for an answer time out.
    void timeOutRequests() { parts_.advance(GSServerConnection::kMaxDelayTime + 1); }

    // A picture of a group message of g1, on the device, queued for upload.
    std::shared_ptr<CEIMFTTask> queuedUpload(const std::string& bytes)
    {
        auto task = std::make_shared<CEIMFTTask_Image>();
        task->setTaskID(KArith::StringWithGUID());
        task->setImgID(task->TaskID());
        task->setTaskType(kFTTaskSend);
        task->setFormType(kFTFormGroupMsg);
        task->setFileType(kFTFileImage);
        task->setGroupID("g1");
        task->setSenderJID(kMe);
        const auto path = outbox_.path() / (task->TaskID() + ".jpg");
        kvtest::writeFile(path, bytes);
        task->FileInfo()->setFileName(path.filename().string());
        task->FileInfo()->setFilePathName(path.string());
        task->FileInfo()->setFileSize(static_cast<std::int32_t>(bytes.size()));
        task->FileInfo()->setFileHash(KArith::ComputeMD5(bytes));
        parts_.store_->createFTTask(task);
        transfers_->uploadFile(task);
        return task;
    }
    // A picture of a group message of g1 with that image id, stored and queued for download.
    std::shared_ptr<CEIMFTTask> queuedDownload(const std::string& imgid)
    {
        auto task = std::make_shared<CEIMFTTask_Image>();
        task->setTaskID(KArith::StringWithGUID());
        task->setImgID(imgid);
        task->setSID(imgid);
        task->setTaskType(kFTTaskReceive);
        task->setFormType(kFTFormGroupMsg);
        task->setFileType(kFTFileImage);
        task->setGroupID("g1");
        task->setSenderJID("bob@company1");
        const std::string name = task->TaskID() + ".jpg";
        const auto path = KSImageGroupDirectory(kMe, "g1") / name;
        task->FileInfo()->setFileName(name);
        task->FileInfo()->setFilePathName(path.string());
        task->FileInfo()->setTempFilePathName(path.string() + ".tmp");
        parts_.store_->createFTTask(task);
        transfers_->downloadFile(task);
        return task;
    }

    std::shared_ptr<FileListDelegate> fileLists_;
    std::shared_ptr<kvtest::GroupTransferScript> groupFiles_;

private:
    kvtest::TempDir outbox_;
    ns::NotificationToken results_;
    ns::NotificationToken progress_;
    std::mutex codesMutex_;
    std::map<std::string, std::vector<int>> codes_;
    std::map<std::string, std::vector<std::pair<std::string, std::shared_ptr<CEIMKVGroup>>>> noted_;
};

}  // namespace grouptest
