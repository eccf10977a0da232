// The group manager's invitations, members and group events: the user's operations on a
// group's description, its members and its invitations, and the IM server's pushed group
// events (description changed, invitation, members changed, owner changed, dissolved).
//
// How a failure is contained. A user operation first passes the environment check; a refusal
// is reported at once to the delegate with the check's error and nothing is sent. Without a
// group service (none is installed) a passed request reaches nobody, as the other group
// requests do. A pushed event that reports a failure, or arrives while the company has no
// group resource, is ignored; one for a group that is not in the list changes nothing but is
// acknowledged as its handler says. Null records and groups are checked where they are read.
//
// Threads: the user operations run on the caller's thread and return once the request is with
// the group service. The pushed events arrive on the net center's global queue, several at a
// time; list changes take the list's lock (through the list operations); a group found in the
// list and its member list are changed without a lock of their own.
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/EIMEvents.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Value.h"

namespace {



// This user as the directory knows it: the name sent with an answer to an invitation, and the
// JID that tells whether a member change concerns the user.
std::shared_ptr<CEIMLocContact> membersMe() { return CoreData::sharedCoreData()->curContact(); }
std::string myName()
{
    const auto contact = membersMe();
    return contact ? contact->Name() : std::string();
}

// The user information of a group notification: the group under GMGroupInfoKey, beside what
// `info` holds already.
ns::Dictionary withGroup(const std::shared_ptr<CEIMKVGroup>& group, ns::Dictionary info = {})
{
    info.set(GroupManager::kGroupInfoKey, ns::Value(std::static_pointer_cast<ns::Object>(group)));
    return info;
}

// Asks the group service for the group's description (answer type 1).
void askGroupInfo(const CEIMKVGroup& group)
{
    if (const auto service = GroupManager::groupService()) (void)service->updateGroupInfoForGID(group.groupID());
}

// The member with that JID in the group's member list, or null.
std::shared_ptr<CEIMKVGroupMember> memberOf(const CEIMKVGroup& group, const std::string& jid)
{
    const auto& members = group.memberList();
    return members ? members->searchAs<CEIMKVGroupMember>(jid) : nullptr;
}

bool hasLoadedMembers(const CEIMKVGroup& group) { return group.memberList() && group.memberList()->count() > 0; }

// The id to acknowledge a pushed event with; none when the server asked for no acknowledgement.
std::optional<std::string> ackID(const EIM_TAVOR_EVENT& event)
{
    return event.mid().empty() ? std::nullopt : std::optional<std::string>(event.mid());
}

}  // namespace

// ---- helpers of this concern ----

template <class Record>
std::shared_ptr<Record> GroupManager::pushedGroupEvent(const ns::Notification& notification) const
{
    if (corpGroupStatus() == 2) {
        ns::logInfo("[GroupManager] a pushed group event is ignored: the company has no groups");
        return nullptr;
    }
    const auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0) return nullptr;
    return std::dynamic_pointer_cast<Record>(data->out_pParam());
}

void GroupManager::renameGroup(CEIMKVGroup& group, const std::string& name)
{
    group.setname(name);
    group.setkeywords(pinyin(name));
}

void GroupManager::writeNoticeProcessStatus(CEIMKVGroupNotificationMsg& notice, std::int32_t processStatus)
{
    notice.setprocessStatus(processStatus);
    (void)sharedUserDB().MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(processStatus, notice.RecordID());
}

// ---- user operations ----

void GroupManager::requestForGroup(const std::shared_ptr<CEIMKVGroup>& group,
                                   const std::function<void(GroupService& service)>& request, GroupReport refused)
{
    if (!group) return;
    checkGroupEnvironmentWithAvailableunavailable(
        [&] {
            if (const auto service = GroupManager::groupService()) request(*service);
        },
        [&](const KSError& error) { withDelegate([&](GroupManagerDelegate& d) { (d.*refused)(this, group, error); }); });
}

void GroupManager::refreshInfoForGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    requestForGroup(
        group, [&](GroupService& service) { (void)service.updateGroupInfoForGID(group->groupID()); },
        &GroupManagerDelegate::groupManagerdidUpdateGroupInfoerror);
}

void GroupManager::editInfoForGroupwithNametitlenotice(const std::shared_ptr<CEIMKVGroup>& group,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& title,
                                                       const std::optional<std::string>& notice)
{
    // A value not given is sent as the group has it now.
    requestForGroup(
        group,
        [&](GroupService& service) {
            service.editGroupForGIDwithNametitlenotice(group->groupID(), name.value_or(group->name()),
                                                       title.value_or(group->title()), notice.value_or(group->notice()));
        },
        &GroupManagerDelegate::groupManagerdidFinishEditInfoForGrouperror);
}

void GroupManager::updateMemberListForGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    requestForGroup(
        group, [&](GroupService& service) { service.updateGroupMembersForGID(group->groupID()); },
        &GroupManagerDelegate::groupManagerdidUpdateGroupMembererror);
}

void GroupManager::exitGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    requestForGroup(
        group, [&](GroupService& service) { service.requestQuitGroupWithGID(group->groupID()); },
        &GroupManagerDelegate::groupManagerdidFinishQuitGrouperror);
}

// The answer (type 8) confirms or fails the rejection. A group that is not stored has no
// server address to send the rejection to (the group service would drop it unanswered, and
// the notice would wait as answered for ever), so that rejection fails at once with error 6
// and the notice can be answered again.
void GroupManager::rejectJoinGroupWithNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice) return;
    const auto report = [&](const Error& error) {
        withDelegate([&](GroupManagerDelegate& d) { d.groupManagerdidFinishRejectInviteForGrouperror(this, notice, error); });
    };
    checkGroupEnvironmentWithAvailableunavailable(
        [&] {
            const auto stored = groupInfo(*notice);
            if (!stored) {
                writeNoticeProcessStatus(*notice, kKVNoticeUnhandled);
                report(groupError(6));
                return;
            }
            writeNoticeProcessStatus(*notice, kKVNoticeAnswerSent);
            const auto service = GroupManager::groupService();
            if (!service) return;
            service->updateGSAddrforGroupWithGID(stored->addr(), stored->groupID());
            service->rejectToJoinGroupWithGIDfromNametoJIDreasonmsgObj(notice->groupID(), myName(), notice->fromJID(),
                                                                       "", notice);
        },
        report);
}

// A group that is not stored is fetched from the IM server first; the single-group answer
// then sends the acceptance. When the engine refuses that request nothing is under way, so
// the notice returns to "not answered" and the refusal is reported (error 0).
void GroupManager::acceptJoinGroupWithGIDWithNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice)
{
    if (!notice) return;
    const auto report = [&](const Error& error) {
        withDelegate([&](GroupManagerDelegate& d) { d.groupManagerdidFinishAcceptInviteForGrouperror(this, notice, error); });
    };
    checkGroupEnvironmentWithAvailableunavailable(
        [&] {
            writeNoticeProcessStatus(*notice, kKVNoticeAnswerSent);
            const auto stored = groupInfo(*notice);
            if (!stored) {
                if (fetchGroupWithGroupIDtrigger(notice->groupID(), kTriggerESInvite) < 0) {
                    writeNoticeProcessStatus(*notice, kKVNoticeUnhandled);
                    report(groupError(0));
                }
                return;
            }
            const auto service = GroupManager::groupService();
            if (!service) return;
            service->updateGSAddrforGroupWithGID(stored->addr(), stored->groupID());
            service->acceptToJoinGroupWithGIDfromNamemsgObj(stored->groupID(), myName(), notice);
        },
        report);
}

// ---- pushed group events ----

void GroupManager::processGroupInfoUpdate(const ns::Notification& notification)
{
    const auto event = pushedGroupEvent<EIM_Group_UpdateInfo>(notification);
    if (!event) return;
    if (const auto group = searchGroupWithGroupID(event->groupID())) {
        if (!event->title().empty()) group->settitle(event->title());
        if (!event->notice().empty()) group->setnotice(event->notice());
        const bool named = !event->groupName().empty();
        if (named) renameGroup(*group, event->groupName());
        (void)sharedUserDB().MU_KVGroup_UpdateData(group);
        if (named) {
            resortGroupListWithNotification(true);
            // The recent list shows the group's name: its row is reported changed.
            auto store = CoreData::sharedCoreData();
            std::shared_ptr<CEIMRecentMsg> row;
            if (const auto rows = store->messageList())
                row = ns::synchronized(*rows, [&] { return rows->searchAs<CEIMRecentMsg>(group->groupID()); });
            if (CoreDataDelegate* target = store->delegate(); row && target) target->coreDatamessageStatusChanged(*store, row);
        }
        postGroupNotification(kGroupInfoDidUpdateNotification, withGroup(group));
    }
    ackWithEventTypemid(kEventGroupUpdate, ackID(*event));
}

void GroupManager::processNewGroupInvite(const ns::Notification& notification)
{
    const auto event = pushedGroupEvent<EIM_Group_InviteInfo>(notification);
    if (!event) return;
    // A group the user is invited to stays out of the list until the acceptance is confirmed.
    auto group = searchGroupWithGroupID(event->groupID());
    if (!group) group = std::make_shared<CEIMKVGroup>();
    group->setgroupID(event->groupID());
    renameGroup(*group, event->groupName());
    group->setcode(event->groupCode());
    group->setaddr(event->groupAddr());
    group->settitle(event->title());
    group->setnotice(event->notice());
    group->setownerJID(event->ownerJID());
    group->setownerName(event->ownerName());
    group->setcreateTime(event->createStamp());
    group->setmemberCount(static_cast<std::int32_t>(event->memberCount()));
    group->setmemberLimit(static_cast<std::int32_t>(event->memberLimit()));
    group->setstatus(kKVGroupInvited);
    (void)sharedUserDB().MU_KVGroup_UpdateData(group);

    // One notice per invitation: a repeated mid is not stored or announced again. The notice
    // table keeps every notice by its mid, so an invitation without one (the server asked for no
    // acknowledgement) cannot be stored, and a notice that was not stored is not announced.
    if (event->mid().empty()) {
        ns::logWarning("[GroupManager] group {}: an invitation without an event id is not stored", event->groupID());
        return;
    }
    if (sharedUserDB().MU_KVGroup_Notification_Msg_QueryMsgIsExistWithMid(event->mid())) return;
    const auto notice = CoreData::sharedCoreData()->saveGroupInviteMessagefromNamefromJIDmidstamp(
        group, event->fromName(), event->fromJID(), event->mid(), event->stamp());
    if (!notice || notice->RecordID() < 0) return;
    // Acknowledged once the user reads the notice (setRead).
    ns::Dictionary info;
    info.set(kGroupNotificatioMsgKey, ns::Value(std::static_pointer_cast<ns::Object>(notice)));
    postGroupNotification(kNewInvationNotification, withGroup(group, std::move(info)));
}

void GroupManager::processRejectGroupInvite(const ns::Notification& /*notification*/)
{
    // Another user declined an invitation of this user's: nothing follows.
}

void GroupManager::processGroupMembersUpdate(const ns::Notification& notification)
{
    const auto event = pushedGroupEvent<EIM_Group_UpdateUserInfo>(notification);
    if (!event) return;
    const auto group = searchGroupWithGroupID(event->groupID());
    const auto contact = membersMe();
    bool removed = false;
    for (const auto& change : event->memberUpdateInfoList()) {
        if (change && contact && change->jid() == contact->JID() && change->updateType() == kGroupMemberRemove)
            removed = true;
    }

    if (removed && group) {
        // No other change of the event is applied to a group the user no longer belongs to.
        group->setstatus(kKVGroupRemoved);
        removeGroup(group);
        postGroupNotification(kBeRemovedNotification, withGroup(group));
    } else if (group && hasLoadedMembers(*group)) {
        const bool renamed = !event->groupName().empty() && event->groupName() != group->name();
        if (renamed) renameGroup(*group, event->groupName());
        if (!event->groupCode().empty()) group->setcode(event->groupCode());
        if (renamed) resortGroupListWithNotification(true);

        bool membershipChanged = false;
        CMobileDB& db = sharedUserDB();
        const auto& members = group->memberList();
        for (const auto& change : event->memberUpdateInfoList()) {
            if (!change) continue;
            switch (change->updateType()) {
            case kGroupMemberNew: {
                auto member = std::make_shared<CEIMKVGroupMember>();
                member->setgroupID(group->groupID());
                member->setjid(change->jid());
                member->setname(change->name());
                member->setrole(kKVRoleMember);
                // A member listed already keeps its place, role and row.
                if (members->appendaKey(member, change->jid()) == 1) (void)db.MU_KVGroupMember_InsertData(member);
                membershipChanged = true;
                break;
            }
            case kGroupMemberExit:
            case kGroupMemberRemove:
                if (const auto member = memberOf(*group, change->jid())) {
                    (void)db.MU_KVGroupMember_DeleteData(member);
                    members->removeObjectByKey(change->jid());
                }
                membershipChanged = true;
                break;
            case kGroupMemberAddAdmin:
            case kGroupMemberDeleteAdmin:
                if (const auto member = memberOf(*group, change->jid())) {
                    member->setrole(change->updateType() == kGroupMemberAddAdmin ? kKVRoleAdmin : kKVRoleMember);
                    (void)db.MU_KVGroupMember_UpdateMemberRole(member);
                }
                break;
            default:
                break;
            }
        }
        postGroupNotification(kMemberUpdateNotification, withGroup(group));
        // The counts of the group's description follow a change of its members.
        if (membershipChanged) askGroupInfo(*group);
    }
    ackWithEventTypemid(kEventGroupUserUpdate, ackID(*event));
}

void GroupManager::processGroupAssignInfo(const ns::Notification& notification)
{
    const auto event = pushedGroupEvent<EIM_Group_AssignInfo>(notification);
    if (!event) return;
    const auto group = searchGroupWithGroupID(event->groupID());
    if (group && hasLoadedMembers(*group)) {
        CMobileDB& db = sharedUserDB();
        const auto& members = group->memberList();
        for (std::int32_t i = 0; i < members->count(); ++i) {
            const auto member = members->objectAtIndexAs<CEIMKVGroupMember>(i);
            if (!member || member->role() != kKVRoleOwner) continue;
            member->setrole(kKVRoleMember);
            (void)db.MU_KVGroupMember_UpdateMemberRole(member);
            break;
        }
        auto owner = memberOf(*group, event->ownerJID());
        if (owner) {
            owner->setrole(kKVRoleOwner);
            (void)db.MU_KVGroupMember_UpdateMemberRole(owner);
        } else {
            // An owner the loaded list does not hold yet joins it with its own row (a role
            // written alone would change no row).
            owner = std::make_shared<CEIMKVGroupMember>();
            owner->setgroupID(group->groupID());
            owner->setjid(event->ownerJID());
            owner->setname(event->ownerName());
            owner->setrole(kKVRoleOwner);
            (void)members->appendaKey(owner, event->ownerJID());
            (void)db.MU_KVGroupMember_InsertData(owner);
            askGroupInfo(*group);
        }
        postGroupNotification(kGroupAssignNotification, withGroup(group));
    } else {
        // The single-group answer posts the owner change.
        (void)fetchGroupWithGroupIDtrigger(event->groupID(), kTriggerGroupAssign);
    }
    ackWithEventTypemid(kEventGroupAssign, ackID(*event));
}

void GroupManager::processGroupDestoryInfo(const ns::Notification& notification)
{
    const auto event = pushedGroupEvent<EIM_Group_DestroyInfo>(notification);
    if (!event) return;
    const auto group = searchGroupWithGroupID(event->groupID());
    // A group the list does not hold is neither applied nor acknowledged.
    if (!group) return;
    group->setstatus(kKVGroupDissolved);
    removeGroup(group);
    postGroupNotification(kGroupDissolveNotification, withGroup(group));
    ackWithEventTypemid(kEventGroupDestroy, ackID(*event));
}
