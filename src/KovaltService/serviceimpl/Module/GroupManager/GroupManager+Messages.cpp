// Group messages: sending one, turning a message of a group server into the shared message
// model (split by the content tokens of its text), fetching a group's history, the IM server's
// notices that group messages wait, and the ids of the offline notices, acknowledged once the
// group's history has arrived.
//
// Threads: sendGroupMessage runs on the caller's thread; the notices and the group-service
// answers run on global-queue workers, one at a time in the order delivered. The offline ids are read and changed
// only under groupOfflineMsgMidMutex_ (their acknowledgements are sent while it is held); the
// group flags (msgSyncFlag, filterOfflineMsgEnabled) are plain stores on the list's own
// groups, as every handler of the manager makes them.
//
// Outside input: a message text is split only by the token scanner below (no regular
// expression is built from it); a token's id is made of letters, digits, "-" and "_", so the
// file names made from it are single safe components, and a group id that is not one gets no
// folder, so its message files get no task. Message bodies are never logged.
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/EIMEvents.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "PubArith/KArith.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The content tokens of a message text, "/TAG:ID/", by the content kind they carry.
constexpr std::string_view kImageTag = "im";
constexpr std::string_view kVoiceTag = "au";
constexpr std::string_view kCustomFaceTag = "fu";

// History requests ask for this many messages over WiFi, else the smaller number.
constexpr unsigned kHistoryLimitWifi = 100;
constexpr unsigned kHistoryLimitOther = 20;
constexpr int kNetworkStatusWifi = 2;

std::string_view tagOfFace(int face)
{
    switch (face) {
    case kFaceCustomEmoticon: return kCustomFaceTag;
    case kFaceImage: return kImageTag;
    case kFaceVoice: return kVoiceTag;
    default: return {};
    }
}

bool isTokenIdCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameTag(std::string_view text, std::string_view tag, bool ignoreCase)
{
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (text[i] != tag[i] && (!ignoreCase || asciiLower(text[i]) != asciiLower(tag[i]))) return false;
    }
    return true;
}

// The length of the token "/TAG:ID/" that starts at `at`, or 0 when none starts there. The ID
// holds no "/", so the first "/" after it ends the token: the scan finds exactly the matches of
// the pattern "(/TAG:)[a-zA-Z0-9\-_]{0,}(/)", leftmost first and never overlapping.
std::size_t tokenAt(std::string_view text, std::size_t at, std::string_view tag, bool ignoreCase)
{
    if (text[at] != '/' || text.size() - at < tag.size() + 3) return 0;
    if (!sameTag(text.substr(at + 1), tag, ignoreCase) || text[at + 1 + tag.size()] != ':') return 0;
    std::size_t end = at + tag.size() + 2;
    while (end < text.size() && isTokenIdCharacter(text[end])) ++end;
    return end < text.size() && text[end] == '/' ? end + 1 - at : 0;
}

// Calls `found(at, length)` for each token of `tag`, from left to right.
template <class Found>
void forEachToken(std::string_view text, std::string_view tag, bool ignoreCase, Found&& found)
{
    if (tag.empty()) return;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = tokenAt(text, at, tag, ignoreCase);
        if (length == 0) {
            ++at;
            continue;
        }
        found(at, length);
        at += length;
    }
}

std::string withoutTokens(const std::string& text, std::string_view tag)
{
    std::string out;
    std::size_t copied = 0;
    forEachToken(text, tag, false, [&](std::size_t at, std::size_t length) {
        out.append(text, copied, at - copied);
        copied = at + length;
    });
    out.append(text, copied, std::string::npos);
    return out;
}

// The ids of a list joined with "," (the offline notice ids of a group, the groups of an
// offline notice); empty pieces are dropped.
std::vector<std::string> groupMessagesSplitIds(const std::string& joined)
{
    std::vector<std::string> ids;
    std::size_t from = 0;
    while (from <= joined.size()) {
        const std::size_t comma = std::min(joined.find(',', from), joined.size());
        if (comma > from) ids.push_back(joined.substr(from, comma - from));
        from = comma + 1;
    }
    return ids;
}

// The record of an engine notification that the net center reported as done; null for a
// failed or empty result.
template <class Record>
std::shared_ptr<Record> doneRecord(const ns::Notification& notification)
{
    const auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0) return nullptr;
    return std::dynamic_pointer_cast<Record>(data->out_pParam());
}


std::string currentUserJID()
{
    const auto me = CoreData::sharedCoreData()->curContact();
    return me ? me->JID() : std::string();
}

}  // namespace

// ---- sending ----

void GroupManager::sendGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message)
{
    if (!message) return;
    checkGroupEnvironmentWithAvailableunavailable([&] { sendCheckedGroupMessage(message); },
                                                  [&](const KSError& error) {
                                                      message->setmsgID("");
                                                      message->setStatus(kMsgStatusFailed);
                                                      (void)CoreData::sharedCoreData()->saveGroupMessage(message);
                                                      RecentMsgCenter::sharedRecentMsgCenter()->updateRecentMsgmsgTypestatus(
                                                          message->groupID(), kMsgTypeKVGroup, kMsgStatusFailed);
                                                      reportSentGroupMessage(message, error);
                                                  });
}

void GroupManager::sendCheckedGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message)
{
    const std::string groupId = message->groupID();
    message->setStatus(kMsgStatusSending);
    (void)CoreData::sharedCoreData()->saveGroupMessage(message);

    std::optional<std::string> text;
    switch (message->Face()) {
    case kFaceImage: text = fmt::format("/im:{}/", message->Msg()); break;
    case kFaceVoice: text = fmt::format("/au:{}/", message->Msg()); break;
    case kFaceVideo: text = fmt::format("/vi:{}/", message->Msg()); break;
    case kFaceLocation: text = std::string(); break;
    case kFaceText:
    case kFaceEmoticon:
    case kFaceCustomEmoticon: text = message->Msg(); break;
    default: break;  // no text for other kinds: nothing is sent for them
    }
    // A voice clip goes out through the transfer centre once its file is uploaded.
    if (text && message->Face() != kFaceVoice) {
        if (const auto service = NetCenter::sharedNetCenter()->groupService()) {
            service->sendMessagewithFromNamefacefonttoGroupWithGroupIDmsgObj(
                *text, message->FromName(), message->Face() != kFaceText, "", groupId, message);
        }
    }

    const auto task = message->FTTask();
    if (!task) return;
    task->setFormType(kFTFormGroupMsg);
    task->setGroupID(groupId);
    message->setMsg("/im:" + task->TaskID() + "/");
    const auto centre = FileTransferCenter::sharedFTCenter();
    // The answer may have failed the message already (on another thread).
    if (message->Status() == kMsgStatusFailed) centre->addErrorUserMessage(message);
    centre->uploadFile(task);
}

void GroupManager::processSendGroupMsgResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& answerError) {
        const auto message = std::dynamic_pointer_cast<CEIMKVGroupMsg>(inParam);
        if (!message) return;
        const auto echo = std::dynamic_pointer_cast<GSGroupMessage>(outParam);
        Error error = answerError;
        // A success without the server's echo names no message id: reported as the failure it is.
        if (!error && !echo) error = groupError(0);
        if (error) {
            message->setmsgID("");
            message->setStatus(kMsgStatusFailed);
        } else {
            message->setmsgID(echo->msgID());
            message->setStamp(echo->stamp());
            message->setStatus(kMsgStatusSent);
        }
        (void)sharedUserDB().MU_KVGroupMsg_UpdateStatusAndMidForMsg(message);

        const std::string groupId = message->groupID();
        std::shared_ptr<CEIMRecentMsg> row;
        if (const auto rows = CoreData::sharedCoreData()->messageList()) {
            row = ns::synchronized(*rows, [&]() -> std::shared_ptr<CEIMRecentMsg> {
                const auto found = rows->searchAs<CEIMRecentMsg>(groupId);
                return found && found->MsgType() == kMsgTypeKVGroup ? found : nullptr;
            });
        }
        if (row) {
            const auto latest = sharedUserDB().MU_KVGroupMsg_QueryLatestWithGroupID(groupId);
            row->setMsgObj(latest);
            // The row shows its newest message: without this its status would stay "sending".
            if (latest) row->setStatus(latest->Status());
            (void)sharedUserDB().MU_RecentMsg_UpdateStatuswithRecordID(row->Status(), row->RecordID());
            const auto centre = RecentMsgCenter::sharedRecentMsgCenter();
            if (RecentMsgCenterDelegate* target = centre->delegate())
                target->recentMsgCentermessageStatusChanged(*centre, row);
        }
        reportSentGroupMessage(message, error);
    });
}

void GroupManager::reportSentGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message, const Error& error)
{
    if (const auto target = delegate()) target->groupManagerdidFinishSendGroupMsgerror(this, message, error);
}

// ---- received messages ----

void GroupManager::processReceiveGroupMsg(const ns::Dictionary& resDict)
{
    const auto record = std::dynamic_pointer_cast<GSGroupMessage>(outParamFromResDict(resDict));
    if (!record) return;
    // An empty id names no stored message (failed sends are stored with one).
    if (!record->msgID().empty() && sharedUserDB().MU_KVGroupMsg_QueryMsgIsExistWithMsgID(record->msgID())) return;
    const auto group = searchGroupWithGroupID(record->gid());
    if (!group) {
        fetchGroupFromIMServer(record->gid(), kTriggerGSNewMsg);
        return;
    }
    // A live message of a group whose messages are not in step asks for the history instead.
    // History messages themselves are stored: they arrive before the history answer that
    // marks the group in step, and sending them back into a fetch would lose them and ask
    // again once for each of them.
    if (!group->msgSyncFlag() && !record->isHistroy()) {
        group->setfilterOfflineMsgEnabled(true);
        fetchHistroyMessagesForGroupignoreTimeMonitor(group, true);
        return;
    }
    const std::string original = record->text();
    const std::string text = record->face() ? extraNormalMessageInOriginalMsg(original) : original;
    if (!text.empty()) createGroupMessageWithMsggroupfacemessagepostNotification(record, group, kFaceEmoticon, text, true);
    if (record->face()) {
        for (const int face : {kFaceImage, kFaceVoice, kFaceCustomEmoticon})
            extraGroupMsggrouporiginalMsgwithSpecialFace(record, group, original, face);
    }
}

void GroupManager::createGroupMessageWithMsggroupfacemessagepostNotification(const std::shared_ptr<GSGroupMessage>& record,
                                                                             const std::shared_ptr<CEIMKVGroup>& group,
                                                                             int face, const std::string& message,
                                                                             bool /*postNotification*/)
{
    if (!record || !group) return;
    const auto store = CoreData::sharedCoreData();
    const std::string me = currentUserJID();
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setMsgType(kMsgTypeKVGroup);
    msg->setMsgSubType(!me.empty() && record->fromJID() == me ? kMsgSubTypeSent : kMsgSubTypeReceived);
    msg->setStatus(kMsgStatusUnread);
    msg->setgroupID(record->gid());
    msg->setFromJID(record->fromJID());
    msg->setFromName(record->fromName());
    msg->setStamp(record->stamp());
    msg->setmsgID(record->msgID());
    msg->setisHistroy(record->isHistroy());
    msg->setSenderContact(fetchContactWithJIDname(*group, record->fromJID(), record->fromName()));
    msg->setFace(face);
    msg->setMsg(message);

    // Messages fetched because a notice or a live message asked for them are new to the user.
    if (msg->isHistroy() && group->filterOfflineMsgEnabled()) msg->setisHistroy(false);
    if (msg->isHistroy() && msg->Status() == kMsgStatusUnread) msg->setStatus(kMsgStatusRead);

    if (face == kFaceCustomEmoticon || face == kFaceImage || face == kFaceVoice) attachDownloadTask(msg, *record);

    (void)store->saveGroupMessage(msg);
    ns::Dictionary info;
    info.set(kGroupMessageKey, ns::Value(std::static_pointer_cast<ns::Object>(msg)));
    ns::NotificationCenter::defaultCenter().postNotificationName(kNewGroupMessageNotification, nullptr,
                                                                 ns::Value(std::move(info)));
}

void GroupManager::attachDownloadTask(const std::shared_ptr<CEIMKVGroupMsg>& msg, const GSGroupMessage& record)
{
    const std::string id = msg->Msg();
    if (id.empty()) return;  // an empty token names no file
    const std::string me = currentUserJID();
    const std::string& groupId = msg->groupID();
    std::shared_ptr<CEIMFTTask> task;
    std::filesystem::path folder;
    std::string fileName;
    if (msg->Face() == kFaceVoice) {
        folder = KSAudioGroupDirectory(me, groupId);
        task = std::make_shared<CEIMFTTask_Voice>();
        task->setTaskID(id);
        fileName = id + ".amr";
    } else {
        folder = KSImageGroupDirectory(me, groupId);
        auto image = std::make_shared<CEIMFTTask_Image>();
        image->setImgID(id);
        image->setTaskID(KArith::StringWithGUID());
        fileName = image->TaskID() + ".jpg";
        task = image;
    }
    if (folder.empty()) {
        // A group id (or account) that is no safe folder name: the file is not fetched.
        ns::logWarning("[GroupManager] a group message file is not fetched: its group id is no folder name");
        return;
    }
    if (msg->Face() != kFaceVoice) msg->setMsg(task->TaskID());
    task->setTaskType(kFTTaskReceive);
    task->setSID(id);
    task->setFormType(kFTFormGroupMsg);
    task->setGroupID(groupId);
    task->setSenderJID(msg->FromJID());
    task->setSenderName(msg->FromName());
    task->FileInfo()->setFileName(fileName);
    task->FileInfo()->setFilePathName((folder / fileName).string());
    task->FileInfo()->setFileModifyTime(record.stamp());
    const auto store = CoreData::sharedCoreData();
    store->createFTTask(task);
    msg->setStatus(store->isCurrentGroupView(groupId) ? kMsgStatusRead : kMsgStatusUnread);
    store->updateStatusForFTTask(task);
    msg->setFTTask(task);
}

std::vector<std::string> GroupManager::extraExpandMessageInOriginalMessagewithTag(const std::string& text,
                                                                                  const std::string& tag)
{
    std::vector<std::string> tokens;
    forEachToken(text, tag, true, [&](std::size_t at, std::size_t length) { tokens.push_back(text.substr(at, length)); });
    return tokens;
}

void GroupManager::extraGroupMsggrouporiginalMsgwithSpecialFace(const std::shared_ptr<GSGroupMessage>& record,
                                                                const std::shared_ptr<CEIMKVGroup>& group,
                                                                const std::string& originalMsg, int face)
{
    const std::string_view tag = tagOfFace(face);
    if (tag.empty()) return;
    for (const std::string& token : extraExpandMessageInOriginalMessagewithTag(originalMsg, std::string(tag))) {
        // "/TAG:" before the id, "/" after it.
        const std::string id = token.substr(tag.size() + 2, token.size() - tag.size() - 3);
        createGroupMessageWithMsggroupfacemessagepostNotification(record, group, face, id, true);
    }
}

std::string GroupManager::extraNormalMessageInOriginalMsg(const std::string& text)
{
    return withoutTokens(withoutTokens(withoutTokens(text, kCustomFaceTag), kImageTag), kVoiceTag);
}

// ---- history ----

void GroupManager::fetchHistroyMessagesForGroupignoreTimeMonitor(const std::shared_ptr<CEIMKVGroup>& group, bool ignore)
{
    if (!group || status() == 2) return;
    if (!ignore && group->msgSyncFlag()) return;
    const std::string groupId = group->groupID();
    const std::string lastId = sharedUserDB().MU_KVGroupMsg_QueryLastMsgIDForGroupWithGID(groupId).value_or("");
    const auto login = CoreData::sharedCoreData()->loginModule();
    const unsigned limit = login && login->networkStatus() == kNetworkStatusWifi ? kHistoryLimitWifi : kHistoryLimitOther;
    if (const auto service = NetCenter::sharedNetCenter()->groupService())
        service->fetchHistroyMessageFromGroupWithGIDlastMessageIDnumberLimit(groupId, lastId, limit);
}

void GroupManager::processFetchHistroyMessage(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>&, const Error& error) {
        const auto groupId = std::dynamic_pointer_cast<EIM_StringRecord>(inParam);
        if (!groupId) return;
        const auto group = searchGroupWithGroupID(groupId->Text());
        if (!group) return;
        if (error) {
            group->setmsgSyncFlag(false);
            return;
        }
        ackOfflineMsgWithGroupID(group->groupID());
        group->setmsgSyncFlag(true);
    });
}

// ---- notices from the IM server ----

void GroupManager::processNewGroupMessage(const ns::Notification& notification)
{
    if (corpGroupStatus() == 2) return;
    const auto notice = doneRecord<EIM_Group_NewMessageInfo>(notification);
    if (!notice) return;
    if (const auto group = searchGroupWithGroupID(notice->gid())) {
        group->setfilterOfflineMsgEnabled(true);
        fetchHistroyMessagesForGroupignoreTimeMonitor(group, true);
    } else {
        fetchGroupFromIMServer(notice->gid(), kTriggerESNewMsg);
    }
    ackWithEventTypemid(kEventGroupNewMessage, notice->mid());
}

void GroupManager::processGroupOfflineMsg(const ns::Notification& notification)
{
    if (corpGroupStatus() == 2) return;
    const auto notice = doneRecord<EIM_Group_OfflineMsg>(notification);
    if (!notice) return;
    const std::string& mid = notice->mid();
    for (const std::string& groupId : groupMessagesSplitIds(notice->gids())) {
        if (!mid.empty()) {
            const auto seen = groupMessagesSplitIds(offlineMidsWithGroupID(groupId).value_or(""));
            if (std::find(seen.begin(), seen.end(), mid) != seen.end()) continue;
        }
        if (const auto group = searchGroupWithGroupID(groupId)) {
            group->setfilterOfflineMsgEnabled(true);
            fetchHistroyMessagesForGroupignoreTimeMonitor(group, false);
        } else {
            fetchGroupFromIMServer(groupId, kTriggerESOfflineMsg);
        }
        // A notice without an id asks for no acknowledgement.
        if (!mid.empty()) addOfflineMidwithGroupID(mid, groupId);
    }
}

void GroupManager::processGroupNewMsgFile(const ns::Notification&)
{
    // The file comes with its message; the notice itself asks for nothing.
}

void GroupManager::fetchGroupFromIMServer(const std::string& groupId, const char* trigger)
{
    if (groupId.empty()) return;
    const int result = fetchGroupWithGroupIDtrigger(groupId, trigger);
    if (result != 0) ns::logInfo("[GroupManager] a group was not requested from the IM server: engine result {}", result);
}

// ---- offline notice ids ----

std::optional<std::string> GroupManager::offlineMidsWithGroupID(const std::string& groupId)
{
    std::lock_guard lock(groupOfflineMsgMidMutex_);
    const auto found = groupOfflineMsgMidDict_.find(groupId);
    if (found == groupOfflineMsgMidDict_.end()) return std::nullopt;
    return found->second;
}

void GroupManager::addOfflineMidwithGroupID(const std::string& mid, const std::string& groupId)
{
    std::lock_guard lock(groupOfflineMsgMidMutex_);
    std::string& ids = groupOfflineMsgMidDict_[groupId];
    if (!ids.empty()) ids += ',';
    ids += mid;
}

void GroupManager::ackOfflineMsgWithGroupID(const std::string& groupId)
{
    std::lock_guard lock(groupOfflineMsgMidMutex_);
    const auto found = groupOfflineMsgMidDict_.find(groupId);
    if (found == groupOfflineMsgMidDict_.end()) return;
    for (const std::string& mid : groupMessagesSplitIds(found->second)) ackWithEventTypemid(kEventGroupOfflineMessages, mid);
    groupOfflineMsgMidDict_.erase(found);
}

void GroupManager::ackWithEventTypemid(int eventType, const std::optional<std::string>& mid)
{
    if (!mid || mid->empty()) return;
    const int result = NetCenter::sharedNetCenter()->eimProcess().deleteGroupMsgWithTypemid(eventType, *mid);
    if (result != 0) ns::logInfo("[GroupManager] group event {} not acknowledged: engine result {}", eventType, result);
}
