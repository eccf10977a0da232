#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"

#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMsgBase.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"

namespace {


// Removes every row of `list` for which `match` holds, walking by index and stepping back
// after each removal. Runs under the list's lock.
void removeRows(CEIMList& list, const std::function<bool(const CEIMRecentMsg&)>& match, bool firstOnly = false)
{
    ns::synchronized(list, [&] {
        for (std::int32_t i = 0; i < list.count(); ++i) {
            auto row = list.objectAtIndexAs<CEIMRecentMsg>(i);
            if (!row || !match(*row)) continue;
            list.removeObjectByKey(row->MsgRecordID());
            if (firstOnly) return;
            --i;
        }
    });
}

void clearList(CEIMList& list) { ns::synchronized(list, [&] { list.removeAllObjects(); }); }

// Moves the row to index 0 of the list under its key (once), under the list's lock.
void putAtHead(CEIMList& list, const std::shared_ptr<CEIMRecentMsg>& row)
{
    ns::synchronized(list, [&] {
        list.removeObjectByKey(row->MsgRecordID());
        (void)list.insertanObjectaKey(0, row, row->MsgRecordID());
    });
}

std::shared_ptr<CEIMRecentMsg> findRow(CEIMList& list, const std::string& key)
{
    return ns::synchronized(list, [&] { return list.searchAs<CEIMRecentMsg>(key); });
}

}  // namespace

RecentMsgCenter::RecentMsgCenter()
    : recentMsgList_(std::make_shared<CEIMList>()),
      mucMsgList_(std::make_shared<CEIMList>()),
      brtMsgList_(std::make_shared<CEIMList>())
{
}

RecentMsgCenter::~RecentMsgCenter() = default;

std::shared_ptr<RecentMsgCenter> RecentMsgCenter::sharedRecentMsgCenter() { return SharedSeam<RecentMsgCenter>::get(); }
std::shared_ptr<RecentMsgCenter> RecentMsgCenter::makeProvisional() { return std::make_shared<RecentMsgCenter>(); }

std::shared_ptr<CEIMList> RecentMsgCenter::recentMsgList() { return recentMsgList_; }
std::shared_ptr<CEIMList> RecentMsgCenter::mucMsgList() { return mucMsgList_; }
std::shared_ptr<CEIMList> RecentMsgCenter::brtMsgList() { return brtMsgList_; }
void RecentMsgCenter::setDelegate(RecentMsgCenterDelegate* delegate) { delegate_.store(delegate); }
RecentMsgCenterDelegate* RecentMsgCenter::delegate() { return delegate_.load(); }

void RecentMsgCenter::fetchMucList(const std::function<void(CEIMList& rooms)>& block)
{
    if (!block) return;
    ns::synchronized(*mucMsgList_, [&] { block(*mucMsgList_); });
}

void RecentMsgCenter::reset()
{
    clearList(*recentMsgList_);
    clearList(*mucMsgList_);
    clearList(*brtMsgList_);
}

void RecentMsgCenter::report(const std::shared_ptr<CEIMRecentMsg>& row,
                             void (RecentMsgCenterDelegate::*callback)(RecentMsgCenter&,
                                                                       const std::shared_ptr<CEIMRecentMsg>&))
{
    if (RecentMsgCenterDelegate* target = delegate()) (target->*callback)(*this, row);
}

void RecentMsgCenter::insertMessage(const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (!row) return;
    if (!row->MsgRecordID().empty()) {
        putAtHead(*recentMsgList_, row);
        if (row->MsgType() == kMsgTypeBrt) putAtHead(*brtMsgList_, row);
    }
    const int status = row->Status();
    const bool sent = status == kMsgStatusSending || status == kMsgStatusFailed || status == kMsgStatusSent;
    if (row->MsgType() != kMsgTypeSys && sent)
        report(row, &RecentMsgCenterDelegate::recentMsgCenterdidSendMessage);
    else
        report(row, &RecentMsgCenterDelegate::recentMsgCenterdidReceiveNewMessage);
}

void RecentMsgCenter::appendtoListmessageList(int kind, const CEIMList& page)
{
    std::vector<std::shared_ptr<CEIMRecentMsg>> rows;
    for (std::int32_t i = 0; i < page.count(); ++i) {
        if (auto row = page.objectAtIndexAs<CEIMRecentMsg>(i)) rows.push_back(std::move(row));
    }
    if (kind == 0 || kind == 2) {
        CEIMList& target = kind == 0 ? *recentMsgList_ : *brtMsgList_;
        ns::synchronized(target, [&] {
            for (const auto& row : rows) {
                if (row->MsgRecordID().empty()) continue;
                // A broadcast page skips the rows it already holds (the same object); the recent
                // list keeps a key already there where it is.
                if (kind == 2 && target.search(row->MsgRecordID()) == row) continue;
                (void)target.appendaKey(row, row->MsgRecordID());
            }
        });
    }
    if (RecentMsgCenterDelegate* target = delegate())
        target->recentMsgCenterdidUpdateMessageListmsgListisAllLoaded(*this, kind, rows, page.count() < kPageSize);
}

std::shared_ptr<CEIMRecentMsg> RecentMsgCenter::lowerUnreadOfFirst(const std::function<bool(const CEIMRecentMsg&)>& match)
{
    return ns::synchronized(*recentMsgList_, [&]() -> std::shared_ptr<CEIMRecentMsg> {
        for (std::int32_t i = 0; i < recentMsgList_->count(); ++i) {
            auto row = recentMsgList_->objectAtIndexAs<CEIMRecentMsg>(i);
            if (!row || !match(*row)) continue;
            // A count already 0 stays 0: a negative unread count would show as a badge.
            if (row->UnReadMsgCount() > 0) row->setUnReadMsgCount(row->UnReadMsgCount() - 1);
            return row;
        }
        return nullptr;
    });
}

std::shared_ptr<CEIMRecentMsg> RecentMsgCenter::setSystemMsgRead(const std::shared_ptr<CEIMRecentMsg>&)
{
    return lowerUnreadOfFirst([](const CEIMRecentMsg& row) { return row.MsgType() == kMsgTypeSys; });
}

std::shared_ptr<CEIMRecentMsg> RecentMsgCenter::setGroupNotificationMsgRead(const std::shared_ptr<CEIMRecentMsg>&)
{
    return lowerUnreadOfFirst([](const CEIMRecentMsg& row) { return row.MsgRecordID() == kGroupNotifyRecordID; });
}

void RecentMsgCenter::closeRecentMsg(const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (!row) return;
    ns::synchronized(*recentMsgList_, [&] { recentMsgList_->removeObjectByKey(row->MsgRecordID()); });
    report(row, &RecentMsgCenterDelegate::recentMsgCentermessageStatusChanged);
}

void RecentMsgCenter::removeMessage(const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (!row) return;
    ns::synchronized(*recentMsgList_, [&] { recentMsgList_->removeObjectByKey(row->MsgRecordID()); });
    if (row->MsgType() == kMsgTypeBrt)
        ns::synchronized(*brtMsgList_, [&] { brtMsgList_->removeObjectByKey(row->MsgRecordID()); });
    report(row, &RecentMsgCenterDelegate::recentMsgCenterdidRemoveMessage);
}

std::int64_t RecentMsgCenter::removeMessageWithRecordID(const std::string& msgRecordId)
{
    auto row = findRow(*recentMsgList_, msgRecordId);
    if (!row) return -1;
    removeMessage(row);
    return row->RecordID();
}

void RecentMsgCenter::updateRecentMsgTotalReadMsgCount(const std::string& msgRecordId)
{
    auto row = findRow(*recentMsgList_, msgRecordId);
    if (!row) return;
    std::int32_t count = 0;
    switch (row->MsgType()) {
    case kMsgTypeSys: count = static_cast<std::int32_t>(sharedUserDB().MU_SysMsg_SumUnReadCount()); break;
    case kMsgTypeBrt: count = static_cast<std::int32_t>(sharedUserDB().MU_ExtMsg_SumUnReadCount()); break;
    case kMsgTypeKVGroupNotice: count = sharedUserDB().MU_KVGroup_Notification_Msg_SumUnReadCount(); break;
    default: return;
    }
    row->setUnReadMsgCount(count);
    (void)sharedUserDB().MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(count, row->RecordID());
}

void RecentMsgCenter::clearMessage(int kind)
{
    const auto ofType = [](std::int32_t type) {
        return [type](const CEIMRecentMsg& row) { return row.MsgType() == type; };
    };
    switch (kind) {
    case 1: removeRows(*recentMsgList_, ofType(kMsgTypeSUC)); break;
    case 2: clearList(*mucMsgList_); break;
    case 4:
        clearList(*brtMsgList_);
        removeRows(*recentMsgList_, ofType(kMsgTypeBrt));
        break;
    case 8: removeRows(*recentMsgList_, ofType(kMsgTypeSys), true); break;
    case 16:
        clearList(*brtMsgList_);
        clearList(*recentMsgList_);
        break;
    default: break;
    }
}

void RecentMsgCenter::updateRecentMsgmsgTypestatus(const std::string& msgRecordId, int, int status)
{
    auto row = findRow(*recentMsgList_, msgRecordId);
    if (!row) return;
    row->setStatus(status);
    (void)sharedUserDB().MU_RecentMsg_UpdateStatuswithRecordID(status, row->RecordID());
    report(row, &RecentMsgCenterDelegate::recentMsgCentermessageStatusChanged);
}

void RecentMsgCenter::updateRecentMsgmsgTypesubType(const std::string& msgRecordId, int, int subType)
{
    auto row = findRow(*recentMsgList_, msgRecordId);
    if (!row) return;
    row->setMsgSubType(subType);
    report(row, &RecentMsgCenterDelegate::recentMsgCentermessageStatusChanged);
}

void RecentMsgCenter::loadNextPageRecentMessages() {}
