/*
 * Turns the start, pause, resume and retry of a transfer task into requests to the server or calls
 * on the transfer centre. A request goes to the group service for group forms and through a net
 * command for other forms; its outcome travels back in the task's Status. User actions first
 * record a result on the message and then hand the task to the centre, which runs it later through
 * startTask. Receives first pass a free-space check. The free-space and login readers can be
 * replaced at run time and share one mutex.
 */
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferPaths.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Value.h"

namespace {

// Transfer results recorded on the message that carries a task.
constexpr int kResultPaused = 2;
constexpr int kResultInProgress = 4;
constexpr int kResultFailed = 5;
// Wi-Fi, as the login module reports the network.
constexpr int kNetworkWifi = 2;
// 5 MiB (5 * 1024 * 1024 bytes) that a download must leave free.
constexpr std::int64_t kFreeSpaceReserve = 5242880;
constexpr double kAnswerSeconds = 30;
constexpr const char* kTimerKey = "FTTaskAnswerTimer";

// Both group forms go through the group service, so the send, receive and repeat rules branch on
// this one test.
bool ftTaskActionsIsGroupForm(int formType) { return formType == kFTFormGroupMsg || formType == kFTFormGroupShare; }

// The task must already be owned by a shared_ptr, otherwise shared_from_this throws. A task on the
// stack therefore can't be passed to the actions that use this.
std::shared_ptr<CEIMFTTask> selfOf(CEIMFTTask& task)
{
    return std::static_pointer_cast<CEIMFTTask>(task.shared_from_this());
}

void recordResult(const CEIMFTTask& task, int result)
{
    CoreData::sharedCoreData()->updateFTResultWithTaskIDstatus(task.TaskID(), result);
}

// The object changes first because the store call gets only the task, not the new status.
void storeStatus(CEIMFTTask& task, int status)
{
    task.setStatus(status);
    CoreData::sharedCoreData()->updateStatusForFTTask(selfOf(task));
}

// One lock for both installed readers, the free-space one here and the login one further down. It
// is not recursive.
std::mutex& readerMutex()
{
    static std::mutex m;
    return m;
}
FreeSpaceReader& installedReader()
{
    static FreeSpaceReader reader;
    return reader;
}
std::int64_t freeSpace()
{
    // The reader is copied under the lock and called after it is released, so a slow reader blocks
    // nobody and one that installs another reader doesn't deadlock.
    FreeSpaceReader reader;
    {
        std::lock_guard guard(readerMutex());
        reader = installedReader();
    }
    return reader ? reader() : KArith::freeDiskSpaceInBytes();
}

// Queues a receive when the device has room for `bytes` more (beside a reserve): 0, or 1 with
// the task failed. `fromStart` makes the task waiting first (a new attempt).
int queueWhenRoom(CEIMFTTask& task, std::int64_t bytes, bool fromStart)
{
    // The comparison is strict. With 20,000,000 bytes free, 14,757,120 remain after the reserve: a
    // need of 14,757,119 is queued, one of 14,757,120 is refused. An unknown free space of -1
    // gives -5,242,881 and so refuses too.
    if (freeSpace() - kFreeSpaceReserve > bytes) {
        // Without fromStart the task keeps the status it came with, such as paused.
        if (fromStart) task.setStatus(kFTStatusWaiting);
        recordResult(task, kResultInProgress);
        FileTransferCenter::sharedFTCenter()->downloadFile(selfOf(task));
        return 0;
    }
    // Here the failure goes to both the task's stored status and the message, and nothing reaches
    // the centre's queue.
    storeStatus(task, kFTStatusFailed);
    recordResult(task, kResultFailed);
    return 1;
}

// The answer timer kept with a task: firing does nothing once it was cancelled.
class AnswerTimer : public ns::Object {
public:
    const char* className() const override { return "FTTaskAnswerTimer"; }
    // Atomic because the cancelling thread writes it while the delayed block reads it on the
    // global queue.
    std::atomic<bool> valid{true};
};

// Null when no timer is kept, or when the value under the key is not an AnswerTimer.
std::shared_ptr<AnswerTimer> timerOf(const CEIMFTTask& task)
{
    const ns::Value value = task.associatedValue(kTimerKey);
    return value.isObject() ? std::dynamic_pointer_cast<AnswerTimer>(value.object()) : nullptr;
}

// Deletes a file of a task only inside the current account's home.
void removeOwnFile(const std::string& path)
{
    // Paths outside the account home are skipped silently, and a deletion that fails is ignored,
    // so callers can pass paths of files that may not exist.
    if (path.empty() || !fttaskpaths::isInsideAccountHome(path)) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

// ---- seam ------------------------------------------------------------------------------------

int reSend(CEIMFTTask& task) { return SharedSeam<FTTaskActions>::get()->reSend(task); }

std::optional<std::string> extraFilePathName(const CEIMFTTask& task)
{
    return SharedSeam<FTTaskActions>::get()->extraFilePathName(task);
}

void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus)
{
    SharedSeam<FTTaskActions>::get()->updateVoiceTaskPlayStatus(task, playStatus);
}

std::shared_ptr<FTTaskActions> FTTaskActions::makeProvisional() { return std::make_shared<FTTaskActions>(); }

int FTTaskActions::reSend(CEIMFTTask& task)
{
    std::error_code ec;
    // A directory, a missing file or one that can't be examined all count as gone; with the error
    // code the check reports no exception for them.
    if (!std::filesystem::is_regular_file(task.FileInfo()->FilePathName(), ec)) {
        // Nothing can be queued: the message shows the failure instead of "in progress".
        recordResult(task, kResultFailed);
        return 1;
    }
    // Recorded before queueing, so that a result written once the upload runs is not overwritten
    // by "in progress".
    recordResult(task, kResultInProgress);
    FileTransferCenter::sharedFTCenter()->uploadFile(selfOf(task));
    return 0;
}

std::optional<std::string> FTTaskActions::extraFilePathName(const CEIMFTTask& task)
{
    return fttaskpaths::localPathOf(task);
}

void FTTaskActions::updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus)
{
    // A failed store is only logged; the object takes the new play status either way.
    if (!Database::sharedDatabase()->database().MU_FTTask_Voice_UpdateStatuswithTaskID(playStatus, task.TaskID())) {
        ns::logWarning("voice clip {}: play status not stored", task.TaskID());
    }
    task.setPlayStatus(playStatus);
}

// ---- requests ----------------------------------------------------------------------------

void startTask(CEIMFTTask& task)
{
    if (task.TaskType() == kFTTaskSend) {
        (void)startFileSendTask(task);
    } else if (task.TaskType() == kFTTaskReceive) {
        (void)startFileRecvTask(task);
    }
}

// Status is set on the object only. The caller stores it, as settleRequest does for a queued unit.
int startFileSendTask(CEIMFTTask& task)
{
    auto center = NetCenter::sharedNetCenter();
    const auto file = task.FileInfo();
    if (ftTaskActionsIsGroupForm(task.FormType())) {
        if (auto groups = center->groupService()) {
            // A SID means that the server already knows this upload, so the group restart needs
            // only the ids. Without one the whole file description is sent.
            if (!task.SID().empty()) {
                groups->restartUploadFilewithGID(task.SID(), task.GroupID());
            } else {
                auto upload = std::make_shared<GSGroupUploadFile>();
                upload->settaskid(task.TaskID());
                upload->setname(file->FileName());
                upload->setpathName(file->FilePathName());
                upload->settempPathName(file->TempFilePathName());
                upload->setsize(file->FileSize());
                upload->setfileType(static_cast<std::uint32_t>(task.FileType()));
                upload->sethash(file->FileHash());
                upload->setdesc(file->FileDesc());
                // An image is recognised by its class here and carries its own image id. A voice
                // clip has none and uses its task id in the same field.
                if (auto image = dynamic_cast<CEIMFTTask_Image*>(&task)) {
                    upload->setimageID(image->ImgID());
                } else if (task.FileType() == kFTFileVoice) {
                    upload->setimageID(task.TaskID());
                }
                groups->uploadFilewithGID(upload, task.GroupID());
            }
        }
        // The group calls give no result to test here, so the task counts as in progress at once.
        task.setStatus(kFTStatusTransferring);
        return 0;
    }
    int result = 0;
    if (!task.SID().empty()) {
        auto command = std::make_shared<NetCmd_RestartSend>();
        command->setsid(task.SID());
        command->settaskid(task.TaskID());
        command->setfileType(task.FileType());
        result = center->excuteCmd(command);
    } else {
        auto command = std::make_shared<NetCmd_RequestSend>();
        // The command's own file record is filled in place, which is why nothing is set back on
        // the command before it is executed.
        const auto send = command->fileInfo();
        send->settaskID(task.TaskID());
        send->setformType(static_cast<std::uint8_t>(task.FormType()));
        send->setroomID(task.RoomID());
        send->setsendType(task.FileType());
        send->setToInfo(task.Tos());
        send->setdesc(file->FileDesc());
        const auto info = send->fileInfo();
        info->setname(file->FileName());
        info->setpathName(file->FilePathName());
        info->settempPathName(file->TempFilePathName());
        info->setsize(file->FileSize());
        info->setmodifyTime(file->FileModifyTime());
        info->sethash(file->FileHash());
        info->setdesc(file->FileDesc());
        // Unlike the group branch, this one needs both the image class and the image file type
        // before it sends an image id.
        if (auto image = dynamic_cast<CEIMFTTask_Image*>(&task); image && task.FileType() == kFTFileImage) {
            info->setimageID(image->ImgID());
        } else if (task.FileType() == kFTFileVoice) {
            info->setimageID(task.TaskID());
        }
        result = center->excuteCmd(command);
    }
    // Only a negative result is a refusal: 0 or 12 gives transferring, -1 gives failed.
    task.setStatus(result >= 0 ? kFTStatusTransferring : kFTStatusFailed);
    return result;
}

int startFileRecvTask(CEIMFTTask& task)
{
    auto center = NetCenter::sharedNetCenter();
    if (ftTaskActionsIsGroupForm(task.FormType())) {
        if (auto groups = center->groupService()) {
            // Both calls pass the task's SID, but a shared file is looked up by it as a SID and a
            // group message's file by it as an image id.
            if (task.FormType() == kFTFormGroupShare) {
                groups->downloadWithSIDwithGIDwithTaskID(task.SID(), task.GroupID(), task.TaskID());
            } else {
                groups->downloadWithImgIDwithGIDwithTaskID(task.SID(), task.GroupID(), task.TaskID());
            }
        }
        task.setStatus(kFTStatusTransferring);
        return 0;
    }
    // The request names the file and the task but no offset; the offset to continue from stays in
    // the task's TransOffset.
    auto command = std::make_shared<NetCmd_RequestRecvFile>();
    command->setsid(task.SID());
    command->settaskid(task.TaskID());
    const int result = center->excuteCmd(command);
    task.setStatus(result >= 0 ? kFTStatusTransferring : kFTStatusFailed);
    return result;
}

// ---- answer timer ------------------------------------------------------------------------

void startTimer(CEIMFTTask& task)
{
    // An earlier delayed block can't be withdrawn and will still run, so its flag is cleared first
    // to make it do nothing.
    cancelTimer(task);
    auto timer = std::make_shared<AnswerTimer>();
    task.setAssociatedValue(kTimerKey, ns::Value(timer));
    // The block holds the task weakly, so a waiting timer doesn't keep a finished task alive for
    // 30 seconds. It owns the timer itself, so the flag stays readable after the task has dropped
    // it.
    std::weak_ptr<CEIMFTTask> weak = selfOf(task);
    dispatch::after(kAnswerSeconds, dispatch::globalQueue(), [weak, timer] {
        if (!timer->valid.load()) return;
        if (auto task = weak.lock()) handleTaskTimeout(*task);
    });
}

void cancelTimer(CEIMFTTask& task)
{
    // Clearing the flag stops the block; emptying the key then lets go of the timer. Without a
    // timer this is harmless, so it can be called repeatedly.
    if (auto timer = timerOf(task)) timer->valid.store(false);
    task.setAssociatedValue(kTimerKey, ns::Value());
}

void handleTaskTimeout(CEIMFTTask& task)
{
    FileTransferCenter::sharedFTCenter()->notifyFTTaskresult(selfOf(task), 2);
    // The fired timer is still kept with the task, and this drops it.
    cancelTimer(task);
}

// ---- the user's actions --------------------------------------------------------------------

int startReceive(CEIMFTTask& task, bool automatic)
{
    if (task.TaskType() != kFTTaskReceive) return 0;
    if (task.Status() == kFTStatusFinished) return 0;
    // A group download already marked as transferring is let through and queued again; other forms
    // are left to run.
    if (task.Status() == kFTStatusTransferring && !ftTaskActionsIsGroupForm(task.FormType())) return 0;
    if (automatic) {
        // Unasked downloads are limited to pictures, voice clips and group files, and to Wi-Fi. A
        // skipped one also answers 0, so 0 doesn't prove that anything was queued.
        const bool kindAllowed =
            task.FileType() == kFTFileImage || task.FileType() == kFTFileVoice || ftTaskActionsIsGroupForm(task.FormType());
        if (!kindAllowed || loginNetworkStatus() != kNetworkWifi) return 0;
    }
    // Only the missing part needs room: 10,000,000 bytes with 4,000,000 already received asks for
    // 6,000,000. The cast makes the subtraction signed 64-bit.
    return queueWhenRoom(task, static_cast<std::int64_t>(task.FileInfo()->FileSize()) - task.TransOffset(), false);
}

int reReceive(CEIMFTTask& task)
{
    task.setTransOffset(0);
    const auto file = task.FileInfo();
    // Deleted before the room check, so the freed space counts. The temporary file must go as
    // well, because a starting download continues from that file's size. Both stay deleted when
    // the check then fails.
    removeOwnFile(file->FilePathName());
    removeOwnFile(file->TempFilePathName());
    return queueWhenRoom(task, file->FileSize(), true);
}

void pause(CEIMFTTask& task)
{
    // Only the message's result changes here; the task's Status is left to the centre's pause.
    recordResult(task, kResultPaused);
    FileTransferCenter::sharedFTCenter()->pauseFTTask(selfOf(task));
}

void resume(CEIMFTTask& task)
{
    // Waiting and failed tasks pass this test too, not just paused ones.
    if (task.Status() == kFTStatusTransferring || task.Status() == kFTStatusFinished) return;
    task.setStatus(kFTStatusTransferring);
    recordResult(task, kResultInProgress);
    FileTransferCenter::sharedFTCenter()->resumeFTTask(selfOf(task));
}

void setTotalTimeAndUpdateDatabase(CEIMFTTask_Voice& task, std::int16_t seconds)
{
    // 0 or 1 second becomes 2, while 45 stays 45. The database call reads the value back from the
    // task, so both hold the raised one.
    task.setTotalTime(std::max<std::int16_t>(seconds, 2));
    if (!Database::sharedDatabase()->database().MU_FTTask_Voice_UpdateTotalTimewithTaskID(task.TotalTime(),
                                                                                          task.TaskID())) {
        ns::logWarning("voice clip {}: play time not stored", task.TaskID());
    }
}

FreeSpaceReader setFreeSpaceReader(FreeSpaceReader reader)
{
    std::lock_guard guard(readerMutex());
    // The previous reader is handed back so that the caller can install it again afterwards.
    return std::exchange(installedReader(), std::move(reader));
}

namespace {

LoginStateReader& installedLoginState()
{
    static LoginStateReader reader;
    return reader;
}

// Copies both functions together under the lock, so they come from the same installation and run
// without the lock held.
LoginStateReader loginState()
{
    std::lock_guard guard(readerMutex());
    return installedLoginState();
}

}  // namespace

LoginStateReader setLoginStateReader(LoginStateReader reader)
{
    std::lock_guard guard(readerMutex());
    return std::exchange(installedLoginState(), std::move(reader));
}

int loginServiceStatus()
{
    const auto reader = loginState();
    // Each function falls back on its own: a reader with only networkStatus set still takes the
    // service status from the login module.
    return reader.serviceStatus ? reader.serviceStatus() : Login::sharedLogin()->serviceStatus();
}

int loginNetworkStatus()
{
    const auto reader = loginState();
    return reader.networkStatus ? reader.networkStatus() : Login::sharedLogin()->networkStatus();
}
