// Messages of the chat groups that live on the group servers: storing one for the group
// manager, and updating the group's recent row, which the coalescing notifier calls on the
// main queue at most every 500 ms per group.
//
// Unless the group service is switched on, the group list stays empty: storing finds no group
// and keeps nothing. The row update still works on rows read from the database. Neither operation takes a lock of the store beyond the recent list's own.
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"

namespace {

bool laterThan(const std::optional<ns::Date>& a, const std::optional<ns::Date>& b)
{
    return a.value_or(ns::Date(0)).timeIntervalSince1970() > b.value_or(ns::Date(0)).timeIntervalSince1970();
}

}  // namespace

std::shared_ptr<CEIMKVGroup> CoreData::kvGroupWithID(const std::string& groupId)
{
    // The group list is filled only while the group service is switched on.
    return GroupManager::defaultManager()->searchGroupWithGroupID(groupId);
}

bool CoreData::saveGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return false;
    if (!msg->msgID().empty() && db().MU_KVGroupMsg_QueryMsgIsExistWithMsgID(msg->msgID()) &&
        msg->Face() == kFaceText)
        return false;  // a text already stored; pictures and files may come again
    if (NSStringAdditions::isWhitespaceAndNewlines(msg->Msg())) return false;
    if (msg->MsgSubType() == kMsgSubTypeReceived) {
        CoreDataDelegate* target = delegate();
        const bool onScreen = target && target->coreDataisCurrentGroupView(*this, msg->groupID());
        msg->setStatus(onScreen ? kMsgStatusRead : kMsgStatusUnread);
    }
    const auto group = kvGroupWithID(msg->groupID());
    if (!group) return false;
    if (!msg->SenderContact()) {
        const auto sender = contactnamecreateNewIfNotExist(msg->FromJID(), msg->FromName(), true);
        msg->setSenderContact(sender);
        if (sender) msg->setFromName(sender->Name());
    }
    const std::int32_t recordId = db().MU_KVGroupMsg_InsertData(msg);
    if (recordId <= 0) return false;
    msg->setRecordID(recordId);
    mmNotifier_->addGroupMsg(msg);
    return true;
}

void CoreData::updateRecentMsgWithGroupMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return;
    const std::string& key = msg->groupID();
    auto row = ns::synchronized(*messageList_, [&]() -> std::shared_ptr<CEIMRecentMsg> {
        auto found = messageList_->searchAs<CEIMRecentMsg>(key);
        return found && found->MsgType() == kMsgTypeKVGroup ? found : nullptr;
    });
    const auto takeMessage = [&](CEIMRecentMsg& entry) {
        entry.setMsg(msg->Msg());
        entry.setMsgStamp(msg->Stamp());
        entry.setMsgSubType(msg->MsgSubType());
        entry.setStatus(msg->Status());
    };
    CoreDataDelegate* target = delegate();

    if (msg->isHistroy()) {
        if (!row) return;
        const auto latest = std::dynamic_pointer_cast<CEIMKVGroupMsg>(row->MsgObj());
        if (!latest || !laterThan(latest->Stamp(), msg->Stamp())) {
            takeMessage(*row);
            (void)db().MU_RecentMsg_UpdateData(row.get());
            row->setMsgObj(msg);
        }
        if (target) {
            if (msg->MsgSubType() == kMsgSubTypeReceived) target->coreDatadidReceiveNewMessage(*this, row);
            target->coreDatamessageStatusChanged(*this, row);
        }
        return;
    }

    const auto group = kvGroupWithID(key);
    const std::int32_t unread = msg->Status() == kMsgStatusUnread ? 1 : 0;
    if (row) {
        const auto latest = std::dynamic_pointer_cast<CEIMKVGroupMsg>(row->MsgObj());
        if (latest && latest->MsgSubType() != kMsgSubTypeSent && laterThan(latest->Stamp(), msg->Stamp())) return;
        takeMessage(*row);
        row->setUnReadMsgCount(unread);
        row->setMsgObj(msg);
        (void)db().MU_RecentMsg_UpdateData(row.get());
    } else {
        row = std::make_shared<CEIMRecentMsg>();
        initWithGroupMsg(*row, msg);
        row->setStatus(msg->Status());
        row->setUnReadMsgCount(unread);
        row->setRecordID(static_cast<std::int32_t>(db().MU_RecentMsg_InsertData(row.get())));
        if (!row->MsgRecordID().empty())
            ns::synchronized(*messageList_, [&] { (void)messageList_->appendaKey(row, row->MsgRecordID()); });
        row->setMsgObj(msg);
    }
    if (!group || row->MsgRecordID().empty()) return;
    ns::synchronized(*messageList_, [&] {
        messageList_->removeObjectByKey(row->MsgRecordID());
        (void)messageList_->insertanObjectaKey(0, row, row->MsgRecordID());
    });
    (void)db().MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), 1);
    if (target) {
        if (msg->MsgSubType() == kMsgSubTypeReceived) target->coreDatadidReceiveNewMessage(*this, row);
        target->coreDatamessageStatusChanged(*this, row);
    }
}
