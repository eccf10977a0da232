/*
 * Actions on a chat group, its messages and its notices, written as free functions that hold no
 * state of their own. Reads of pages and files query the user database first, then swap or
 * complete the rows with live objects from the transfer centre or the account data store before
 * the caller's block sees them. Changes to read marks and notification settings are written
 * locally before anything goes to the server, so the local state doesn't wait for an answer.
 * Sending and history fetching are handed to the group manager, and server requests go out through
 * the net center's process object.
 */
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMStranger.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMOperat/EIMEvents.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "PubArith/KArith.h"
#include "platform/foundation/Value.h"

namespace {


// The page interval of the messages' display-time flag, as for the other conversations.
constexpr double kDisplayTimeInterval = 30.0;

// Bits of a group's msgNotifyStatus.
constexpr std::int32_t kKvGroupActionsNotifyPending = 1;  // a change sent to the server, not yet confirmed
// On and off have a bit each, so a status with neither (0, or only the pending bit) can be told
// from an explicit choice; extraMsgNotifyStatus reads it as on.
constexpr std::int32_t kNotifyOnBit = 2;
constexpr std::int32_t kNotifyOffBit = 4;

// The group's transfer tasks of one form (newest first), each replaced by the transfer
// centre's live task of the same id when there is one.
std::vector<std::shared_ptr<CEIMFTTask>> groupTasks(const CEIMKVGroup& group, std::uint32_t formType)
{
    std::vector<std::shared_ptr<CEIMFTTask>> tasks;
    const auto company = CoreData::sharedCoreData()->locCorp();
    (void)sharedUserDB().MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(
        formType, company ? std::optional<std::string>(company->ObjID()) : std::nullopt, group.groupID(), &tasks);
    auto center = FileTransferCenter::sharedFTCenter();
    // Swapping in the live task gives callers the object the transfer centre is working with; a
    // task it doesn't know stays as the row just read. Null entries are passed over but keep their
    // place in the list.
    for (auto& task : tasks) {
        if (!task) continue;
        if (auto live = center->queryFTTask(task->TaskID())) task = std::move(live);
    }
    return tasks;
}

// The contact `uid` of a company's contact list, read under the company's lock.
template <class Company>
std::shared_ptr<CEIMContact> contactOf(Company& company, const std::string& uid)
{
    // The lock covers only the search. The returned shared pointer keeps the contact alive after
    // the lock is released, even if the list drops it.
    return ns::synchronized(company, [&] { return company.ContactList()->template searchAs<CEIMContact>(uid); });
}

}  // namespace

// ---- groups ----

void openGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (group) GroupManager::defaultManager()->fetchHistroyMessagesForGroupignoreTimeMonitor(group, false);
}

void setAllMsgStatusRead(const CEIMKVGroup& group)
{
    // A failed write is reported by the database itself.
    (void)sharedUserDB().MU_KVGroupMsg_UpdateStatusToReadedWithGroupID(group.groupID());
    // The recent list's row for a group is found by the group id, which is why it's passed where a
    // message record id is expected.
    CoreData::sharedCoreData()->updateRecentmsgStatusReadWithMsgRecordID(group.groupID());
}

void loadGroupMessageWithRangemsgList(const CEIMKVGroup& group, ns::Range range,
                                      const std::function<void(const std::vector<std::shared_ptr<CEIMKVGroupMsg>>&)>& block)
{
    // The range is narrowed to 32 bits for the query. A range of location 20 and length 10 skips
    // the 20 newest messages and reads at most the 10 before them.
    std::vector<std::shared_ptr<CEIMKVGroupMsg>> msgs;
    (void)sharedUserDB().MU_KVGroupMsg_QueryDatagroupIDrangeinterval(msgs, group.groupID(), {static_cast<std::int32_t>(range.location), static_cast<std::int32_t>(range.length)},
                                                               kDisplayTimeInterval);
    auto core = CoreData::sharedCoreData();
    // Runs before the block so that the page is handed over with its messages completed. The block
    // is also called for an empty page.
    for (const auto& msg : msgs) {
        if (msg) core->reprocessingUserMsgstartFTTask(msg, false);
    }
    if (block) block(msgs);
}

void loadGroupShareFileList(const CEIMKVGroup& group,
                            const std::function<void(const std::vector<std::shared_ptr<CEIMFTTask>>&)>& block)
{
    const auto tasks = groupTasks(group, kFTFormGroupShare);
    if (block) block(tasks);
}

void enumerateShareFilesUsingBlock(
    const CEIMKVGroup& group,
    const std::function<void(const std::shared_ptr<CEIMFTTask>& task, std::size_t index, bool& stop)>& block)
{
    // Without a block there is nobody to see the tasks, so the query is skipped too.
    if (!block) return;
    const auto tasks = groupTasks(group, kFTFormGroupMsg);
    bool stop = false;
    // The flag is tested before each call: a block that sets it at index 2 has seen tasks 0, 1 and
    // 2 and gets no more.
    for (std::size_t i = 0; i < tasks.size() && !stop; ++i) block(tasks[i], i, stop);
}

void updatGroupShareFileList(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (group) GroupManager::defaultManager()->updateShareFileListForGroup(group);
}

std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& /*group*/, const std::string& jid,
                                                     const std::optional<std::string>& name)
{
    if (jid.empty()) return nullptr;
    // The user id before the first "@", the company id after it (none without "@").
    const auto at = jid.find('@');
    // With no "@", `at` is npos and substr takes the whole string. "17@42" gives user 17 and
    // company 42, "17" gives user 17 and an empty company, and "17@42@x" gives company "42@x"
    // because only the first "@" splits.
    const std::string uid = jid.substr(0, at);
    const std::string cid = at == std::string::npos ? std::string() : jid.substr(at + 1);

    auto core = CoreData::sharedCoreData();
    const auto own = core->locCorp();
    // The check for an empty company id keeps a JID without "@" from matching an own company whose
    // id is itself empty.
    const bool ownCompany = own && !cid.empty() && cid == own->ObjID();
    std::shared_ptr<CEIMContact> found;
    if (ownCompany) {
        found = contactOf(*own, uid);
    } else if (!cid.empty()) {
        // `found` is captured by reference and read right after this call, so the lookup relies on
        // the callback having finished by then.
        core->fetchUnCorp([&](KSUnCorp& partners) {
            for (const auto& company : partners.unCorpList()) {
                if (!company || company->ObjID() != cid) continue;
                found = contactOf(*company, uid);
                // The search ends at the first partner company with this id, even if it doesn't
                // list the user.
                break;
            }
        });
    }
    if (found) return found;

    // Nobody the directory holds: a contact for this message only, offline.
    std::shared_ptr<CEIMContact> contact;
    if (ownCompany) {
        contact = std::make_shared<CEIMLocContact>();
        contact->setStatus(kContactStatusStopped);
    } else {
        contact = std::make_shared<CEIMStranger>();
    }
    contact->setObjID(uid);
    contact->setJID(jid);
    if (name) contact->setName(*name);
    contact->setLoginType(0);
    contact->setPushStatus(0);
    contact->setOnlineStatus(0);
    return contact;
}

void preemptExecuteFTTask(const CEIMKVGroup& group)
{
    FileTransferCenter::sharedFTCenter()->preemptExecute(group.groupID());
}

int extraMsgNotifyStatus(const CEIMKVGroup& group)
{
    // The on bit is tested first, so it wins if both are set. The pending bit is ignored: 5
    // (pending and off) reads as off while the server has yet to answer.
    const std::int32_t bits = group.msgNotifyStatus();
    if (bits & kNotifyOnBit) return kKVGroupNotifyOn;
    if (bits & kNotifyOffBit) return kKVGroupNotifyOff;
    return kKVGroupNotifyOn;
}

void setExtraMsgNotifyStatus(CEIMKVGroup& group, int status)
{
    // The whole value is replaced, not merged, so the opposite bit can't linger: on stores 3 (1 |
    // 2), off stores 5 (1 | 4).
    if (status == kKVGroupNotifyOn) group.setmsgNotifyStatus(kKvGroupActionsNotifyPending | kNotifyOnBit);
    if (status == kKVGroupNotifyOff) group.setmsgNotifyStatus(kKvGroupActionsNotifyPending | kNotifyOffBit);
    (void)sharedUserDB().MU_KVGroup_UpdateMsgNotifyStatuswithGroupID(group.msgNotifyStatus(), group.groupID());
    ns::Dictionary entry;
    entry.set("gid", ns::Value(group.groupID()));
    // The request has its own coding, 1 for on and 0 for off, unlike the 1 and 2 of the `status`
    // argument.
    entry.set("status", ns::Value(status == kKVGroupNotifyOn ? 1 : 0));
    // The answer (event 138) clears the pending bit; a refused request leaves it set.
    (void)NetCenter::sharedNetCenter()->eimProcess().setGroupPushStatus({ns::Value(std::move(entry))});
}

// ---- group messages ----

std::shared_ptr<CEIMKVGroup> fetchKVGroup(const CEIMKVGroupMsg& msg)
{
    return GroupManager::defaultManager()->searchGroupWithGroupID(msg.groupID());
}

long send(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return 0;
    GroupManager::defaultManager()->sendGroupMessage(msg);
    // Read only after the manager has taken the message, because storing it there is what gives a
    // new message its id.
    return msg->RecordID();
}

long reSend(const std::shared_ptr<CEIMKVGroupMsg>& msg)
{
    if (!msg) return 0;
    // Sent again as a new message: the old row goes, the message is stored anew by the send.
    CoreData::sharedCoreData()->removeIMessage(msg);
    // Cleared only after the removal, which is handed the message with its old id; from here on it
    // counts as not yet stored.
    msg->setRecordID(0);
    msg->setStamp(KArith::localCurrentData());
    msg->setStatus(kMsgStatusSending);
    return send(msg);
}

// ---- group notices ----

void setRead(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice) return;
    // The local mark is set for every kind of notice, before the test that lets only invitations
    // with a mid go on to the server.
    CoreData::sharedCoreData()->setGroupNotificationMsgRead(notice);
    // An invitation is acknowledged once the user has seen it; without a mid the server asked
    // for no acknowledgement.
    if (notice->MsgSubType() != kKVNoticeInvitation || notice->mid().empty()) return;
    (void)NetCenter::sharedNetCenter()->eimProcess().deleteGroupMsgWithTypemid(kEventGroupInviteRequest,
                                                                              notice->mid());
}

void deleteFromDatabase(const CEIMKVGroupNotificationMsg& notice)
{
    // The delete is an argument, so it has run before afterSharedRowDelete starts, and its result
    // tells that function how the delete went.
    afterSharedRowDelete(kGroupNotifyRecordID, sharedUserDB().MU_KVGroup_Notification_Msg_DeleteWithRecordID(notice.RecordID()));
}

std::shared_ptr<CEIMKVGroup> groupInfo(const CEIMKVGroupNotificationMsg& notice)
{
    if (notice.groupID().empty()) return nullptr;
    // Reads the database, not the manager's list as fetchKVGroup does, so it can also find a group
    // the list doesn't hold, such as one the user was only invited to, if its row is stored.
    return sharedUserDB().MU_KVGroup_QueryWithGroupID(notice.groupID());
}
