// The account data store: broadcasts (received, replied to and sent, their recipients and the
// one recent row of all broadcasts), system messages (partner-company relations, organisation
// changes, service notices and memos, with the one system row) and group notices (invitations
// to user-defined groups, with the one group-notice row); marking them read and paging them.

#include <thread>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"

namespace {

constexpr std::int32_t kSysMsgPageRows = RecentMsgCenter::kPageSize;
constexpr std::int32_t kNoticesRowShown = 1;

// Which partner-company relation a union record reports, and how its subject is written: the
// source company's name, then the translated keys with the target's name between them.
struct UnionNotice {
    std::int16_t adminType;
    std::int32_t sysMsgType;
    const char* firstKey;
    const char* secondKey;  // null: the subject is the source name and the first key only
};
constexpr UnionNotice kUnionNotices[] = {
    {1, kSysUnionApply, "strApplyForFriendlyCorp", nullptr},
    {2, kSysUnionAgreed, "strAgreeFriendlyCorpApply", nullptr},
    {3, kSysUnionRefused, "strRefuseFriendlyCorpApply", nullptr},
    {4, kSysUnionReleased, "strReleaseWith", "strFriendship"},
    {5, kSysUnionReleased, "strReleaseWith", "strFriendship"},
};

// An organisation change by its kind: the system message type and the key after the name.
struct OrgNotice {
    int kind;
    std::int32_t sysMsgType;
    const char* key;
};
constexpr OrgNotice kOrgNotices[] = {
    {1, kSysOrgUserJoined, "strBeFamilyOfYou"},
    {0, kSysOrgUserHalted, "strAccountBeHalted"},
};

// The language entries of a service notice that each device language setting reads.
std::uint8_t serviceNoticeLanguage(const std::optional<std::string>& setting)
{
    const std::int64_t value = ns::Value(setting.value_or("")).intValue();
    if (value == 1) return kSysMsgLangChs;
    if (value == 2) return kSysMsgLangCht;
    return kSysMsgLangEn;
}

std::vector<std::string> noticesSplitIds(const std::string& ids)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= ids.size()) {
        const std::size_t comma = ids.find(',', start);
        const std::size_t end = comma == std::string::npos ? ids.size() : comma;
        if (end > start) out.push_back(ids.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Whether a row stamped `rowStamp` already shows something at least as new as `stamp`.
bool rowIsNewer(const std::optional<ns::Date>& rowStamp, const std::optional<ns::Date>& stamp)
{
    if (!rowStamp) return false;
    return !stamp || rowStamp->timeIntervalSince1970() >= stamp->timeIntervalSince1970();
}

}  // namespace

// What moves one of the two box rows (all system messages, all group notices).
struct CoreData::BoxUpdate {
    std::int32_t kind;
    const char* key;
    std::shared_ptr<CEIMMsgBase> msg;
    std::optional<ns::Date> stamp;
    std::optional<std::string> fromJid;
    std::optional<std::string> fromName;
    std::int32_t (*unreadCount)(CMobileDB&);
};

std::string CoreData::string(const std::string& key)
{
    CoreDataDelegate* target = delegate();
    return target ? target->coreDatatranslateString(*this, key).value_or("") : std::string();
}

// ---- broadcasts ----

CoreDataSaveResult CoreData::saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    if (!brtMsg) return CoreDataSaveResult::NotKept;
    CMobileDB& database = db();
    const auto company = locCorp();
    const std::optional<std::string> companyId = company ? std::optional<std::string>(company->ObjID()) : std::nullopt;
    CoreDataDelegate* target = delegate();
    bool kept = false;
    ns::synchronized(*messageList_, [&] {
        processExtMsgToObjectList(brtMsg);
        // Read on screen: the broadcast is stored read, so the box counts only what is unread.
        if (brtMsg->MsgSubType() == kMsgSubTypeReceived && brtMsg->Status() == kMsgStatusUnread && target != nullptr &&
            target->coreDataisCurrentExtmsgView(*this, brtMsg))
            brtMsg->setStatus(kMsgStatusRead);
        const std::int64_t recordId = database.MU_ExtMsg_InsertData(brtMsg.get());
        if (recordId < 0) return;
        kept = true;
        brtMsg->setRecordID(static_cast<std::int32_t>(recordId));
        brtMsg->setSenderContact(contactnamecreateNewIfNotExist(brtMsg->FromJID(), brtMsg->FromName(), true));

        // A reply to a broadcast of the user's that is not stored here brings that broadcast.
        const auto& quoted = brtMsg->ReBrtMsg();
        if (brtMsg->BrtType() == kBrtReceived && brtMsg->NcType() == kNcTypeReply && quoted &&
            !database.MU_ExtMsg_ExistWithMid(quoted->Mid())) {
            auto original = std::make_shared<CEIMBrtMsg>();
            original->setMsgType(kMsgTypeBrt);
            original->setMsgSubType(kMsgSubTypeSent);
            original->setBrtType(kBrtSent);
            original->setNcType(kNcTypeAsksReply);
            original->setMid(quoted->Mid());
            original->setStamp(quoted->Stamp());
            original->setFormType(quoted->FormType());
            original->setRoomID(quoted->RoomID().value_or(""));
            original->setFace(quoted->Face());
            original->setSubject(quoted->Subject());
            original->setMsg(quoted->Msg());
            if (const auto me = curContact()) {
                original->setFromJID(me->JID());
                original->setFromUID(me->ObjID());
                original->setFromName(me->Name());
            }
            auto quote = std::make_shared<CEIMBrtReMsg>();
            quote->setMid(brtMsg->Mid());
            quote->setStamp(brtMsg->Stamp());
            quote->setFormType(brtMsg->FormType());
            quote->setRoomID(brtMsg->RoomID());
            quote->setFace(static_cast<std::int16_t>(brtMsg->Face()));
            quote->setSubject(brtMsg->Subject());
            quote->setMsg(brtMsg->Msg());
            original->setReBrtMsg(quote);
            original->setRevertMsgList({brtMsg});
            original->setRecordID(static_cast<std::int32_t>(database.MU_ExtMsg_InsertData(original.get())));
        }

        auto row = messageFromListmessageID(kMsgTypeBrt, kExtMsgRecordID);
        if (row) {
            row->setStatus(brtMsg->Status());
            row->setMsgStamp(brtMsg->Stamp());
        } else {
            row = std::make_shared<CEIMRecentMsg>();
            initWithExtMsg(*row, brtMsg);
        }
        messageList_->removeObjectByKey(kExtMsgRecordID);
        (void)messageList_->insertanObjectaKey(0, row, kExtMsgRecordID);
        row->setUnReadMsgCount(static_cast<std::int32_t>(database.MU_ExtMsg_SumUnReadCount()));
        if (const auto stored =
                database.MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(kMsgTypeBrt, kExtMsgRecordID, companyId)) {
            if (row->RecordID() < 1) row->setRecordID(stored->RecordID());
            (void)database.MU_RecentMsg_UpdateData(row.get());
        } else {
            row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
        }
        RecentMsgCenter::sharedRecentMsgCenter()->insertMessage(row);
        if (brtMsg->BrtType() == kBrtReceived && target != nullptr) target->coreDatadidReceiveExgmsg(*this, brtMsg);
    });
    return kept ? CoreDataSaveResult::Kept : CoreDataSaveResult::NotKept;
}

void CoreData::updateExtmsgstatusmid(std::int64_t recordId, int status, const std::optional<std::string>& mid)
{
    CMobileDB& database = db();
    if (mid) (void)database.MU_ExtMsg_UpdateMidwithRecordID(mid, recordId);
    (void)database.MU_ExtMsg_UpdateStatusstatus(recordId, status);
    if (status == kMsgStatusSending) return;
    if (CoreDataDelegate* target = delegate()) target->coreDataextMsgsentStatus(*this, recordId, status == kMsgStatusSent);
}

void CoreData::updateExtmsgNcStatusncStatus(const std::string& mid, int ncStatus)
{
    const auto matches = [&](const CEIMRecentMsg& row) -> std::shared_ptr<CEIMBrtMsg> {
        if (row.MsgType() != kMsgTypeBrt) return nullptr;
        auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(row.MsgObj());
        return brt && brt->Mid() == mid ? brt : nullptr;
    };
    std::shared_ptr<CEIMRecentMsg> changed;
    enumerateMessageList([&](const std::shared_ptr<CEIMRecentMsg>& row, std::size_t, bool& stop) {
        if (const auto brt = matches(*row)) {
            brt->setNcStatus(static_cast<std::int16_t>(ncStatus));
            changed = row;
            stop = true;
        }
    });
    const auto brtList = RecentMsgCenter::sharedRecentMsgCenter()->brtMsgList();
    ns::synchronized(*brtList, [&] {
        for (std::int32_t i = 0; i < brtList->count(); ++i) {
            const auto row = brtList->objectAtIndexAs<CEIMRecentMsg>(i);
            if (!row) continue;
            if (const auto brt = matches(*row)) {
                brt->setNcStatus(static_cast<std::int16_t>(ncStatus));
                return;
            }
        }
    });
    (void)db().MU_ExtMsg_UpdateNcStatusstatus(mid, ncStatus);
    if (CoreDataDelegate* target = delegate(); target != nullptr && changed)
        target->coreDatamessageStatusChanged(*this, changed);
}

void CoreData::updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    if (!brtMsg) return;
    CMobileDB& database = db();
    (void)database.MU_ExtMsg_UpdateStatusstatus(brtMsg->RecordID(), brtMsg->Status());
    const auto row = ns::synchronized(*messageList_, [&] { return messageList_->searchAs<CEIMRecentMsg>(kExtMsgRecordID); });
    if (!row) return;
    row->setUnReadMsgCount(static_cast<std::int32_t>(database.MU_ExtMsg_SumUnReadCount()));
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, row);
    (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(row->UnReadMsgCount(), row->RecordID());
}

void CoreData::queryMessageInDatabaseattr(const std::string& msgId, T_MU_MsgIndexAttr& attr)
{
    (void)db().MU_MsgIndex_QueryAttrattr(msgId, attr);
}

void CoreData::processExtMsgToObjectList(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    if (!brtMsg || !brtMsg->Tos()) return;
    CEIMToInfo& tos = *brtMsg->Tos();
    std::vector<std::shared_ptr<CEIMObject>> objects;
    const auto add = [&](std::shared_ptr<CEIMObject> object) {
        if (object) objects.push_back(std::move(object));
    };
    for (const auto& element : tos.ToElementList()) {
        if (!element) continue;
        if (element->ToCompany()) {
            add(companyWithCorpID(element->CompanyID()));
            continue;
        }
        for (const auto& id : noticesSplitIds(element->ToDepts())) add(deptWithDeptID(id));
        for (const auto& id : noticesSplitIds(element->ToTitles())) add(titleWithTitleID(id));
        for (const auto& id : noticesSplitIds(element->ToUsers())) add(contactWithUID(id));
    }
    tos.setToObjectList(std::move(objects));
}

std::vector<std::shared_ptr<CEIMBrtMsg>> CoreData::loadBroadcastMessages(Range range)
{
    std::vector<std::shared_ptr<CEIMBrtMsg>> page;
    const auto company = locCorp();
    (void)db().MU_ExtMsg_QueryDatarangecompanyid(&page, range.location, range.length,
                                                 company ? std::optional<std::string>(company->ObjID()) : std::nullopt);
    for (const auto& brt : page) {
        processExtMsgToObjectList(brt);
        brt->setSenderContact(contactnamecreateNewIfNotExist(brt->FromJID(), brt->FromName(), true));
        for (const auto& reply : brt->RevertMsgList()) {
            if (reply) reply->setSenderContact(contactnamecreateNewIfNotExist(reply->FromJID(), reply->FromName(), true));
        }
    }
    return page;
}

// ---- system messages ----

bool CoreData::keepSystemMessage(const std::shared_ptr<CEIMSysMsg>& msg, const std::optional<std::string>& fromJid,
                                 const std::optional<std::string>& fromName,
                                 void (CoreDataDelegate::*report)(CoreData&, const std::shared_ptr<CEIMSysMsg>&))
{
    msg->setStatus(kMsgStatusUnread);
    const bool kept = ns::synchronized(*messageList_, [&] {
        insertSystemMessageToDatabase(msg);
        if (msg->RecordID() <= 0) return false;
        appendRecentMsgWithSystemMsgfromJIDfromName(msg, fromJid, fromName);
        return true;
    });
    if (CoreDataDelegate* target = delegate(); kept && target != nullptr) (target->*report)(*this, msg);
    return kept;
}

CoreDataSaveResult CoreData::saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>& notice)
{
    if (!notice) return CoreDataSaveResult::NotKept;
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setMsgSubType(sysMsgGroupForType(kSysUnionApply));
    for (const UnionNotice& kind : kUnionNotices) {
        if (kind.adminType != notice->AdminType()) continue;
        msg->setSysMsgType(kind.sysMsgType);
        std::string subject = notice->SourceName() + string(kind.firstKey);
        if (kind.secondKey != nullptr) subject += notice->TargetName() + string(kind.secondKey);
        msg->setSubject(subject);
        break;
    }
    msg->setMsg(notice->Msg());
    msg->setStamp(notice->CreateTime());
    return keepSystemMessage(msg, std::nullopt, std::nullopt, &CoreDataDelegate::coreDatadidReceiveUnionSystemMsg)
               ? CoreDataSaveResult::Kept
               : CoreDataSaveResult::NotKept;
}

void CoreData::saveOrgUpdateMessagecontact(int kind, const std::shared_ptr<CEIMContact>& contact)
{
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setMsgSubType(sysMsgGroupForType(kSysOrgUserJoined));
    for (const OrgNotice& change : kOrgNotices) {
        if (change.kind != kind) continue;
        msg->setSysMsgType(change.sysMsgType);
        msg->setMsg((contact ? contact->Name() : std::string()) + string(change.key));
        break;
    }
    msg->setStamp(ns::Date::now());
    (void)keepSystemMessage(msg, std::nullopt, std::nullopt, &CoreDataDelegate::coreDatadidReceiveOrgUpdateSystemMsg);
}

void CoreData::saveKovaltSystemMessage(const std::shared_ptr<EIM_SysMsg>& record)
{
    if (!record) return;
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setSysMsgType(kSysServiceNotice);
    msg->setMsgSubType(sysMsgGroupForType(kSysServiceNotice));
    const auto& entries = record->MsgInfoList();
    const std::uint8_t language = serviceNoticeLanguage(sysConfig()->sysLanguage());
    std::shared_ptr<EIM_SysMsg_Info> chosen;
    for (const auto& entry : entries) {
        if (entry && entry->Lang() == language) {
            chosen = entry;
            break;
        }
    }
    if (!chosen && !entries.empty()) chosen = entries.front();
    if (chosen) {
        msg->setSubject(chosen->Title());
        msg->setMsg(chosen->Text() + "\n" + chosen->Url());
    }
    msg->setStamp(record->Stamp());
    (void)keepSystemMessage(msg, std::nullopt, std::nullopt, &CoreDataDelegate::coreDatadidReceiveKovaltSystemMsg);
}

CoreDataSaveResult CoreData::saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>& memo)
{
    if (!memo) return CoreDataSaveResult::NotKept;
    if (db().MU_SysMsg_QueryDataWithMid(memo->Mid())) return CoreDataSaveResult::AlreadyHeld;
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setSysMsgType(kSysMemo);
    msg->setMsgSubType(sysMsgGroupForType(kSysMemo));
    msg->setSubject(memo->FromName() + string("strMemoOwner"));
    msg->setMsg(memo->Msg());
    msg->setStamp(memo->Time());
    msg->setMid(memo->Mid());
    return keepSystemMessage(msg, memo->FromJID(), memo->FromName(), &CoreDataDelegate::coreDatadidReceiveMemoSystemMsg)
               ? CoreDataSaveResult::Kept
               : CoreDataSaveResult::NotKept;
}

void CoreData::appendRecentMsgWithSystemMsgfromJIDfromName(const std::shared_ptr<CEIMSysMsg>& msg,
                                                           const std::optional<std::string>& fromJid,
                                                           const std::optional<std::string>& fromName)
{
    if (!msg) return;
    appendRecentMsgToBox({kMsgTypeSys, kSystemRecordID, msg, msg->Stamp(), fromJid, fromName,
                          [](CMobileDB& database) { return static_cast<std::int32_t>(database.MU_SysMsg_SumUnReadCount()); }});
}

void CoreData::appendRecentMsgWithGroupNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice) return;
    appendRecentMsgToBox({kMsgTypeKVGroupNotice, kGroupNotifyRecordID, notice, notice->stamp(), notice->fromJID(),
                          notice->fromName(),
                          [](CMobileDB& database) { return database.MU_KVGroup_Notification_Msg_SumUnReadCount(); }});
}

void CoreData::appendRecentMsgToBox(const BoxUpdate& update)
{
    CMobileDB& database = db();
    auto row = messageFromListmessageID(update.kind, update.key);
    if (!row) {
        row = initWithMessage(update.msg);
        row->setMsgObj(update.msg);
        row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
        ns::synchronized(*messageList_, [&] { (void)messageList_->appendaKey(row, update.key); });
    } else if (rowIsNewer(row->MsgStamp(), update.stamp)) {
        // An older message: the row keeps its text and place; only its count follows.
        row->setUnReadMsgCount(update.unreadCount(database));
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(row->UnReadMsgCount(), row->RecordID());
        if (CoreDataDelegate* target = delegate()) target->coreDatadidReceiveNewMessage(*this, row);
        return;
    } else {
        row->setMsgSubType(update.msg->MsgSubType());
        row->setFromJID(update.fromJid.value_or(""));
        row->setFromName(update.fromName.value_or(""));
        row->setMsgStamp(update.stamp);
        row->setMsg(update.msg->Msg());
        row->setUnReadMsgCount(update.unreadCount(database));
        row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
        row->setMsgObj(update.msg);
        (void)database.MU_RecentMsg_UpdateData(row.get());
        (void)database.MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), kNoticesRowShown);
    }
    RecentMsgCenter::sharedRecentMsgCenter()->insertMessage(row);
}

void CoreData::setSystemMsgRead(const std::shared_ptr<CEIMSysMsg>& msg)
{
    if (!msg || msg->Status() == kMsgStatusRead) return;
    msg->setStatus(kMsgStatusRead);
    CMobileDB& database = db();
    (void)database.MU_SysMsg_UpdateStatusstatus(msg->RecordID(), kMsgStatusRead);
    const auto row = RecentMsgCenter::sharedRecentMsgCenter()->setSystemMsgRead(nullptr);
    if (!row) return;
    (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(row->UnReadMsgCount(), row->RecordID());
    if (row->UnReadMsgCount() == 0) (void)database.MU_RecentMsg_UpdateStatuswithRecordID(kMsgStatusRead, row->RecordID());
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, row);
}

// ---- group notices ----

std::shared_ptr<CEIMKVGroupNotificationMsg> CoreData::saveGroupInviteMessagefromNamefromJIDmidstamp(
    const std::shared_ptr<CEIMKVGroup>& group, const std::string& fromName, const std::string& fromJid,
    const std::string& mid, const std::optional<ns::Date>& stamp)
{
    auto notice = std::make_shared<CEIMKVGroupNotificationMsg>();
    notice->setmid(mid);
    notice->setMsgType(kMsgTypeKVGroupNotice);
    notice->setMsgSubType(kKVNoticeInvitation);
    notice->setfromJID(fromJid);
    notice->setfromName(fromName);
    notice->setgroupID(group ? group->groupID() : std::string());
    notice->setstamp(stamp);
    notice->setStatus(kMsgStatusUnread);
    notice->setprocessStatus(kKVNoticeUnhandled);
    ns::synchronized(*messageList_, [&] {
        notice->setRecordID(db().MU_KVGroup_Notification_Msg_InsertData(notice));
        appendRecentMsgWithGroupNotificationMsg(notice);
    });
    return notice;
}

void CoreData::setGroupNotificationMsgRead(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice || notice->Status() == kMsgStatusRead) return;
    notice->setStatus(kMsgStatusRead);
    CMobileDB& database = db();
    (void)database.MU_KVGroup_Notification_Msg_UpdateStatusforRecordID(kMsgStatusRead, notice->RecordID());
    const auto row = RecentMsgCenter::sharedRecentMsgCenter()->setGroupNotificationMsgRead(nullptr);
    if (!row) return;
    (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(row->UnReadMsgCount(), row->RecordID());
    if (row->UnReadMsgCount() == 0) (void)database.MU_RecentMsg_UpdateStatuswithRecordID(kMsgStatusRead, row->RecordID());
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, row);
}

// ---- paging ----

void CoreData::loadNextPageSysMessage(int offset)
{
    auto request = std::make_shared<CDIMdata>();
    request->setimid(std::string(kSystemRecordID));
    request->setoffset(offset);
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    std::thread([weak, request] {
        if (auto self = weak.lock()) self->loadNextPageSysMsg(request);
    }).detach();
}

void CoreData::loadNextPageSysMsg(const std::shared_ptr<CDIMdata>& request)
{
    if (!request) return;
    std::vector<std::shared_ptr<CEIMSysMsg>> page;
    (void)db().MU_SysMsg_QueryDatacountLimitoffset(&page, kSysMsgPageRows, request->offset());
    if (CoreDataDelegate* target = delegate())
        target->coreDatadidLoadSYSMsgListisAllLoaded(*this, page, static_cast<std::int32_t>(page.size()) < kSysMsgPageRows);
}
