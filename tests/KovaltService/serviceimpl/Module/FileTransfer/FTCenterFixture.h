#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CGlbParam.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "PubArith/KArith.h"
#include "platform/foundation/FileManager.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/fileserver/FileTransferImScript.h"

namespace fttest {

inline constexpr double kWait = 15.0;

// The data store as the transfer centre uses it: the transfer-task records go to a real
// encrypted user database (the database stand-in's), everything else is recorded.
class TransferStore : public kvfake::FakeCoreData {
public:
    explicit TransferStore(CMobileDB& db) : db_(db) {}
    void createFTTask(const std::shared_ptr<CEIMFTTask>& task) override
    {
        FakeCoreData::createFTTask(task);
        if (!db_.MU_FTTask_ExitsWithTaskID(task->TaskID())) {
            EXPECT_TRUE(db_.MU_FTTask_InsertData(task.get()));
        }
    }
    bool isFileExistInDatabasesenderJIDroomid(const std::string& name, const std::optional<std::string>& sender,
                                              const std::optional<std::string>& room) override
    {
        return db_.MU_FTTask_FileExitsWithFileNamewithSenderJIDwithRoomID(name, sender, room);
    }
    void updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>& task) override
    {
        FakeCoreData::updateStatusForFTTask(task);
        (void)db_.MU_FTTask_UpdateStatuswithTaskID(task->Status(), task->TaskID());
        if (statusWritten) statusWritten(*task);
    }
    // Runs after each status write, on the writer's thread (set before the transfer starts).
    std::function<void(const CEIMFTTask&)> statusWritten;
    void updateSidForFTTask(const std::shared_ptr<CEIMFTTask>& task) override
    {
        (void)db_.MU_FTTask_UpdateSIDwithTaskID(task->SID(), task->TaskID());
    }
    bool queryFTTaskExitsWithSid(const std::string& sid) override { return db_.MU_FTTask_ExitsWithSid(sid); }
    std::vector<std::shared_ptr<CEIMFTTask>> searchLocalFFTaskWithFileHashfileSize(const std::string& hash,
                                                                                   std::int32_t size) override
    {
        auto found = db_.MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(size, hash, "company1");
        if (!found) return {};
        for (const auto& task : *found) {
            if (auto path = extraFilePathName(*task)) task->FileInfo()->setFilePathName(*path);
        }
        return *found;
    }
    // The stored status of a task (-1 when it is not stored).
    int storedStatus(const std::string& taskId)
    {
        for (int type : {kFTFileOrdinary, kFTFileImage, kFTFileVoice}) {
            if (auto task = db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(taskId, "company1", type)) {
                return task->Status();
            }
        }
        return -1;
    }

private:
    CMobileDB& db_;
};

// The facade's part: records every report and, as the facade does, records the transfer's
// result on the message (6 sent, 1 received, 5 not done).
class FacadeRecorder : public FileTransferCenterDelegate {
public:
    struct Result {
        std::string taskId;
        int code;
        int status;
    };
    void ftcenterprogressForFTTask(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>& task) override
    {
        std::lock_guard lock(mutex_);
        progress_.emplace_back(task->TaskID(), task->TransOffset());
    }
    void ftcenterresultForFTTaskresultCode(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>& task,
                                           int code) override
    {
        const int recorded =
            task->Status() != kFTStatusFinished ? 5 : (task->TaskType() == kFTTaskSend ? 6 : 1);
        CoreData::sharedCoreData()->updateFTResultWithTaskIDstatus(task->TaskID(), recorded);
        // The result is recorded after the message's status, so a test that has waited for the
        // result finds the status recorded too.
        std::lock_guard lock(mutex_);
        results_.push_back({task->TaskID(), code, task->Status()});
    }
    std::vector<Result> results() const
    {
        std::lock_guard lock(mutex_);
        return results_;
    }
    std::vector<Result> resultsOf(const std::string& taskId) const
    {
        std::vector<Result> out;
        for (const auto& r : results()) {
            if (r.taskId == taskId) out.push_back(r);
        }
        return out;
    }
    std::vector<std::pair<std::string, int>> progress() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // Pumps the main queue until the task has a result.
    bool waitForResult(const std::string& taskId, double seconds = kWait) const
    {
        return enginetest::pumpUntil([&] { return !resultsOf(taskId).empty(); }, seconds);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Result> results_;
    std::vector<std::pair<std::string, int>> progress_;
};

// A transfer centre of its own, installed as the shared one, over the net center logged in as
// alice@company1/pip on the loopback IM server with the file-transfer script and the loopback
// file server; the data store and the database are stand-ins over a real user database; the
// data root is a temporary folder; the service counts as logged in (serviceStatus_).
class FTCenterTest : public netcentertest::LoggedInNetCenterTest {
protected:
    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        if (HasFatalFailure()) return;
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        db_ = std::make_shared<kvfake::FakeDatabase>();
        ASSERT_TRUE(db_->isOpen());
        store_ = std::make_shared<TransferStore>(db_->database());
        auto me = std::make_shared<CEIMLocContact>();
        me->setJID("alice@company1");
        me->setObjID("alice");
        me->setName("Alice");
        store_->setCurContact(me);
        dbScope_ = std::make_unique<ScopedSeam<Database>>(db_);
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);
        previousLoginState_ = setLoginStateReader({[this] { return serviceStatus_.load(); },
                                                   [this] { return networkStatus_.load(); }});
        center_ = FileTransferCenter::create();
        centerScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(center_);
        center_->setDelegate(&facade_);
        center_->setFileTransferConnectModeuid(1, "alice");
        files_ = std::make_unique<kvtest::FileServer>();
        script_ = std::make_unique<kvtest::FileTransferImScript>(*server_, *files_, "alice");
        IM::sharedIM()->reset();
    }
    void TearDown() override
    {
        if (center_) {
            center_->setDelegate(nullptr);
            center_->reset();
        }
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        dispatch::drainMain();
        script_.reset();
        centerScope_.reset();
        center_.reset();
        files_.reset();
        setLoginStateReader(previousLoginState_);
        storeScope_.reset();
        dbScope_.reset();
        IM::sharedIM()->reset();
        ns::FileManager::defaultManager().setDataRoot(previousRoot_);
        (void)setFreeSpaceReader({});
        LoggedInNetCenterTest::TearDown();
    }

    // Bytes that differ from file to file.
    static std::string content(std::size_t size, char seed) { return kvtest::patternBytes(size, seed); }
    static void write(const std::filesystem::path& path, const std::string& bytes) { kvtest::writeFile(path, bytes); }
    static std::string read(const std::filesystem::path& path) { return kvtest::readFile(path); }
    static std::string md5(const std::string& bytes) { return KArith::ComputeMD5(bytes); }

    // A sending task of a single chat with bob@company1 for a file of `bytes` on the device.
    std::shared_ptr<CEIMFTTask> sendTask(int fileType, const std::string& name, const std::string& bytes)
    {
        std::shared_ptr<CEIMFTTask> task;
        if (fileType == kFTFileImage) {
            task = std::make_shared<CEIMFTTask_Image>();
        } else if (fileType == kFTFileVoice) {
            task = std::make_shared<CEIMFTTask_Voice>();
        } else {
            task = std::make_shared<CEIMFTTask>();
        }
        task->setTaskID(KArith::StringWithGUID());
        task->setTaskType(kFTTaskSend);
        task->setFormType(kFTFormSingleChat);
        task->setFileType(fileType);
        task->setSenderJID("alice@company1");
        auto to = std::make_shared<CEIMToElementInfo>();
        to->setToUsers("bob");
        to->setCompanyID("company1");
        task->Tos()->setToElementList({to});
        const auto path = root_.path() / "outbox" / name;
        write(path, bytes);
        task->FileInfo()->setFileName(name);
        task->FileInfo()->setFilePathName(path.string());
        task->FileInfo()->setFileSize(static_cast<std::int32_t>(bytes.size()));
        task->FileInfo()->setFileHash(md5(bytes));
        return task;
    }

    // A receiving task of a single chat from bob@company1, stored, for a file of `bytes` the file
    // server serves under `sid`.
    std::shared_ptr<CEIMFTTask> receiveTask(int fileType, const std::string& sid, const std::string& name,
                                            const std::string& bytes)
    {
        std::shared_ptr<CEIMFTTask> task = fileType == kFTFileVoice ? std::make_shared<CEIMFTTask_Voice>()
                                                                    : std::make_shared<CEIMFTTask>();
        task->setTaskID(KArith::StringWithGUID());
        task->setTaskType(kFTTaskReceive);
        task->setFormType(kFTFormSingleChat);
        task->setFileType(fileType);
        task->setSID(sid);
        task->setSenderJID("bob@company1");
        task->FileInfo()->setFileName(name);
        const auto path = extraFilePathName(*task);
        EXPECT_TRUE(path.has_value());
        task->FileInfo()->setFilePathName(path.value_or(""));
        task->FileInfo()->setTempFilePathName(path.value_or("") + ".tmp");
        task->FileInfo()->setFileSize(static_cast<std::int32_t>(bytes.size()));
        task->FileInfo()->setFileHash(md5(bytes));
        store_->createFTTask(task);
        return task;
    }

    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    std::shared_ptr<kvfake::FakeDatabase> db_;
    std::shared_ptr<TransferStore> store_;
    std::unique_ptr<ScopedSeam<Database>> dbScope_;
    std::unique_ptr<ScopedSeam<CoreData>> storeScope_;
    // The login module's state as the centre reads it: logged in, on Wi-Fi.
    std::atomic<int> serviceStatus_{3};
    std::atomic<int> networkStatus_{2};
    LoginStateReader previousLoginState_;
    std::shared_ptr<FileTransferCenter> center_;
    std::unique_ptr<ScopedSeam<FileTransferCenter>> centerScope_;
    FacadeRecorder facade_;
    std::unique_ptr<kvtest::FileServer> files_;
    std::unique_ptr<kvtest::FileTransferImScript> script_;
};

}  // namespace fttest
