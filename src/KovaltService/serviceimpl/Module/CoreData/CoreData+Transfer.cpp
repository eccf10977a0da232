// The account data store's transfer-task and location records: a small front over the task
// and location tables for the transfer centre, the group manager and the messaging service,
// the end of a transfer reported on the message and recent row that carry it, and the clean-up
// of a deleted message's transfer.
//
// Threads: every operation runs on its caller's thread. Only the end of a transfer takes a lock
// (messageList's, while it walks the rows); the others are single database calls, serialised
// by the database's own queue. A failed statement is reported by the database front.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <filesystem>
#include <system_error>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The task status each transfer result code sets on the message's task; other codes leave it.
struct ResultToStatus {
    int result;
    std::int32_t taskStatus;
};
constexpr ResultToStatus kResultToStatus[] = {
    {2, kFTStatusPaused},
    {4, kFTStatusTransferring},
    {5, kFTStatusFailed},
    {6, kFTStatusFinished},
};

// The faces of the messages that carry a transfer task, named by the message's text: ordinary
// text (older messages), picture, voice clip, video and file.
bool carriesTask(std::int32_t face)
{
    return face == kFaceText || face == kFaceImage || face == kFaceVoice || face == kFaceVideo || face == kFaceFile;
}

// A task status this client never stores but older rows may hold; like a finished task, the
// sender of such a file is not told again.
constexpr std::int32_t kFTStatusLegacyEnded = 5;
// The refusal's result code, and the file kind the sender's client knows for each task kind.
constexpr std::uint8_t kRefusedResult = 1;
std::optional<std::uint8_t> senderFileType(std::int32_t fileType)
{
    switch (fileType) {
    case kFTFileOrdinary: return 0;
    case kFTFileCustomEmoticon:
    case kFTFileImage: return 1;
    case kFTFileVoice: return 2;
    case kFTFileVideo: return 3;
    default: return std::nullopt;
    }
}

// The task id a picture or voice-clip message carries: its text, or the id inside a marked
// form of a three-character opening, ":" and one closing character ("/xx:ID/", "[ft:ID]").
std::string transferTaskIdOf(const std::string& text)
{
    if (text.size() > 5 && text[3] == ':') return text.substr(4, text.size() - 5);
    return text;
}

// True when `path` names something inside `folder` (after resolving "..", links where they
// exist, and the folder itself excluded).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    const auto rel = target.lexically_relative(base);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The latest message of a single-chat or room row, or null.
std::shared_ptr<CEIMUserMsg> latestMessageOf(const CEIMRecentMsg& row)
{
    if (row.MsgType() == kMsgTypeSUC) {
        if (const auto suc = std::dynamic_pointer_cast<CEIMSUC>(row.MsgObj())) return suc->SUCMsg();
    } else if (row.MsgType() == kMsgTypeMUC) {
        if (const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row.MsgObj())) return muc->MUCMsg();
    }
    return nullptr;
}

std::optional<std::string> recordKey(std::int64_t recordId) { return std::to_string(recordId); }

}  // namespace

// ---- tasks ----

void CoreData::createFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    CMobileDB& database = db();
    if (!database.MU_FTTask_ExitsWithTaskID(task->TaskID())) (void)database.MU_FTTask_InsertData(task.get());
}

void CoreData::createFTTaskUserSid(const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    CMobileDB& database = db();
    if (!database.MU_FTTask_ExitsWithSid(task->SID())) (void)database.MU_FTTask_InsertData(task.get());
}

bool CoreData::isFileExistInDatabasesenderJIDroomid(const std::string& fileName,
                                                    const std::optional<std::string>& senderJid,
                                                    const std::optional<std::string>& roomId)
{
    return db().MU_FTTask_FileExitsWithFileNamewithSenderJIDwithRoomID(fileName, senderJid, roomId);
}

void CoreData::updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (task) (void)db().MU_FTTask_UpdateStatuswithTaskID(task->Status(), task->TaskID());
}

void CoreData::updateSidForFTTask(const std::shared_ptr<CEIMFTTask>& task)
{
    if (task) (void)db().MU_FTTask_UpdateSIDwithTaskID(task->SID(), task->TaskID());
}

bool CoreData::queryFTTaskExitsWithSid(const std::string& sid) { return db().MU_FTTask_ExitsWithSid(sid); }

std::vector<std::shared_ptr<CEIMFTTask>> CoreData::searchLocalFFTaskWithFileHashfileSize(const std::string& hash,
                                                                                         std::int32_t size)
{
    std::optional<std::string> companyId;
    if (const auto me = curContact()) {
        if (const auto company = me->Company().lock()) companyId = company->ObjID();
    }
    auto tasks = db().MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(size, hash, companyId);
    if (!tasks) return {};
    for (const auto& task : *tasks) {
        if (task && task->FileInfo()) task->FileInfo()->setFilePathName(extraFilePathName(*task).value_or(""));
    }
    return std::move(*tasks);
}

void CoreData::updateFTResultWithTaskIDstatus(const std::string& taskId, int status)
{
    std::optional<std::int32_t> taskStatus;
    for (const ResultToStatus& entry : kResultToStatus) {
        if (entry.result == status) taskStatus = entry.taskStatus;
    }
    CMobileDB& database = db();
    std::shared_ptr<CEIMRecentMsg> changed;
    // Only a conversation whose latest message carries the task is touched; the walk goes on
    // to the end, and the last row it changed is reported.
    enumerateMessageList([&](const std::shared_ptr<CEIMRecentMsg>& row, std::size_t, bool&) {
        const auto msg = latestMessageOf(*row);
        if (!msg || !carriesTask(msg->Face()) || msg->Msg() != taskId) return;
        if (const auto& task = msg->FTTask(); task && taskStatus) task->setStatus(*taskStatus);
        row->setStatus(msg->Status());
        if (row->MsgType() == kMsgTypeSUC)
            (void)database.MU_SUCMsg_UpdateStatusstatus(msg->RecordID(), msg->Status());
        else
            (void)database.MU_MUCMsg_UpdateStatusstatus(msg->RecordID(), msg->Status());
        (void)database.MU_RecentMsg_UpdateStatuswithRecordID(row->Status(), row->RecordID());
        changed = row;
    });
    if (!changed) return;
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, changed);
}

void CoreData::removeTransferOfDeletedMessage(const CEIMUserMsg& msg)
{
    if (msg.Face() != kFaceImage && msg.Face() != kFaceVoice) return;
    const std::string taskId = transferTaskIdOf(msg.Msg());
    CMobileDB& database = db();
    if (msg.MsgSubType() == kMsgSubTypeSent) {
        (void)database.MU_FTTask_DeleteWithTaskID(taskId);
        return;
    }
    if (msg.MsgSubType() != kMsgSubTypeReceived && msg.MsgSubType() != kMsgSubTypeOffline) return;
    const auto company = locCorp();
    const auto task = database.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(
        taskId, company ? std::optional<std::string>(company->ObjID()) : std::nullopt,
        msg.Face() == kFaceImage ? kFTFileImage : kFTFileVoice);
    if (!task) return;
    const std::string path = extraFilePathName(*task).value_or("");
    if (task->FileInfo()) {
        task->FileInfo()->setFilePathName(path);
        task->FileInfo()->setTempFilePathName(path + ".tmp");
    }
    if (task->Status() != kFTStatusFinished && task->Status() != kFTStatusLegacyEnded) {
        // The sender is told that the file is refused; the answer is not awaited.
        auto refusal = std::make_shared<NetCmd_NotifySender>();
        refusal->setsid(task->SID());
        refusal->setsenderUID(beforeAt(task->SenderJID()));
        refusal->setresult(kRefusedResult);
        if (const auto type = senderFileType(task->FileType())) refusal->setfileType(*type);
        (void)(netCenter_ ? netCenter_ : NetCenter::sharedNetCenter())->excuteCmd(refusal);
    }
    // Only a file inside the account's own folders is ever removed.
    const auto home = KSHomeDirectoryForJID(jid().value_or(""), false);
    if (liesInside(path, home)) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    } else if (!path.empty()) {
        ns::logWarning("received file of task {} lies outside the account's folders: not removed", taskId);
    }
    (void)database.MU_FTTask_DeleteWithTaskID(taskId);
}

// ---- locations ----

void CoreData::saveLocationbusinessTyperecordid(const std::shared_ptr<CEIMUserLocation>& location, int businessType,
                                                std::int64_t recordId)
{
    if (!location || location->locationType() == kNoLocation) return;
    const auto me = curContact();
    const auto company = me ? me->Company().lock() : nullptr;
    (void)db().MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        location.get(), me ? std::optional<std::string>(me->ObjID()) : std::nullopt,
        company ? std::optional<std::string>(company->ObjID()) : std::nullopt, businessType, recordKey(recordId));
}

std::shared_ptr<CEIMUserLocation> CoreData::queryLocationInDatabaserecordid(int businessType, std::int64_t recordId)
{
    return db().MU_UserLocation_QueryDatawithBusinessRecordID(businessType, recordKey(recordId));
}

void CoreData::updateLocationoldBusinessRecordidnewBusinessRecordid(int businessType, std::int64_t oldRecordId,
                                                                   std::int64_t newRecordId)
{
    (void)db().MU_UserLocation_UpdateBusinessRecordIDwithOldBusinessRecordIDwithBusinessType(
        recordKey(newRecordId), recordKey(oldRecordId), businessType);
}
