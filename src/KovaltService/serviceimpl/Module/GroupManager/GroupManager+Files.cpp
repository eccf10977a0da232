#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "FileTransfer/FileTransferTask.h"
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferPaths.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "PubArith/KArith.h"
#include "platform/foundation/SystemLog.h"

// The shared files of a group and the group files that travel through the transfer centre.
//
// A group's shared-file list lives on the device as the transfer tasks of the group with
// FormType 4, one per file, made from the group server's list answers. The manager feeds the
// transfer centre: it answers the group service's upload, activation and download answers by
// handing the engine the file server (TCP) or the address (HTTP) named in them.
//
// What comes from outside and how it is held:
// - A shared file's name becomes one safe file name inside the group's folder; a group id that
//   cannot stand as a folder name gets no folder, so no task is made for its files.
// - Transfer addresses are used only when they are http or https addresses; any other ends
//   the transfer as failed.
// - Every answer that cannot be carried out ends its task (1 failed, 2 timed out) rather than
//   leaving it in the queue for ever: a failed upload or activation, a download failure other
//   than a file the server does not hold yet, a download answer of an unknown connection kind.
//   A file the server does not hold yet waits suspended under the task's 30 s answer timer,
//   which ends it with 2 unless the server announces the file first.
//
// Threads: the answers run on the group answer lane (global-queue workers, one at a time);
// the pushes on the net center's road. The list lock is taken only for group lookups; the
// transfer centre, the engine and the database guard themselves.

namespace {

constexpr std::uint32_t kFormSharedFiles = kFTFormGroupShare;
// Answer records number file kinds from 1 ("normal" 1 ... "video" 5).
constexpr std::uint32_t kSharedKindEmoticon = 2;
constexpr std::uint32_t kSharedKindImage = 3;
constexpr std::uint32_t kSharedKindVoice = 4;
constexpr std::uint32_t kSharedKindVideo = 5;
// Connection kinds of the group service's answers: TCP, and the two HTTP kinds.
constexpr int kConnectTcp = 1;
constexpr int kConnectHttp = 2;
constexpr int kConnectHttps = 4;
// The manager's error codes that mean "the server does not hold the file yet".
constexpr int kErrorNotFound = 6;
constexpr int kErrorUploadNotComplete = 9;
// Pushed shared-file changes.
constexpr std::uint32_t kActionAdded = 1;
constexpr std::uint32_t kActionDeleted = 2;
constexpr int kUploadRetries = 2;
constexpr int kUploadComplete = 1;

// The folder of a shared file of `kind` (numbered from 1) and the FileType its task gets.
struct SharedKind {
    std::int32_t fileType;
    std::filesystem::path (*folder)(std::string_view jid, std::string_view groupId);
};

SharedKind sharedKindOf(std::uint32_t kind)
{
    switch (kind) {
    case kSharedKindEmoticon: return {kFTFileCustomEmoticon, KSUDefFacesGroupDirectory};
    case kSharedKindImage: return {kFTFileImage, KSImageGroupDirectory};
    case kSharedKindVoice: return {kFTFileVoice, KSAudioGroupDirectory};
    case kSharedKindVideo: return {kFTFileVideo, KSVideoGroupDirectory};
    default: return {kFTFileOrdinary, KSRecvFilesGroupDirectory};
    }
}

std::int32_t clampedSize(std::int64_t size) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX)); }

std::string groupFilesTextOf(const std::shared_ptr<ns::Object>& record)
{
    if (const auto text = std::dynamic_pointer_cast<EIM_StringRecord>(record)) return text->Text();
    return {};
}

// The user information of a list request that names a file to announce: a list holding the
// file's id as its first element.
std::shared_ptr<CEIMList> announceRequest(const std::string& fileId)
{
    auto list = std::make_shared<CEIMList>();
    (void)list->appendaKey(EIM_StringRecord::make(fileId), fileId);
    return list;
}

std::optional<std::string> announcedFileId(const std::shared_ptr<ns::Object>& inParam)
{
    const auto list = std::dynamic_pointer_cast<CEIMList>(inParam);
    if (!list || list->count() == 0) return std::nullopt;
    return groupFilesTextOf(list->getObjectByIndex(0));
}

// The result with which a failed answer ends its task: 2 when the request timed out, else 1.
int failureResult(const ns::Dictionary& resDict) { return GroupManager::statusFromResDict(resDict) == 2 ? 2 : 1; }

std::shared_ptr<FT_FileServerInfo> fileServer(const std::string& taskId, const std::string& host,
                                              const std::string& hostId, int port, int ranged, const std::string& sid)
{
    auto server = std::make_shared<FT_FileServerInfo>();
    server->settaskID(taskId);
    server->setfsHost(host);
    server->setfsHostID(hostId);
    server->setfsPort(port);
    server->setranged(ranged != 0);
    server->setsid(sid);
    return server;
}

// Connects the task's engine transfer to its file server; a connection the engine could not
// even try (it reports nothing then) ends the task as failed.
void connectOrFail(FileTransferCenter& center, FileTransfer& engine, const std::shared_ptr<CEIMFTTask>& task,
                   const std::shared_ptr<FT_FileServerInfo>& server)
{
    if (engine.connectFileServerWithSock5Verification(server) == -1 && center.queryFTTask(task->TaskID())) {
        center.notifyFTTaskresult(task, 1);
    }
}

// The engine made the download's transfer when the unit started, in the connect mode of the
// IM login; a group's file server may speak the other protocol, so the transfer is made again
// in the mode the answer names (keeping what the temporary file holds).
void ensureDownloadMode(FileTransfer& engine, const std::shared_ptr<CEIMFTTask>& task, int mode)
{
    const auto transfer = engine.taskWithID(task->TaskID());
    if (transfer && transfer->connectMode() == mode) return;
    auto request = std::make_shared<FT_DownloadTaskInfo>();
    if (transfer) {
        if (const auto previous = std::dynamic_pointer_cast<FT_DownloadTaskInfo>(transfer->taskInfo())) {
            request->settransOffset(previous->transOffset());
        }
    }
    request->settaskID(task->TaskID());
    request->settaskInfo(task);
    request->setconnectMode(mode);
    engine.createDownloadTask(request);
}

void reportFinished(FileTransferCenter& center, const std::string& taskId)
{
    auto done = std::make_shared<FT_TransferResult>();
    done->settaskID(taskId);
    done->setcode(kFTResultDone);
    center.transferResult(done);
}

// Hands an upload answer's file server (TCP) or address (HTTP) to the engine for the task's
// upload, or ends the task: finished when the server holds the whole file, failed for an
// address that is not http or https or an unknown connection kind.
void startUpload(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task,
                 const GSGroupUploadFileResponse& answer)
{
    const auto engine = center.fileTransfer();
    if (!engine) return;
    const std::string taskId = task->TaskID();
    const bool tcp = answer.connectType() == kConnectTcp;
    auto info = std::make_shared<FT_UploadTaskInfo>();
    info->setretryTimes(kUploadRetries);
    info->settaskID(taskId);
    info->settaskInfo(task);
    info->setconnectMode(tcp ? kFTConnectTcp : kFTConnectHttp);
    // The file server knows the upload by its session id (TCP) or its file id (HTTP, where a
    // restart names it in a fid element).
    task->setSID(tcp ? answer.sid() : answer.fid());
    CoreData::sharedCoreData()->updateSidForFTTask(task);
    if (tcp) {
        engine->createUploadTask(info);
        auto server = fileServer(taskId, answer.host(), answer.id_(), answer.port(), answer.ranged(), answer.sid());
        server->setsendTime(answer.stamp());
        connectOrFail(center, *engine, task, server);
        return;
    }
    if (answer.connectType() != kConnectHttp && answer.connectType() != kConnectHttps) {
        center.notifyFTTaskresult(task, 1);
        return;
    }
    if (answer.status() == kUploadComplete) {
        engine->createUploadTask(info);
        reportFinished(center, taskId);
        return;
    }
    if (!fttaskpaths::isWebAddress(answer.url())) {
        ns::logWarning("group file {}: upload address refused", taskId);
        center.notifyFTTaskresult(task, 1);
        return;
    }
    info->setuploadHttpURL(answer.url());
    info->setuploadHttpChallenge(answer.challenge());
    // The server's range offset is what it holds already: the upload goes on from there.
    task->setTransOffset(std::max(0, answer.offset()));
    engine->createUploadTask(info);
    engine->uploadFileHttpuploadHttpChallengeuploadHttpURL(taskId, answer.challenge(), answer.url());
}


}  // namespace

// ---- the list ----------------------------------------------------------------------------

void GroupManager::updateShareFileListForGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (!group) return;
    checkGroupEnvironmentWithAvailableunavailable(
        [&] {
            if (const auto service = GroupManager::groupService()) {
                service->sharedFileListWithGIDversionuserInfo(group->groupID(), group->fileVersion(), nullptr);
            }
        },
        [&](const KSError& error) {
            if (const auto receiver = delegate()) {
                receiver->groupManagerdidUpdateGroupWithUpdateshareFileListerror(this, false, nullptr, error);
            }
        });
}

std::shared_ptr<CEIMFTTask> GroupManager::taskWithSharedFilegid(const GSGroupSharedFile& file, const std::string& gid)
{
    const SharedKind kind = sharedKindOf(file.type());
    const std::string jid = fttaskpaths::userJid();
    // An unsafe group id (or no account) has no folder: no task for its files.
    const std::filesystem::path folder = jid.empty() ? std::filesystem::path() : kind.folder(jid, gid);
    if (folder.empty()) {
        // The file id is the file's session id at the file server: not logged.
        ns::logWarning("group {}: no folder for its shared files, no task", gid);
        return nullptr;
    }
    const std::string name = fttaskpaths::safeFileName(file.name());
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskID(KArith::StringWithGUID());
    task->setSID(file.fid());
    const auto info = task->FileInfo();
    info->setFileName(name);
    info->setFilePathName((folder / name).string());
    info->setTempFilePathName((folder / name).string() + ".tmp");
    info->setFileSize(clampedSize(file.size()));
    info->setFileHash(file.hash());
    info->setFileModifyTime(file.date());
    task->setSenderJID(file.senderJID());
    task->setSenderName(file.senderName());
    task->setTaskType(kFTTaskReceive);
    task->setStatus(kFTStatusWaiting);
    task->setFormType(static_cast<std::int16_t>(kFormSharedFiles));
    task->setGroupID(gid);
    task->setSendTime(file.stamp());
    task->setTransOffset(0);
    task->setFileType(kind.fileType);
    return task;
}

std::vector<std::shared_ptr<CEIMFTTask>> GroupManager::storedSharedFileTasks(const std::string& gid)
{
    std::vector<std::shared_ptr<CEIMFTTask>> tasks;
    const auto company = CoreData::sharedCoreData()->locCorp();
    const std::optional<std::string> companyId = company ? std::optional(company->ObjID()) : std::nullopt;
    if (!Database::sharedDatabase()->database().MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(
            kFormSharedFiles, companyId, gid, &tasks)) {
        ns::logWarning("group {}: shared-file tasks not read", gid);
    }
    const auto center = FileTransferCenter::sharedFTCenter();
    for (auto& task : tasks) {
        if (auto live = center->queryFTTask(task->TaskID())) task = live;
    }
    return tasks;
}

void GroupManager::processGroupNewListFile(const ns::Notification& notification)
{
    const auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0 || corpGroupStatus() == 2) return;
    const auto record = std::dynamic_pointer_cast<EIM_Group_ListFileAction>(data->out_pParam());
    if (!record) return;
    requestSharedFileList(record->gid(), announceRequest(record->sid()));
}

void GroupManager::processGroupDeleteListFile(const ns::Notification& notification)
{
    const auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0 || corpGroupStatus() == 2) return;
    const auto record = std::dynamic_pointer_cast<EIM_Group_ListFileAction>(data->out_pParam());
    if (!record) return;
    if (const auto group = searchGroupWithGroupID(record->gid())) updateShareFileListForGroup(group);
}

void GroupManager::requestSharedFileList(const std::string& gid, std::shared_ptr<ns::Object> userInfo)
{
    // A group that is not in the list has no server to ask.
    const auto group = searchGroupWithGroupID(gid);
    if (!group) return;
    if (const auto service = GroupManager::groupService()) {
        service->sharedFileListWithGIDversionuserInfo(gid, group->fileVersion(), std::move(userInfo));
    }
}

void GroupManager::processSharedFileListResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        const auto source = std::dynamic_pointer_cast<GSGroupSharedFileSource>(outParam);
        const int update = source ? source->update() : 0;
        const auto group = source ? searchGroupWithGroupID(source->gid()) : nullptr;
        if (!source || !group || update != 1 || source->version() == group->fileVersion()) {
            reportSharedFiles(update, nullptr, error);
            return;
        }
        group->setfileVersion(source->version());
        group->setfileLimit(source->limit());
        auto tasks = std::make_shared<CEIMList>();
        if (!error) {
            auto files = source->array();
            std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
                return a->stamp().value_or(ns::Date()) > b->stamp().value_or(ns::Date());
            });
            const auto announce = announcedFileId(inParam);
            const auto announced = applySharedFiles(group, files, *tasks, announce);
            // Every present task whose file the server no longer lists is gone.
            const auto center = FileTransferCenter::sharedFTCenter();
            for (const auto& present : storedSharedFileTasks(group->groupID())) {
                if (tasks->searchAs<CEIMFTTask>(present->TaskID())) continue;
                const bool listed = std::any_of(files.begin(), files.end(),
                                                [&](const auto& file) { return file->fid() == present->SID(); });
                if (listed) continue;
                center->cancelFTTask(present);
                if (!Database::sharedDatabase()->database().MU_FTTask_DeleteWithTaskID(present->TaskID())) {
                    ns::logWarning("group {}: shared-file task {} not deleted", group->groupID(), present->TaskID());
                }
            }
            if (announced) announceSharedFile(*announced->file, announced->task, group->groupID());
        }
        reportSharedFiles(update, tasks, error);
    });
}

std::optional<GroupManager::AnnouncedFile> GroupManager::applySharedFiles(const std::shared_ptr<CEIMKVGroup>& group,
                                                                         const GSGroupSharedFileList& files,
                                                                         CEIMList& tasks,
                                                                         const std::optional<std::string>& announce)
{
    std::optional<AnnouncedFile> announced;
    const auto core = CoreData::sharedCoreData();
    CMobileDB& db = Database::sharedDatabase()->database();
    std::map<std::string, std::shared_ptr<CEIMFTTask>> present;
    for (const auto& task : storedSharedFileTasks(group->groupID())) present.emplace(task->SID(), task);
    for (const auto& file : files) {
        if (!file) continue;
        // A file already on the device keeps its stored task (and its id, by which its
        // transfer is recorded); only a new file gets a new task.
        std::shared_ptr<CEIMFTTask> task;
        if (const auto held = present.find(file->fid()); held != present.end()) {
            task = held->second;
        } else {
            task = taskWithSharedFilegid(*file, group->groupID());
            if (!task) continue;
            core->createFTTaskUserSid(task);
            if (announce && file->fid() == *announce && !announced) announced = AnnouncedFile{file, task};
        }
        (void)tasks.appendaKey(task, task->TaskID());
        if (db.MU_KVGroup_InsertData(group) == 0) ns::logWarning("group {}: row not written", group->groupID());
    }
    return announced;
}

void GroupManager::announceSharedFile(const GSGroupSharedFile& file, const std::shared_ptr<CEIMFTTask>& task,
                                      const std::string& gid)
{
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setFromJID(file.senderJID());
    msg->setFromUID(beforeAt(file.senderJID()));
    msg->setFace(kFaceFile);
    msg->setFromName(file.senderName());
    msg->setStamp(file.stamp());
    msg->setMTime(KArith::localCurrentData());
    msg->setStatus(kMsgStatusRead);
    msg->setMsgType(kMsgTypeKVGroup);
    msg->setMsgSubType(kMsgSubTypeOffline);
    msg->setMsg(task->TaskID());
    msg->setgroupID(gid);
    msg->setFTTask(task);
    if (Database::sharedDatabase()->database().MU_KVGroupMsg_InsertData(msg) == 0) {
        ns::logWarning("group {}: message of a new shared file not stored", gid);
    }
    ns::Dictionary info;
    info.set(kGroupMessageKey, ns::Value(std::static_pointer_cast<ns::Object>(msg)));
    postGroupNotification(kNewGroupMessageNotification, std::move(info));
}

void GroupManager::reportSharedFiles(int update, const std::shared_ptr<CEIMList>& tasks, const Error& error)
{
    if (const auto receiver = delegate()) {
        receiver->groupManagerdidUpdateGroupWithUpdateshareFileListerror(this, update == 1, tasks, error);
    }
}

void GroupManager::processSharedFilesListResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>&,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        const auto source = std::dynamic_pointer_cast<GSGroupSharedFileSource>(outParam);
        const int update = source ? source->update() : 0;
        auto tasks = std::make_shared<CEIMList>();
        const auto group = source ? searchGroupWithGroupID(source->gid()) : nullptr;
        if (group && update == 1 && source->version() != group->fileVersion()) {
            group->setfileVersion(source->version());
            group->setfileLimit(source->limit());
            if (!error) (void)applySharedFiles(group, source->array(), *tasks, std::nullopt);
        }
        reportSharedFiles(update, tasks, error);
    });
}

// ---- group file transfers -------------------------------------------------------------------

void GroupManager::processUploddFileResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        const auto request = std::dynamic_pointer_cast<GSGroupUploadFile>(inParam);
        if (!request) return;
        const auto center = FileTransferCenter::sharedFTCenter();
        const auto task = center->queryFTTask(request->taskid());
        if (!task) {
            ns::logInfo("group file {}: upload answer for a task no longer running, dropped", request->taskid());
            return;
        }
        const auto answer = std::dynamic_pointer_cast<GSGroupUploadFileResponse>(outParam);
        if (error || !answer) {
            // A refused or unanswered upload has no file server to go to.
            center->notifyFTTaskresult(task, failureResult(resDict));
            return;
        }
        task->setFileType(static_cast<std::int32_t>(request->fileType()));
        startUpload(*center, task, *answer);
    });
}

void GroupManager::processReUploadFileResponse(const ns::Dictionary& resDict)
{
    // The restart names its upload only by the session or file id it was sent with, which the
    // answer repeats; a failed restart names nothing and leaves its task to the next login.
    const auto answer = std::dynamic_pointer_cast<GSGroupUploadFileResponse>(outParamFromResDict(resDict));
    if (statusFromResDict(resDict) != 0 || !answer) return;
    const auto center = FileTransferCenter::sharedFTCenter();
    const auto task = center->taskWithSid(answer->connectType() == kConnectTcp ? answer->sid() : answer->fid());
    if (!task || task->TaskType() != kFTTaskSend) return;
    startUpload(*center, task, *answer);
}

void GroupManager::processDownloadFileResponse(const ns::Dictionary& resDict)
{
    const std::string taskId = groupFilesTextOf(inParamFromResDict(resDict));
    const auto center = FileTransferCenter::sharedFTCenter();
    const auto task = center->queryFTTask(taskId);
    if (!task) {
        ns::logInfo("group file {}: download answer for a task no longer running, dropped", taskId);
        return;
    }
    const auto answer = std::dynamic_pointer_cast<GSGroupDownloadFile>(outParamFromResDict(resDict));
    if (statusFromResDict(resDict) != 0 || !answer) {
        const int code = extraErrorWithResponseDict(resDict).code;
        if (statusFromResDict(resDict) == 1 && (code == kErrorNotFound || code == kErrorUploadNotComplete)) {
            // The sender's upload has not finished: wait for the server's announcement, at most
            // the answer timer's 30 s.
            if (const auto queue = center->aiDownloadQueue()) {
                if (const auto unit = queue->queryQTask(taskId)) unit->suspend();
            }
            startTimer(*task);
            return;
        }
        center->notifyFTTaskresult(task, failureResult(resDict));
        return;
    }
    if (answer->size() != 0) {
        task->FileInfo()->setFileSize(clampedSize(answer->size()));
        task->FileInfo()->setFileHash(answer->hash());
        if (!Database::sharedDatabase()->database().MU_FTTask_UpdateData(task.get())) {
            ns::logWarning("group file {}: size not stored", taskId);
        }
    }
    if (!answer->hash().empty() && center->searchLocalSameFileAndDoCopy(task)) {
        task->setStatus(kFTStatusFinished);
        center->notifyFTTaskresult(task, 0);
        return;
    }
    const auto engine = center->fileTransfer();
    if (!engine) return;
    if (answer->connectType() == kConnectTcp) {
        ensureDownloadMode(*engine, task, kFTConnectTcp);
        connectOrFail(*center, *engine, task,
                      fileServer(taskId, answer->host(), answer->id_(), answer->port(), answer->ranged(), answer->sid()));
    } else if (answer->connectType() == kConnectHttp || answer->connectType() == kConnectHttps) {
        if (!fttaskpaths::isWebAddress(answer->url())) {
            ns::logWarning("group file {}: download address refused", taskId);
            center->notifyFTTaskresult(task, 1);
            return;
        }
        ensureDownloadMode(*engine, task, kFTConnectHttp);
        engine->downloadFileHttpurlresumeEnable(taskId, answer->url(), true);
    } else {
        ns::logWarning("group file {}: download answer of unknown connection kind {}", taskId, answer->connectType());
        center->notifyFTTaskresult(task, 1);
    }
}

void GroupManager::processActiveUploadFileResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        const auto request = std::dynamic_pointer_cast<GSGroupActiveUploadFileRequest>(inParam);
        if (!request) return;
        const auto center = FileTransferCenter::sharedFTCenter();
        const auto task = center->queryFTTask(request->taskid());
        if (!task) return;
        const auto answer = std::dynamic_pointer_cast<GSGroupActiveUploadFileResponse>(outParam);
        if (error || !answer) {
            center->notifyFTTaskresult(task, failureResult(resDict));
            return;
        }
        task->setTransOffset(clampedSize(answer->offset()));
        if (!answer->sid().empty()) task->setSID(answer->sid());
        CoreData::sharedCoreData()->updateSidForFTTask(task);
        if (answer->offset() == task->FileInfo()->FileSize()) {
            reportFinished(*center, request->taskid());
        } else if (const auto engine = center->fileTransfer()) {
            engine->uploadFileTcplenoffset(request->taskid(), answer->length(), answer->offset());
        }
    });
}

void GroupManager::processSharedFileInfoResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>&,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        const auto change = std::dynamic_pointer_cast<GSGroupSharedFileAction>(outParam);
        if (!change) return;
        const auto center = FileTransferCenter::sharedFTCenter();
        if (error) {
            if (change->imgID().empty()) return;
            if (const auto task = center->taskWithSid(change->imgID())) {
                center->notifyFTTaskresult(task, failureResult(resDict));
            }
            return;
        }
        if (change->action() == kActionAdded) {
            if (change->imgID().empty()) {
                requestSharedFileList(change->gid(), announceRequest(change->sid()));
                return;
            }
            // A message file whose upload finished: the download that waits for it goes on.
            const bool bySid = change->type() == kSharedKindEmoticon || change->type() == kSharedKindImage;
            const auto task = bySid ? center->taskWithSid(change->imgID()) : center->queryFTTask(change->imgID());
            if (!task) return;
            cancelTimer(*task);
            if (task->Status() == kFTStatusFailed) return;
            if (const auto queue = center->aiDownloadQueue()) {
                if (const auto unit = queue->queryQTask(task->TaskID())) unit->resume();
            }
        } else if (change->action() == kActionDeleted) {
            requestSharedFileList(change->gid(), nullptr);
        }
    });
}
