/*
 * Carries a file transfer from request to result: it queues tasks, turns the IM server's grants
 * into orders for the transfer engine, and reports progress and outcome to the delegate or, for
 * group forms, as notifications. uploadFile and downloadFile back a task up under its peer and
 * queue a unit for it; an incoming offer is stored first and queued at once only if its
 * conversation is on screen. Server answers and engine reports find the task by id in that backup.
 * notifyFTTaskresult ends it, taking it out of queue and backup. Centres come from create(), since
 * init() makes the engine and registers the observers.
 */
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"

#include <algorithm>
#include <filesystem>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/FileTransferRecords.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/AIFTTask.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileFTTask.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferPaths.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "MediaCodec/MediaCodec.h"
#include "PubArith/KArith.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

// How the centre meets its threads. Notification handlers run on the global queue, one block
// per engine event, so two answers (two offers, an offer and a grant) may be handled at once;
// engine reports arrive on the transfer threads. Every shared structure of the centre (the
// backup and the parked messages) is touched only under mutex_, and mutex_ is released before
// anything outside is called: a queue operation may start a unit, which comes back into the
// centre on the same thread. A task found by a reply is used only while it is backed up;
// anything that arrives for a task no longer backed up is logged and dropped.
//
// The net center is one for the whole process, and so are its reports: only the shared centre
// acts on them. Another centre still alive (one replaced as the shared centre, or made while
// none was installed and kept by someone) leaves them alone; else both would take one offer,
// the first to store it would download it, and the other's reports would never come.
//
// Addresses from the IM server are checked before the engine sees them: download and upload
// addresses must be http or https URLs. Offered file names become one safe path component.

namespace {

// uploadFile queues a task only when loginServiceStatus() has this value; with another value the
// task fails at once.
constexpr int kServiceLoggedIn = 3;
// An offer for a room in this status is refused instead of becoming a task.
constexpr int kRoomLeft = 4;
constexpr std::int32_t kHttpGrantHeld = kFTHttpStatusComplete;  // the server holds the whole file
// A grant of this connect type names a file server to connect to; types 0 and 1 are both handled
// as HTTP and carry a URL.
constexpr std::int32_t kGrantTcp = 2;

// Group forms part from the others in three places: they are backed up under the group id, their
// reports go out as notifications instead of to the delegate, and their activations go through the
// group service.
bool transferCenterIsGroupForm(int formType) { return formType == kFTFormGroupMsg || formType == kFTFormGroupShare; }

// The engine's result codes as the centre reports them.
int mappedEngineCode(int code)
{
    // Only 0 counts as success later on: notifyFTTaskresult marks a task failed for every other
    // value, and passes the value on so that listeners can tell the cases apart.
    switch (code) {
    case kFTResultDone: return 0;
    case kFTResultServerClosed: return 2;
    case 4: return 4;
    default: return 1;  // failed, checksum mismatch, unknown
    }
}

// A request answer's failure as the code that ends its task.
int failureCode(int status, int error)
{
    // Status 2 wins whatever the error is. An error code survives only with status 1: status 1
    // with error 503 gives 503, status 1 with error 404 gives 1, and status 0 with error 503 also
    // gives 1.
    if (status == 2) return 2;
    if (status == 1 && (error == 405 || error == 501 || error == 503 || error == 510)) return error;
    return 1;
}

// Used for the log line of a refused upload. It names the same four errors that failureCode passes
// through, so a code added to one belongs in the other too.
const char* errorName(int error)
{
    switch (error) {
    case 405: return "not-allowed";
    case 501: return "feature-not-implemented";
    case 503: return "service-unavailable";
    case 510: return "storage-unavailable";
    default: return "normal-error";
    }
}

// The user id of a JID: up to its first "@".
std::string uidOf(const std::string& jid) { return jid.substr(0, jid.find('@')); }

// Builds the JID of the first recipient only: user "ann" with company "7" gives "ann@7". A missing
// list, an empty list or a null first element gives an empty string, which keeps a one-to-one send
// out of the backup.
std::string firstRecipient(const CEIMFTTask& task)
{
    const auto to = task.Tos();
    if (!to || to->ToElementList().empty() || !to->ToElementList().front()) return {};
    const auto& first = to->ToElementList().front();
    return first->ToUsers() + "@" + first->CompanyID();
}

// The peer under which a task is backed up; empty: not backed up.
std::string backupKey(const CEIMFTTask& task)
{
    // Room and group are tested before the direction, so the sends and receives of one room or
    // group share an entry. Only in the other forms does the direction choose between recipient
    // and sender.
    if (task.FormType() == kFTFormRoom) return task.RoomID();
    if (transferCenterIsGroupForm(task.FormType())) return task.GroupID();
    return task.TaskType() == kFTTaskSend ? firstRecipient(task) : task.SenderJID();
}

// The package of an ordinary file in the file queue.
std::string packageIdOf(const CEIMFTTask& task)
{
    // A send outside a room is packaged under its SenderJID, even in a group form. This differs
    // from backupKey, which uses the group or the recipient, so the two ids must not be swapped
    // for one another.
    if (task.TaskType() == kFTTaskSend) return task.FormType() == kFTFormRoom ? task.RoomID() : task.SenderJID();
    if (task.FormType() == kFTFormRoom) return task.RoomID();
    if (transferCenterIsGroupForm(task.FormType())) return task.GroupID();
    return task.SenderJID();
}

// The plain answers carry the task id back as a string record. A null or different record gives an
// empty id.
std::string transferCenterTaskIdOf(const std::shared_ptr<ns::Object>& record)
{
    if (auto text = std::dynamic_pointer_cast<EIM_StringRecord>(record)) return text->Text();
    return {};
}

// Where a TCP grant (of an upload or a download) says the task connects.
template <class Grant>
std::shared_ptr<FT_FileServerInfo> fileServerOf(const std::string& taskId, const Grant& grant)
{
    // A template because upload and download grants are separate types with the same getters. The
    // send time is not copied here; handleUploadGrant adds it from the upload grant.
    auto server = std::make_shared<FT_FileServerInfo>();
    server->settaskID(taskId);
    server->setfsHost(grant.fsHost());
    server->setfsHostID(grant.fsHostID());
    server->setfsPort(grant.fsPort());
    server->setranged(grant.ranged() != 0);
    server->setsid(grant.sid());
    return server;
}

// Null when the notification carries no object or one of another type, so every handler tests the
// result before reading it.
std::shared_ptr<NetCenterData> transferCenterDataOf(const ns::Notification& notification)
{
    return std::dynamic_pointer_cast<NetCenterData>(notification.object);
}

}  // namespace

// ---- life ------------------------------------------------------------------------------------

FileTransferCenter::FileTransferCenter()
    : fileQueue_(std::make_shared<PreemptiveTaskQueue>()),
      aiUploadQueue_(std::make_shared<NonPreemptiveTaskQueue>()),
      aiDownloadQueue_(std::make_shared<NonPreemptiveTaskQueue>())
{
}

// Cuts the sources of events first, the net center and then the engine, and stops the queues last,
// so that nothing new is started from outside while they wind down. Both pointers are still null
// if init() never ran.
FileTransferCenter::~FileTransferCenter()
{
    if (netCenter_) netCenter_->removeObserver(this);
    if (engine_) {
        // The engine was given a plain pointer to this centre, and others can hold the engine
        // through fileTransfer(), so the pointer must be cleared before the centre is gone.
        engine_->setDelegate(nullptr);
        engine_->reset();
    }
    // The units hold the centre weakly: stopping the queues now only ends their own state.
    fileQueue_->stopTaskQueue();
    aiUploadQueue_->stopTaskQueue();
    // This queue can be replaced through setAiDownloadQueue, so it is read through the getter,
    // which takes the mutex.
    aiDownloadQueue()->stopTaskQueue();
}

std::shared_ptr<FileTransferCenter> FileTransferCenter::sharedFTCenter() { return SharedSeam<FileTransferCenter>::get(); }
// A provisional centre is fully initialised and so registers its observers like any other;
// isSharedCentre() decides at each event whether it acts.
std::shared_ptr<FileTransferCenter> FileTransferCenter::makeProvisional() { return create(); }

// Two steps are needed because init() calls shared_from_this(), which works only once a shared_ptr
// owns the object; the constructor would be too early.
std::shared_ptr<FileTransferCenter> FileTransferCenter::create()
{
    auto center = std::make_shared<FileTransferCenter>();
    center->init();
    return center;
}

void FileTransferCenter::init()
{
    engine_ = FileTransfer::create(this);
    netCenter_ = NetCenter::sharedNetCenter();
    // The handlers capture the centre weakly. A strong capture would let the registrations keep it
    // alive, and the destructor that removes them would never run.
    std::weak_ptr<FileTransferCenter> weak = std::static_pointer_cast<FileTransferCenter>(shared_from_this());
    using Handler = void (FileTransferCenter::*)(const ns::Notification&);
    // Pairs each notification with its method. A new server answer needs a row here to be heard;
    // the registration below and the removal in the destructor then cover it.
    const std::pair<const char*, Handler> observed[] = {
        {kNCSendFileNotification, &FileTransferCenter::process_SendFile_Notification},
        {kNCReSendFileNotification, &FileTransferCenter::process_ReSendFile_Notification},
        {kNCSendFileActiveNotification, &FileTransferCenter::process_SendFileActive_Notification},
        {kNCSendFileRecvStatusNotification, &FileTransferCenter::process_SendFileRecvStatus_Notification},
        {kNCPollFileNotification, &FileTransferCenter::process_PollFile_Notification},
        {kNCRecvFileComingNotification, &FileTransferCenter::process_RecvFileComing_Notification},
        {kNCRecvFileNotification, &FileTransferCenter::process_RecvFile_Notification},
        {kNCRecvFileActiveNotification, &FileTransferCenter::process_RecvFileActive_Notification},
    };
    for (const auto& entry : observed) {
        // A plain copy: a structured binding cannot be captured by every compiler we build with.
        const Handler handler = entry.second;
        // The raw pointer is the key under which the destructor removes all these registrations at
        // once.
        netCenter_->addObserverselectornameobject(
            this,
            [weak, handler](const ns::Notification& n) {
                // The locked pointer keeps the centre alive until the handler returns, even if its
                // last outside owner lets go meanwhile. An event for a dead centre, or for one
                // that is not the shared one, ends here.
                const auto self = weak.lock();
                if (self && self->isSharedCentre()) ((*self).*handler)(n);
            },
            entry.first);
    }
}

// Asked again at each event and not stored at registration, so a centre that is replaced stops
// acting from the next event on, without unregistering.
bool FileTransferCenter::isSharedCentre() const { return SharedSeam<FileTransferCenter>::current().get() == this; }

void FileTransferCenter::setMaxFTTaskCount(int count) { maxFTTaskCount_.store(count); }
int FileTransferCenter::maxFTTaskCount() const { return maxFTTaskCount_.load(); }
// The delegate is not owned. It is stored atomically because reports read it on other threads than
// the one that sets it; whoever sets it must reset it to null before destroying it.
void FileTransferCenter::setDelegate(FileTransferCenterDelegate* delegate) { delegate_.store(delegate); }
FileTransferCenterDelegate* FileTransferCenter::delegateForReports() const { return delegate_.load(); }
std::shared_ptr<FileTransfer> FileTransferCenter::fileTransfer() const { return engine_; }

std::shared_ptr<NonPreemptiveTaskQueue> FileTransferCenter::aiDownloadQueue() const
{
    // Returns a copy of the pointer, so the caller can use the queue after the lock is released
    // and keeps it alive even if it is replaced in between.
    std::lock_guard guard(mutex_);
    return aiDownloadQueue_;
}

void FileTransferCenter::setAiDownloadQueue(std::shared_ptr<NonPreemptiveTaskQueue> queue)
{
    // Null is ignored because the other methods use the returned queue without a check. Units
    // already in the old queue are not moved to the new one.
    if (!queue) return;
    std::lock_guard guard(mutex_);
    aiDownloadQueue_ = std::move(queue);
}

void FileTransferCenter::setFileTransferConnectModeuid(int mode, const std::string& uid)
{
    if (!engine_) return;
    engine_->setUid(uid);
    engine_->setConnectType(mode);
}

// Ends the current work but leaves the centre usable: the engine object, the observers and the
// delegate stay in place.
void FileTransferCenter::reset()
{
    cancelAllFTTask();
    if (engine_) engine_->reset();
    // cancelAllFTTask takes mutex_ itself and the engine is outside code, so the lock is taken
    // only after both calls.
    std::lock_guard guard(mutex_);
    errorMessageBox_.clear();
}

// ---- queueing --------------------------------------------------------------------------------

std::shared_ptr<QTaskQueue> FileTransferCenter::extraTaskQueueWithFileTypetaskType(int fileType, int taskType) const
{
    // Ordinary files share one queue for both directions, while images and voices have one for
    // each direction.
    if (fileType == kFTFileOrdinary) return fileQueue_;
    if (fileType == kFTFileImage || fileType == kFTFileVoice) {
        // Every task type other than send is taken as a receive.
        if (taskType == kFTTaskSend) return aiUploadQueue_;
        return aiDownloadQueue();
    }
    // Other file types have no queue. Callers that may be handed such a task test for null and
    // then leave the queues alone.
    return nullptr;
}

namespace {

// Queues the unit of a task in the queue of its kind; emoticons and videos get none.
void queueUnit(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task)
{
    auto self = std::static_pointer_cast<FileTransferCenter>(center.shared_from_this());
    if (task->FileType() == kFTFileOrdinary) {
        auto unit = std::make_shared<FileFTTask>(task, self);
        // The unit carries the task's own id. Pausing, cancelling, finishing and
        // checkFTTaskRunning all find the unit through it, so the two ids must stay equal.
        unit->setTaskid(task->TaskID());
        unit->setPackageid(packageIdOf(*task));
        center.fileQueue()->addPackageTask(unit);
    } else if (task->FileType() == kFTFileImage || task->FileType() == kFTFileVoice) {
        auto unit = std::make_shared<AIFTTask>(task, self);
        unit->setTaskid(task->TaskID());
        // No null check is needed: for images and voices the lookup returns a queue in both
        // directions.
        center.extraTaskQueueWithFileTypetaskType(task->FileType(), task->TaskType())->addTask(unit);
    }
}

}  // namespace

void FileTransferCenter::uploadFile(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    auto core = CoreData::sharedCoreData();
    // The session id is filled in by the first upload grant. A task without one gets its record
    // created here; one that was granted before keeps its record and only has its status updated.
    if (task->SID().empty()) core->createFTTask(task);
    // This must come before queueing. A queue may start the unit at once, and an answer to its
    // request would be dropped if the task were not backed up yet.
    backupFTTask(task);
    if (loginServiceStatus() != kServiceLoggedIn) {
        // Nothing can be asked of the IM server: the task fails now and is never queued.
        notifyFTTaskresult(task, 1);
        return;
    }
    // Set before the unit is queued; set afterwards, it could overwrite the finished or failed
    // status of a task that ended quickly.
    task->setStatus(kFTStatusTransferring);
    core->updateStatusForFTTask(task);
    queueUnit(*this, task);
}

// Works in the same order as uploadFile, but creates no record and does not look at the login
// status. The task's record must exist already, as it does after createOfferedTask.
void FileTransferCenter::downloadFile(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    backupFTTask(task);
    task->setStatus(kFTStatusTransferring);
    CoreData::sharedCoreData()->updateStatusForFTTask(task);
    queueUnit(*this, task);
}

void FileTransferCenter::backupFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    const std::string key = backupKey(*task);
    // A task without a peer, or of neither direction, is left out, so queryFTTask will not find it
    // and replies for it are dropped.
    if (key.empty() || (task->TaskType() != kFTTaskSend && task->TaskType() != kFTTaskReceive)) return;
    std::lock_guard guard(mutex_);
    // Creates the peer's entry on first use. In each entry, first holds the sends and second the
    // receives. Nothing stops the same task from being added twice.
    auto& entry = backup_[key];
    (task->TaskType() == kFTTaskSend ? entry.first : entry.second).push_back(task);
}

void FileTransferCenter::removeFFTaskFromBackup(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    // The key is worked out anew from the task, so its form, type, room, group, recipient and
    // sender must not change while it is backed up; otherwise the wrong entry is searched and the
    // task stays behind.
    const std::string key = backupKey(*task);
    std::lock_guard guard(mutex_);
    const auto it = backup_.find(key);
    if (it == backup_.end()) return;
    auto& list = task->TaskType() == kFTTaskSend ? it->second.first : it->second.second;
    // Compares pointers, not ids, and removes every copy of this task object. The peer's entry
    // remains even when both of its lists are empty.
    list.erase(std::remove(list.begin(), list.end(), task), list.end());
}

// ---- lookup ----------------------------------------------------------------------------------

std::shared_ptr<CEIMFTTask> FileTransferCenter::findBackedUp(const std::function<bool(const CEIMFTTask&)>& match) const
{
    // The predicate runs with mutex_ held, so it may only read the task and must not call back
    // into the centre.
    std::lock_guard guard(mutex_);
    for (const auto& [key, entry] : backup_) {
        // Within one peer the sends are searched before the receives, and the first match wins.
        for (const auto* list : {&entry.first, &entry.second}) {
            for (const auto& task : *list) {
                if (match(*task)) return task;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<CEIMFTTask> FileTransferCenter::queryFTTask(const std::string& taskId)
{
    return findBackedUp([&](const CEIMFTTask& t) { return t.TaskID() == taskId; });
}

std::shared_ptr<CEIMFTTask> FileTransferCenter::taskWithSid(const std::string& sid)
{
    // Ask only with a non-empty id: an upload has no session id until it is granted, so an empty
    // one could match any such upload.
    return findBackedUp([&](const CEIMFTTask& t) { return t.SID() == sid; });
}

// The lookup for replies that end or advance a task. Null tells the caller to stop; the second
// argument only names the reply in the log.
std::shared_ptr<CEIMFTTask> FileTransferCenter::liveTask(const std::string& taskId, const char* what)
{
    auto task = queryFTTask(taskId);
    if (!task) ns::logInfo("file transfer {}: {} for a task no longer in transfer, dropped", taskId, what);
    return task;
}

bool FileTransferCenter::checkFTTaskRunning(const std::string& taskId)
{
    // The first queue that knows the id decides. Waiting, paused and suspended units count as not
    // running, and so does an id that no queue knows. The casts give the list one common element
    // type.
    for (const auto& queue : {std::static_pointer_cast<QTaskQueue>(aiUploadQueue_),
                              std::static_pointer_cast<QTaskQueue>(aiDownloadQueue()),
                              std::static_pointer_cast<QTaskQueue>(fileQueue_)}) {
        if (auto unit = queue->queryQTask(taskId)) return unit->status() == kQTaskRunning;
    }
    return false;
}

// ---- control ---------------------------------------------------------------------------------

void FileTransferCenter::pauseFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    // Only the unit is paused. The task stays backed up, so a report that was already on its way
    // still finds it.
    if (auto queue = extraTaskQueueWithFileTypetaskType(task->FileType(), task->TaskType())) {
        queue->pauseTask(task->TaskID());
    }
}

void FileTransferCenter::resumeFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    if (auto queue = extraTaskQueueWithFileTypetaskType(task->FileType(), task->TaskType())) {
        queue->resumeTask(task->TaskID());
    }
}

// Stops the task's timer before its unit is cancelled. This method does not itself touch the
// backup or the engine; removeFFTask does that part.
void FileTransferCenter::cancelFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    cancelTimer(*task);
    if (auto queue = extraTaskQueueWithFileTypetaskType(task->FileType(), task->TaskType())) {
        queue->cancelTask(task->TaskID());
    }
}

// The counterpart of queueing and backing up. The backup is cleared even for file types without a
// queue, because uploadFile and downloadFile back those up as well.
void FileTransferCenter::finishTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    if (auto queue = extraTaskQueueWithFileTypetaskType(task->FileType(), task->TaskType())) {
        queue->finishTask(task->TaskID());
    }
    removeFFTaskFromBackup(task);
}

void FileTransferCenter::removeFFTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    // Done before the engine is told, so that anything the engine reports about the cancelled
    // transfer finds no task and is not passed on as a result. The queue is not touched here.
    removeFFTaskFromBackup(task);
    if (engine_) engine_->cancelTransferTask(task->TaskID());
}

// The argument is a key as backupKey builds it: a room id, a group id or a sender's JID. Sends to
// the same peer are left alone.
void FileTransferCenter::cancelReceiveFTTaskWithJRID(const std::string& jrid)
{
    // The list is copied under the lock and walked without it, since cancelling a unit may come
    // back into the centre and change the very list being read.
    std::vector<std::shared_ptr<CEIMFTTask>> receiving;
    {
        std::lock_guard guard(mutex_);
        const auto it = backup_.find(jrid);
        if (it != backup_.end()) receiving = it->second.second;
    }
    for (const auto& task : receiving) cancelFTTask(task);
}

void FileTransferCenter::preemptExecute(const std::string& jrid) { fileQueue_->preemptExecute(jrid); }

// Drops everything without going through notifyFTTaskresult, so this method itself saves no status
// and reports no result. The backup is cleared last, so that a unit ending while its queue stops
// can still find its task.
void FileTransferCenter::cancelAllFTTask()
{
    fileQueue_->stopTaskQueue();
    aiUploadQueue_->stopTaskQueue();
    aiDownloadQueue()->stopTaskQueue();
    std::lock_guard guard(mutex_);
    backup_.clear();
}

// Undoes the suspension set by processNetDisconnect. Neither method changes the backup, so tasks
// caught by a lost connection are still known when the login succeeds again.
void FileTransferCenter::processSuccessLoginEIMServer()
{
    fileQueue_->resumeTaskQueue();
    aiUploadQueue_->resumeTaskQueue();
    aiDownloadQueue()->resumeTaskQueue();
}

void FileTransferCenter::processNetDisconnect()
{
    fileQueue_->suspendTaskQueue();
    aiUploadQueue_->suspendTaskQueue();
    aiDownloadQueue()->suspendTaskQueue();
}

namespace {

// Gives the task behind a unit of either kind that queueUnit makes, and null for a unit of another
// kind, which callers must expect.
std::shared_ptr<CEIMFTTask> taskOfUnit(const std::shared_ptr<QTask>& unit)
{
    if (auto file = std::dynamic_pointer_cast<FileFTTask>(unit)) return file->fttask();
    if (auto picture = std::dynamic_pointer_cast<AIFTTask>(unit)) return picture->fttask();
    return nullptr;
}

}  // namespace

std::vector<std::string> FileTransferCenter::removeOffStatusFTTask()
{
    std::vector<std::string> names;
    for (const auto& unit : fileQueue_->tasks()) {
        const auto task = taskOfUnit(unit);
        switch (unit->status()) {
        // A paused unit is cancelled here and left out of the returned names.
        case kQTaskPaused: fileQueue_->cancelTask(unit->taskid()); break;
        case kQTaskWaiting:
        case kQTaskRunning:
        case kQTaskSuspended:
            if (task) names.push_back(task->FileInfo()->FileName());
            break;
        default: break;
        }
    }
    return names;
}

// The set is compared with the ids of the units, which are task ids: a unit survives only if its
// own task id is in the set.
void FileTransferCenter::removeFTTaskWithoutRooms(const std::set<std::string>& keep)
{
    // The flag says whether the temporary files of that queue's tasks are deleted as well. It is
    // off for image and voice uploads.
    const std::pair<std::shared_ptr<QTaskQueue>, bool> queues[] = {
        {fileQueue_, true}, {aiUploadQueue_, false}, {aiDownloadQueue(), true}};
    for (const auto& [queue, deleteTemporary] : queues) {
        for (const auto& unit : queue->tasks()) {
            if (keep.count(unit->taskid()) != 0) continue;
            queue->cancelTask(unit->taskid());
            const auto task = taskOfUnit(unit);
            // The unit has been cancelled by now, so its temporary file is deleted only after that
            // order was given.
            if (!deleteTemporary || !task) continue;
            const std::string temporary = task->FileInfo()->TempFilePathName();
            // The path comes from the task, so a path outside the account's own folder is left
            // alone instead of being deleted.
            if (!temporary.empty() && fttaskpaths::isInsideAccountHome(temporary)) {
                std::error_code ec;
                // The overload with an error code does not throw when removal fails; a leftover
                // file does not stop the remaining units from being handled.
                std::filesystem::remove(temporary, ec);
            }
        }
    }
}

// ---- parked messages -------------------------------------------------------------------------

void FileTransferCenter::addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    if (!msg || !msg->FTTask()) return;
    std::lock_guard guard(mutex_);
    // One message is parked per task id; a later one for the same task replaces the earlier.
    errorMessageBox_[msg->FTTask()->TaskID()] = msg;
}

void FileTransferCenter::removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    if (!msg || !msg->FTTask()) return;
    std::lock_guard guard(mutex_);
    // Erases by task id, so whatever message is parked for that task goes, even if it is another
    // object than the one passed in.
    errorMessageBox_.erase(msg->FTTask()->TaskID());
}

void FileTransferCenter::checkAndResendUserMsg(const std::string& taskId)
{
    // The message is copied out under the lock, because IM must be called without it. It stays
    // parked after the resend, until removeErrorUserMessage or reset() drops it.
    std::shared_ptr<CEIMUserMsg> msg;
    {
        std::lock_guard guard(mutex_);
        const auto it = errorMessageBox_.find(taskId);
        if (it == errorMessageBox_.end()) return;
        msg = it->second;
    }
    // Both the class and the stored message type must agree before anything is sent again; a
    // message that fits neither pair is left as it is.
    if (auto single = std::dynamic_pointer_cast<CEIMSUCMsg>(msg); single && msg->MsgType() == kMsgTypeSUC) {
        (void)IM::sharedIM()->resendSucMsgForFTTask(single);
    } else if (auto room = std::dynamic_pointer_cast<CEIMMUCMsg>(msg); room && msg->MsgType() == kMsgTypeMUC) {
        (void)IM::sharedIM()->resendMucMsgForFTTask(room);
    }
}

// ---- ending tasks and reports ----------------------------------------------------------------

void FileTransferCenter::postGroupNotification(const char* name, const std::shared_ptr<CEIMFTTask>& task,
                                               std::optional<int> code)
{
    // The task's group from the group manager's list; a group no longer listed leaves the key out.
    std::shared_ptr<CEIMKVGroup> group;
    // The callback writes to a local variable by reference, so this relies on fetchGroupList
    // running it before it returns.
    GroupManager::defaultManager()->fetchGroupList(
        [&](CEIMList& groups) { group = groups.searchAs<CEIMKVGroup>(task->GroupID()); });
    ns::Dictionary info;
    if (group) info.set(kGMGroupInfoKey, ns::Value(std::static_pointer_cast<ns::Object>(group)));
    info.set(kGMGroupFTTaskKey, ns::Value(task));
    // Present only in result notifications; progress notifications come without a code, and the
    // log line below uses the same distinction.
    if (code) info.set(kGMGroupResultKey, ns::Value(static_cast<unsigned>(*code)));
    ns::logInfo("group {} ({}) file transfer {} ({}, {}): {}", task->GroupID(), group ? group->name() : std::string(),
                task->TaskType() == kFTTaskSend ? "upload" : "download", task->TaskID(), task->FileInfo()->FileName(),
                code ? "ended with " + std::to_string(*code) : "progress " + std::to_string(task->TransOffset()));
    ns::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, ns::Value(std::move(info)));
}

// The common end of a task: save the status, leave queue and backup, then report. Code 0 means
// finished. An engine report of a closed server arrives here as 2, so the task is stored as failed
// and the listener receives 2.
void FileTransferCenter::notifyFTTaskresult(const std::shared_ptr<CEIMFTTask>& task, int code)
{
    if (!task) return;
    task->setStatus(code == 0 ? kFTStatusFinished : kFTStatusFailed);
    CoreData::sharedCoreData()->updateStatusForFTTask(task);
    // Out of its queue and the backup before anyone hears the result: a send started again
    // from the result (a retry) must not lose its new entry to this one's removal.
    finishTask(task);
    // Group forms never reach the delegate; for the others a missing delegate means that the
    // result is only stored.
    if (transferCenterIsGroupForm(task->FormType())) {
        postGroupNotification(kGMGroupFileTransferResultNotification, task, code);
    } else if (auto* delegate = delegate_.load()) {
        delegate->ftcenterresultForFTTaskresultCode(*this, task, code);
    }
}

void FileTransferCenter::reportProgress(const std::shared_ptr<CEIMFTTask>& task)
{
    if (transferCenterIsGroupForm(task->FormType())) {
        postGroupNotification(kGMGroupFileTransferProcessNotification, task, std::nullopt);
    } else if (auto* delegate = delegate_.load()) {
        delegate->ftcenterprogressForFTTask(*this, task);
    }
}

// Tells the sender of a file how it went on this side: the centre sends 0 after a completed
// download and 1 for a refused offer. The result is cut to one byte, so values must stay within 0
// to 255.
void FileTransferCenter::sendReceiveResultsenderUIDresult(const std::string& sid, const std::string& senderUid,
                                                          int result)
{
    auto command = std::make_shared<NetCmd_NotifySender>();
    command->setsid(sid);
    command->setsenderUID(senderUid);
    command->setresult(static_cast<std::uint8_t>(result));
    // A negative return means the command was not accepted. It is logged and not tried again, and
    // the state of the task does not depend on it.
    if (NetCenter::sharedNetCenter()->excuteCmd(command) < 0) {
        // The session id is half of the file server's login: only whether there is one is logged.
        ns::logWarning("file transfer: the sender of an offer (session id {}) could not be told the outcome",
                       sid.empty() ? "absent" : "present");
    }
}

// ---- the IM server's answers -----------------------------------------------------------------

void FileTransferCenter::connectOrFail(const std::shared_ptr<CEIMFTTask>& task,
                                       const std::shared_ptr<FT_FileServerInfo>& server)
{
    if (!engine_) return;
    // -1: the engine could not even try (no socket, no address) and reports nothing.
    if (engine_->connectFileServerWithSock5Verification(server) == -1 && queryFTTask(task->TaskID())) {
        // The second lookup is there because the task may have been ended and removed while the
        // engine was trying; it then must not get another result.
        notifyFTTaskresult(task, 1);
    }
}

// Serves the first request and a resumed one. They differ in the argument that carries the task
// id, and a resumed upload keeps its file type and session id. An accepted grant leads to an HTTP
// upload or to a file-server connection.
void FileTransferCenter::handleUploadGrant(const ns::Notification& notification, bool resumed)
{
    const auto data = transferCenterDataOf(notification);
    if (!data) return;
    std::string taskId;
    std::shared_ptr<EIM_FT_SendFile> request;
    if (resumed) {
        if (auto arg = std::dynamic_pointer_cast<EIM_ReSendFileArg>(data->in_pParam())) taskId = arg->taskid();
    } else {
        request = std::dynamic_pointer_cast<EIM_FT_SendFile>(data->in_pParam());
        if (request) taskId = request->taskID();
    }
    if (data->out_status() != 0 || data->out_errorcode() != 0) {
        // The four known errors reach the listener as they are: status 1 with error 510 ends the
        // task with 510, not with the general 1.
        const int code = failureCode(data->out_status(), data->out_errorcode());
        if (!resumed && data->out_status() == 1) {
            ns::logWarning("file transfer {}: upload refused, error {} {}", taskId, data->out_errorcode(),
                           errorName(data->out_errorcode()));
        }
        if (auto task = liveTask(taskId, "an upload refusal")) notifyFTTaskresult(task, code);
        return;
    }
    const auto grant = std::dynamic_pointer_cast<EIM_FT_HttpUpLoad_Result>(data->out_pParam());
    auto task = liveTask(taskId, "an upload grant");
    if (!grant || !task || !engine_) return;
    auto info = std::make_shared<FT_UploadTaskInfo>();
    info->setretryTimes(2);
    info->settaskID(taskId);
    info->settaskInfo(task);
    const bool tcp = grant->connectType() == kGrantTcp;
    // The grant says how the bytes travel.
    info->setconnectMode(tcp ? kFTConnectTcp : kFTConnectHttp);
    if (!resumed) {
        // The request is not null here: without it the id would be empty and no task would have
        // been found. This relies on backed-up tasks always having an id.
        task->setFileType(request->sendType());
        // Stored at once, because a later resend is told apart from a first send by its session
        // id.
        task->setSID(tcp ? grant->tcpSendResult()->sid() : grant->httpSendResult()->sid());
        CoreData::sharedCoreData()->updateSidForFTTask(task);
    }
    if (!tcp && grant->connectType() != 0 && grant->connectType() != 1) return;
    if (!tcp) {
        const auto http = grant->httpSendResult();
        // Checked before the upload task is created, so a refused address never reaches the
        // engine.
        if (!fttaskpaths::isWebAddress(http->httpURL())) {
            ns::logWarning("file transfer {}: upload address refused", taskId);
            notifyFTTaskresult(task, 1);
            return;
        }
        info->setuploadHttpURL(http->httpURL());
        info->setuploadHttpChallenge(http->httpChallenge());
        info->setrangeEnabled(http->ranged() != 0);
        // Sets the progress to the offset named in the grant, so that a continued upload does not
        // count from zero again.
        task->setTransOffset(http->offset());
        // The engine must know the upload before the calls below refer to it by its task id.
        engine_->createUploadTask(info);
        // On a first send the server may already hold the file. No bytes are sent then; a made-up
        // success goes through transferResult, so the task ends with the same steps as a real
        // upload, including the message for a voice file.
        if (!resumed && http->status() == kHttpGrantHeld) {
            auto done = std::make_shared<FT_TransferResult>();
            done->settaskID(taskId);
            done->setcode(kFTResultDone);
            transferResult(done);
        } else {
            engine_->uploadFileHttpuploadHttpChallengeuploadHttpURL(taskId, http->httpChallenge(), http->httpURL());
        }
        return;
    }
    engine_->createUploadTask(info);
    const auto& tcpGrant = *grant->tcpSendResult();
    auto server = fileServerOf(taskId, tcpGrant);
    server->setsendTime(tcpGrant.sendTime());
    // The engine answers in fileTransferconnectFileServerResult, which asks the IM server for
    // activation. The upload itself starts only in process_SendFileActive_Notification, when that
    // request is answered.
    connectOrFail(task, server);
}

// Shared start of the answers that name their task by a string record. Null means there is nothing
// left to do: either the task is no longer backed up, or the answer was a failure and its result
// has been reported here.
std::shared_ptr<CEIMFTTask> FileTransferCenter::answeredTask(const std::shared_ptr<NetCenterData>& data,
                                                             bool hasResult, const char* what)
{
    if (!data) return nullptr;
    auto task = liveTask(transferCenterTaskIdOf(data->in_pParam()), what);
    if (!task) return nullptr;
    if (data->out_status() != 0 || data->out_errorcode() != 0 || !hasResult) {
        // Keeps only status 2 apart. Error 405 with status 1 ends the task with 1 here, whereas
        // handleUploadGrant would report 405. An answer without its result record is a failure
        // even when both codes are 0.
        notifyFTTaskresult(task, data->out_status() == 2 ? 2 : 1);
        return nullptr;
    }
    return task;
}

void FileTransferCenter::process_SendFile_Notification(const ns::Notification& n) { handleUploadGrant(n, false); }
void FileTransferCenter::process_ReSendFile_Notification(const ns::Notification& n) { handleUploadGrant(n, true); }

void FileTransferCenter::process_SendFileActive_Notification(const ns::Notification& notification)
{
    const auto data = transferCenterDataOf(notification);
    const auto answer = data ? std::dynamic_pointer_cast<EIM_FT_SendFileActive_Result>(data->out_pParam()) : nullptr;
    auto task = answeredTask(data, answer != nullptr, "an upload activation");
    if (!task) return;
    const std::string taskId = task->TaskID();
    task->setTransOffset(answer->offset());
    CoreData::sharedCoreData()->updateSidForFTTask(task);
    // The server names the offset to continue from. With a file of 5000 bytes, offset 5000 means
    // nothing is left and the task ends as done; offset 2000 makes the engine send on from there.
    if (task->FileInfo()->FileSize() == answer->offset()) {
        auto done = std::make_shared<FT_TransferResult>();
        done->settaskID(taskId);
        done->setcode(kFTResultDone);
        transferResult(done);
    } else if (engine_) {
        engine_->uploadFileTcplenoffset(taskId, answer->length(), answer->offset());
    }
}

void FileTransferCenter::process_SendFileRecvStatus_Notification(const ns::Notification& notification)
{
    if (const auto data = transferCenterDataOf(notification)) {
        ns::logDebug("file transfer: receiver status {} {}", data->out_status(), data->out_errorcode());
    }
}

void FileTransferCenter::process_PollFile_Notification(const ns::Notification& notification)
{
    if (const auto data = transferCenterDataOf(notification)) {
        ns::logDebug("file transfer: poll answered {} {}", data->out_status(), data->out_errorcode());
    }
}

// Nothing has to be started here: fileTransferconnectFileServerResult already set the engine to
// receive before it asked for activation.
void FileTransferCenter::process_RecvFileActive_Notification(const ns::Notification& notification)
{
    if (const auto data = transferCenterDataOf(notification)) {
        ns::logDebug("file transfer: download activation answered {} {}", data->out_status(), data->out_errorcode());
    }
}

void FileTransferCenter::process_RecvFile_Notification(const ns::Notification& notification)
{
    const auto data = transferCenterDataOf(notification);
    const auto grant = data ? std::dynamic_pointer_cast<EIM_FT_RequestRecv_Result>(data->out_pParam()) : nullptr;
    auto task = answeredTask(data, grant != nullptr, "a download answer");
    if (!task) return;
    const std::string taskId = task->TaskID();
    // A unit paused or suspended while its request was under way must not start downloading now.
    // The grant is dropped without failing the task, which stays backed up.
    if (!checkFTTaskRunning(taskId)) {
        ns::logInfo("file transfer {}: download grant for a unit no longer running, dropped", taskId);
        return;
    }
    if (!engine_) return;
    if (grant->connectType() == kGrantTcp) {
        connectOrFail(task, fileServerOf(taskId, *grant->tcpRecvResult()));
    } else if (grant->connectType() == 0 || grant->connectType() == 1) {
        const std::string url = grant->httpRecvResult()->url();
        if (!fttaskpaths::isWebAddress(url)) {
            ns::logWarning("file transfer {}: download address refused", taskId);
            notifyFTTaskresult(task, 1);
            return;
        }
        engine_->downloadFileHttpurlresumeEnable(taskId, url, true);
    }
}

// The single way an offer is turned down, used for emoticons, for rooms that were left and when no
// folder can be found. No task exists at that point, so only the sender is told.
void FileTransferCenter::refuseOffer(const EIM_FT_NewRecvFileInfo& offer)
{
    sendReceiveResultsenderUIDresult(offer.sid(), uidOf(offer.senderJID()), 1);
}

void FileTransferCenter::process_RecvFileComing_Notification(const ns::Notification& notification)
{
    const auto data = transferCenterDataOf(notification);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0) return;
    const auto offer = std::dynamic_pointer_cast<EIM_FT_NewRecvFileInfo>(data->out_pParam());
    if (!offer) return;
    // Kinds other than images and emoticons are ignored without an answer to the sender, while
    // emoticons are answered with a refusal further down.
    if (offer->sendType() != kFTSendImage && offer->sendType() != kFTSendEmoticon) return;
    auto core = CoreData::sharedCoreData();
    // A quick test for an offer that is already stored. It runs without the lock, so
    // createOfferedTask repeats it under the lock.
    if (core->queryFTTaskExitsWithSid(offer->sid())) return;
    if (offer->sendType() == kFTSendEmoticon) {
        refuseOffer(*offer);
        return;
    }
    if (offer->formType() == kFTFormMuc) {
        const auto room = core->fetchMUCRoomcheckDB(offer->roomID(), true);
        // A room that cannot be found is not a reason to refuse; only one known to have been left
        // is.
        if (room && room->Status() == kRoomLeft) {
            refuseOffer(*offer);
            return;
        }
    }
    createOfferedTask(offer);
}

// Turns an accepted offer into a stored image task and a chat message that shows it. The lock
// covers only naming and storing; refusing, downloading and messaging follow after it is released.
void FileTransferCenter::createOfferedTask(const std::shared_ptr<EIM_FT_NewRecvFileInfo>& offer)
{
    auto core = CoreData::sharedCoreData();
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setImgID(offer->imageID());
    task->setTaskID(KArith::StringWithGUID());
    bool refused = false;
    bool duplicate = false;
    // One offer at a time names and stores its file, so that two offers of the same name from
    // one sender get different names, and one offer pushed twice becomes one task.
    const auto lockHolder = engine_ ? std::static_pointer_cast<ns::Object>(engine_) : shared_from_this();
    ns::synchronized(*lockHolder, [&] {
        // Two handlers may both have passed the earlier test with the same offer. Under the lock
        // the second one finds the record of the first and stops.
        if (core->queryFTTaskExitsWithSid(offer->sid())) {
            duplicate = true;
            return;
        }
        const auto path = extraNormalFilePath(*offer);
        if (!path) {
            refused = true;
            return;
        }
        task->setTaskType(kFTTaskReceive);
        task->setSID(offer->sid());
        task->setFormType(offer->formType());
        task->setRoomID(offer->roomID());
        task->setSendTime(offer->sendTime());
        task->setFileType(offer->sendType());
        const auto file = task->FileInfo();
        const auto offered = offer->fileInfo();
        // Taken from the chosen path and not from the offer, so the record holds the cleaned and
        // possibly numbered name that the next offer is compared with.
        file->setFileName(std::filesystem::path(*path).filename().string());
        file->setFilePathName(*path);
        file->setTempFilePathName(*path + ".tmp");
        file->setFileSize(offered->size());
        file->setFileHash(offered->hash());
        file->setFileModifyTime(offered->modifyTime());
        file->setFileDesc(offered->desc());
        task->setSenderJID(offer->senderJID());
        task->setSenderName(offer->senderName());
        // The record must be written before the lock is released, because the search for a free
        // name looks at stored records.
        core->createFTTask(task);
    });
    // Neither answered nor refused: the handler that stored the offer first takes care of it.
    if (duplicate) return;
    if (refused) {
        ns::logWarning("file transfer: an offer (session id {}) refused, no folder for its sender",
                       offer->sid().empty() ? "absent" : "present");
        refuseOffer(*offer);
        return;
    }
    // Only an image for the conversation now open is fetched at once. Any other is stored as
    // waiting, until something calls downloadFile for it.
    const bool onScreen = (offer->formType() == kFTFormChat && core->isCurrentSUCView(offer->senderJID())) ||
                          (offer->formType() == kFTFormMuc && core->isCurrentMUCView(offer->roomID()));
    if (onScreen) {
        downloadFile(task);
    } else {
        task->setStatus(kFTStatusWaiting);
        core->updateStatusForFTTask(task);
    }
    const auto sender = core->contactnamecreateNewIfNotExist(offer->senderJID(), offer->senderName(), false);
    if (offer->formType() == kFTFormMan || offer->formType() == kFTFormChat) {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setFromUID(uidOf(offer->senderJID()));
        msg->setFromJID(offer->senderJID());
        msg->setFromName(offer->senderName());
        msg->setFace(kFaceImage);
        // The message text is just the task id, which ties the message to its transfer.
        msg->setMsg(task->TaskID());
        msg->setStamp(KArith::localCurrentData());
        msg->setFTTask(task);
        msg->setSenderContact(sender);
        IM::sharedIM()->receivedExSUCMsg(msg);
    } else if (offer->formType() == kFTFormMuc) {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setRoomID(offer->roomID());
        msg->setFromJID(offer->senderJID());
        msg->setFromName(offer->senderName());
        msg->setFromUID(uidOf(offer->senderJID()));
        // A room message takes the time of sending, converted from UTC, and gets no stamp here if
        // the offer has none. The single-chat message above is stamped with the current local time
        // instead.
        if (offer->sendTime()) msg->setStamp(KArith::UTCToLocalData(*offer->sendTime()));
        msg->setIsMe(false);
        msg->setFace(kFaceImage);
        msg->setMsg(task->TaskID());
        msg->setFTTask(task);
        msg->setSenderContact(sender);
        IM::sharedIM()->receivedExMUCMsg(msg);
    }
}

// Chooses a cleaned name that is not yet recorded for this room or sender. Call it under the lock
// of createOfferedTask: the name is not reserved until the record is stored.
std::optional<std::string> FileTransferCenter::extraNormalFilePath(const EIM_FT_NewRecvFileInfo& info)
{
    constexpr int kMaxNumber = 10000;
    auto core = CoreData::sharedCoreData();
    const std::string base = fttaskpaths::safeFileName(info.fileInfo()->name());
    const bool room = !info.roomID().empty();
    // Exactly one of the two filters is set: the room when the offer names one, otherwise the
    // sender. The same name may therefore occur in different conversations.
    const std::optional<std::string> sender = room ? std::nullopt : std::optional<std::string>(info.senderJID());
    const std::optional<std::string> roomId = room ? std::optional<std::string>(info.roomID()) : std::nullopt;
    std::string name = base;
    // Numbers are always added to the original name, so they do not pile up. If the plain name and
    // number 1 are taken, n=1 gives number 1, n=2 gives number 2, and the test at n=3 finds it
    // free. The bound ends the search after 9999 lookups.
    for (int n = 1; n < kMaxNumber && core->isFileExistInDatabasesenderJIDroomid(name, sender, roomId); ++n) {
        name = fttaskpaths::numberedFileName(base, n);
    }
    const std::string folder = fttaskpaths::offerFolder(info.sendType(), room ? info.roomID() : info.senderJID());
    // Without a folder there is no path; the caller then refuses the offer.
    if (folder.empty()) return std::nullopt;
    return (std::filesystem::path(folder) / name).string();
}

// Saves a download when the same content is already on this machine. True means the content is at
// the task's path, whether just copied or there before; false means it still has to be fetched.
bool FileTransferCenter::searchLocalSameFileAndDoCopy(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return false;
    const auto file = task->FileInfo();
    if (file->FileHash().empty() || file->FilePathName().empty()) return false;
    bool itself = false;
    for (const auto& candidate : CoreData::sharedCoreData()->searchLocalFFTaskWithFileHashfileSize(
             file->FileHash(), file->FileSize())) {
        const std::string source = candidate->FileInfo()->FilePathName();
        std::error_code ec;
        if (source.empty() || !std::filesystem::is_regular_file(source, ec)) continue;
        // The record only says what the file once was, so the content on disk is hashed again
        // before it is used as a source.
        if (KArith::FileMD5(source) != file->FileHash()) continue;
        // Catches the task's own record and other records that point to the same file, which must
        // not be copied onto itself. If the target does not exist yet, equivalent() returns false
        // and the copy goes ahead.
        if (candidate->TaskID() == task->TaskID() || std::filesystem::equivalent(source, file->FilePathName(), ec)) {
            itself = true;
            continue;
        }
        std::filesystem::copy_file(source, file->FilePathName(), std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) {
            ns::logWarning("file transfer {}: copying {} to {} failed: {}", task->TaskID(), source,
                           file->FilePathName(), ec.message());
            // A failed copy ends the search; further candidates are not tried.
            return false;
        }
        return true;
    }
    return itself;
}

// ---- the engine's reports --------------------------------------------------------------------

void FileTransferCenter::fileTransferconnectFileServerResult(FileTransfer&,
                                                             const std::shared_ptr<FT_ConnectServer_Result>& result)
{
    if (!result) return;
    const std::string taskId = result->taskID();
    auto task = liveTask(taskId, "a file-server connection");
    if (!task) return;
    if (result->errorCode() != 0) {
        notifyFTTaskresult(task, 1);
        return;
    }
    // The unit may have been paused while the connection was being made. No activation is
    // requested then, and the task stays backed up.
    if (!checkFTTaskRunning(taskId)) return;
    auto center = NetCenter::sharedNetCenter();
    const auto groups = transferCenterIsGroupForm(task->FormType()) ? center->groupService() : nullptr;
    // Only commands sent through the net center can make this negative. Requests to the group
    // service leave it at 0, so they never fail the task at this point.
    int accepted = 0;
    if (result->taskType() == kFTEngineDownload) {
        // The engine is set to receive before activation is requested, so it is ready when the
        // server begins to send.
        if (engine_) engine_->downloadFileTcp(taskId);
        if (transferCenterIsGroupForm(task->FormType())) {
            if (groups) {
                groups->requestActiveDownloadFilesidhostidoffsetlengthgid(taskId, result->sid(), result->hostID(),
                                                                          task->TransOffset(), 0, task->GroupID());
            }
        } else {
            auto command = std::make_shared<NetCmd_RequestActiveFile>();
            command->settaskid(taskId);
            command->setsid(result->sid());
            command->sethostid(result->hostID());
            // Continues from the bytes already counted by transferProgress; a new download starts
            // at its initial offset.
            command->setoffset(task->TransOffset());
            command->setlength(0);
            accepted = center->excuteCmd(command);
        }
    } else if (transferCenterIsGroupForm(task->FormType())) {
        if (groups) {
            auto request = std::make_shared<GSGroupActiveUploadFileRequest>();
            request->settaskid(taskId);
            request->setsid(result->sid());
            request->sethostid(result->hostID());
            request->setgroupid(task->GroupID());
            groups->requestActiveUploadFile(request);
        }
    } else {
        auto command = std::make_shared<NetCmd_RequestSendActiveFile>();
        command->settaskid(taskId);
        command->setsid(result->sid());
        command->sethostid(result->hostID());
        accepted = center->excuteCmd(command);
    }
    // An activation the connection refused would leave the transfer waiting for ever.
    if (accepted < 0) notifyFTTaskresult(task, 1);
}

void FileTransferCenter::fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>& progress)
{
    transferProgress(progress);
}

void FileTransferCenter::transferProgress(const std::shared_ptr<FT_TransferProgress>& progress)
{
    if (!progress) return;
    auto task = queryFTTask(progress->taskID());
    // Dropped without a log line, unlike the replies that go through liveTask.
    if (!task) return;
    // More than a display value: a later TCP download activation asks the server to continue from
    // this offset.
    task->setTransOffset(progress->totalBytesTransfered());
    reportProgress(task);
}

void FileTransferCenter::fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>& result)
{
    transferResult(result);
}

// Takes the engine's reports and also the successes the centre makes itself when the server
// already holds the whole file.
void FileTransferCenter::transferResult(const std::shared_ptr<FT_TransferResult>& result)
{
    if (!result) return;
    auto task = liveTask(result->taskID(), "a transfer result");
    if (!task) return;
    const int code = mappedEngineCode(result->code());
    // The playing time is stored before the result is reported, so that whoever reacts to the
    // result finds it. It is limited to 0 to 600 seconds: -1 becomes 0 and 4000 becomes 600.
    if (code == 0 && task->TaskType() == kFTTaskReceive && task->FileType() == kFTFileVoice) {
        if (auto voice = std::dynamic_pointer_cast<CEIMFTTask_Voice>(task)) {
            const int seconds = MediaCodec::calculatePlayTime(task->FileInfo()->FilePathName());
            setTotalTimeAndUpdateDatabase(*voice, static_cast<std::int16_t>(std::clamp(seconds, 0, 600)));
        }
    }
    notifyFTTaskresult(task, code);
    // The sender hears only of a completed download; a failed one is reported on this side alone.
    if (code == 0 && task->TaskType() == kFTTaskReceive) {
        sendReceiveResultsenderUIDresult(task->SID(), uidOf(task->SenderJID()), 0);
    }
    // The voice message refers to the uploaded file by its task id, so it is sent only once the
    // upload has succeeded.
    if (code == 0 && task->TaskType() == kFTTaskSend && task->FileType() == kFTFileVoice) sendVoiceMessage(task);
}

void FileTransferCenter::fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>&) {}

// Announces an uploaded voice file in its conversation. Each branch builds the message of its own
// kind with the task id as text; forms other than these three send nothing. The outcome of sending
// does not change the upload, which has already ended.
void FileTransferCenter::sendVoiceMessage(const std::shared_ptr<CEIMFTTask>& task)
{
    auto center = NetCenter::sharedNetCenter();
    if (task->FormType() == kFTFormSingleChat) {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceVoice);
        msg->setMsg(task->TaskID());
        // In this sent single-chat message, FromJID holds the other party, the first recipient,
        // and not the user.
        msg->setFromJID(firstRecipient(*task));
        auto command = std::make_shared<NetCmd_SendSucMsg>();
        command->setsucmsg(msg);
        (void)center->excuteCmd(command);
    } else if (task->FormType() == kFTFormRoom) {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(kFaceVoice);
        msg->setMsg(task->TaskID());
        msg->setRoomID(task->RoomID());
        msg->setIsMe(true);
        auto command = std::make_shared<NetCmd_SendMucMsg>();
        command->setmucmsg(msg);
        (void)center->excuteCmd(command);
    } else if (task->FormType() == kFTFormGroupMsg) {
        if (auto groups = center->groupService()) {
            auto msg = std::make_shared<CEIMKVGroupMsg>();
            const auto me = CoreData::sharedCoreData()->curContact();
            msg->setMsgSubType(kMsgSubTypeSent);
            msg->setFace(kFaceVoice);
            msg->setMsg(task->TaskID());
            msg->setgroupID(task->GroupID());
            // Without a current contact the message still goes out, only without the sender's JID
            // and name.
            if (me) {
                msg->setFromJID(me->JID());
                msg->setFromName(me->Name());
            }
            // The text on the wire wraps the id, so task "T1" is sent as "/au:T1/", while the
            // message object holds the bare id.
            groups->sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj("/au:" + task->TaskID() + "/",
                                                                          msg->FromName(), true, "",
                                                                          task->GroupID(), msg);
        }
    }
}
