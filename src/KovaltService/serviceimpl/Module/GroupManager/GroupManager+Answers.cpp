#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include <map>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "GroupService/GSGroupRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "platform/dispatch/SerialLane.h"
#include "platform/foundation/SystemLog.h"

// Every result of the group service reaches the manager here, on the thread that finished the
// request (a group server's reading thread, the library's timer for a time-out). The moved-group
// failure is applied there, under the list lock; every other result is packed into an answer
// dictionary and handled on the answer lane (a serial lane on the global queue, one for the
// process) by the handler its event type names in the table below: one answer at a time, in
// the order the results were delivered, so that a group's messages are stored in the order they
// came.
//
// An answer names its group by id: a group that is not in the list (or, for an invitation,
// has no stored row) changes nothing and is reported without a group.

namespace {

using Handler = void (GroupManager::*)(const ns::Dictionary&);

// Event type of the request -> the handler of its answers. Types that are not here (4, 7, 11
// to 15, 24 to 26, and anything unknown) are dropped.
const std::map<int, Handler>& answerHandlers()
{
    static const std::map<int, Handler> handlers{
        {1, &GroupManager::processUpdateGroupInfoResponse},
        {2, &GroupManager::processEditGroupInfoResponse},
        {3, &GroupManager::processUpdateGroupMembers},
        {5, &GroupManager::processReceiveGroupMsg},
        {6, &GroupManager::processFetchHistroyMessage},
        {8, &GroupManager::processRejectJoinResponse},
        {9, &GroupManager::processAceptInviteResponse},
        {10, &GroupManager::processQuitGroupResponse},
        {16, &GroupManager::processSendGroupMsgResponse},
        {17, &GroupManager::processSharedFileListResponse},
        {18, &GroupManager::processSharedFilesListResponse},
        {19, &GroupManager::processUploddFileResponse},
        {20, &GroupManager::processReUploadFileResponse},
        {21, &GroupManager::processDownloadFileResponse},
        {22, &GroupManager::processDownloadFileResponse},
        {23, &GroupManager::processSharedFileInfoResponse},
        {27, &GroupManager::processActiveUploadFileResponse},
    };
    return handlers;
}

// The lane the group service's results are handled on. Never destroyed: results may still be
// delivered while the process exits.
dispatch::SerialLane& answerLane()
{
    static auto* lane = new dispatch::SerialLane;
    return *lane;
}

constexpr int kFailed = 1;
constexpr int kGroupMovedCode = GroupService::kGroupTransferCode;
constexpr std::int32_t kGroupLeft = 1;


void writeGroup(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (sharedUserDB().MU_KVGroup_UpdateData(group) == 0) ns::logWarning("group {}: row not written", group->groupID());
}

std::string answersTextOf(const std::shared_ptr<ns::Object>& record)
{
    if (const auto text = std::dynamic_pointer_cast<EIM_StringRecord>(record)) return text->Text();
    return {};
}

// The user information of a notification about one group.
ns::Dictionary groupInfo(const std::shared_ptr<CEIMKVGroup>& group)
{
    ns::Dictionary info;
    info.set(GroupManager::kGroupInfoKey, ns::Value(std::static_pointer_cast<ns::Object>(group)));
    return info;
}

// Writes a notice's processing state: to the notice's own row, or (`wholeGroup`) to every
// notice of its group of the same kind.
void writeProcessStatus(const CEIMKVGroupNotificationMsg& notice, std::int32_t status, bool wholeGroup)
{
    const std::int32_t written =
        wholeGroup ? sharedUserDB().MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(status, notice.groupID(),
                                                                                              notice.MsgSubType())
                   : sharedUserDB().MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(status, notice.RecordID());
    if (written == 0) ns::logWarning("group {}: invitation state not written", notice.groupID());
}

}  // namespace

void GroupManager::groupServicetypestatuserrorCodeinParamoutParam(GroupService* /*service*/, int type, int status,
                                                                  int errorCode,
                                                                  const std::shared_ptr<ns::Object>& inParam,
                                                                  const std::shared_ptr<ns::Object>& outParam)
{
    if (status == kFailed && errorCode == kGroupMovedCode) {
        // The group service sends the moved group's requests to its new server itself; the
        // manager only keeps the address.
        const auto moved = std::dynamic_pointer_cast<GSGroupTransferInfo>(outParam);
        if (!moved) return;
        fetchGroupList([&](CEIMList& groups) {
            const auto group = groups.searchAs<CEIMKVGroup>(moved->gid());
            if (!group) return;
            group->setaddr(moved->address());
            writeGroup(group);
        });
        return;
    }
    const auto handler = answerHandlers().find(type);
    if (handler == answerHandlers().end()) return;
    ns::Dictionary resDict;
    resDict.set(kResponseStatusKey, ns::Value(static_cast<std::int64_t>(status)));
    resDict.set(kResponseErrorCodeKey, ns::Value(static_cast<std::int64_t>(errorCode)));
    if (inParam) resDict.set(kResponseInParamKey, ns::Value(inParam));
    if (outParam) resDict.set(kResponseOutParamKey, ns::Value(outParam));
    // The manager lives until the process ends; the weak reference only keeps a test's own
    // manager from being kept alive by answers still queued.
    std::weak_ptr<GroupManager> weak = std::static_pointer_cast<GroupManager>(shared_from_this());
    answerLane().async([weak, method = handler->second, resDict = std::move(resDict)] {
        if (const auto self = weak.lock()) ((*self).*method)(resDict);
    });
}

void GroupManager::processUpdateGroupInfoResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>&,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        std::shared_ptr<CEIMKVGroup> group;
        const auto info = std::dynamic_pointer_cast<GSGroupInfo>(outParam);
        if (!error && info) group = searchGroupWithGroupID(info->gid());
        if (group) {
            const bool renamed = group->name() != info->name();
            group->setgroupID(info->gid());
            group->setcode(info->code());
            group->setname(info->name());
            group->setkeywords(pinyin(info->name()));
            group->settitle(info->title());
            group->setnotice(info->notice());
            group->setownerName(info->ownerName());
            group->setownerJID(info->ownerJID());
            group->setcreateTime(info->createTime());
            group->setmemberCount(static_cast<std::int32_t>(info->memberCount()));
            group->setmemberLimit(static_cast<std::int32_t>(info->memberLimit()));
            writeGroup(group);
            if (renamed) resortGroupListWithNotification(true);
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidUpdateGroupInfoerror(this, group, error);
    });
}

void GroupManager::processEditGroupInfoResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>&,
                                                              const Error& error) {
        std::shared_ptr<CEIMKVGroup> group;
        const auto sent = std::dynamic_pointer_cast<GSGroupEditInfo>(inParam);
        if (!error && sent) group = searchGroupWithGroupID(sent->gid());
        if (group) {
            // The edit request writes every value; empty ones are the values left as they were.
            const bool renamed = !sent->name().empty();
            if (renamed) {
                group->setname(sent->name());
                group->setkeywords(pinyin(sent->name()));
            }
            if (!sent->title().empty()) group->settitle(sent->title());
            if (!sent->notice().empty()) group->setnotice(sent->notice());
            writeGroup(group);
            if (renamed) resortGroupListWithNotification(true);
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidFinishEditInfoForGrouperror(this, group, error);
    });
}

void GroupManager::processUpdateGroupMembers(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>&,
                                                              const std::shared_ptr<ns::Object>& outParam,
                                                              const Error& error) {
        std::shared_ptr<CEIMKVGroup> group;
        const auto answer = std::dynamic_pointer_cast<GSGroupMemberInfo>(outParam);
        if (!error && answer) group = searchGroupWithGroupID(answer->gid());
        if (group) {
            auto& members = *group->memberList();
            const std::int32_t before = members.count();
            // The present members by JID: those the answer names again are kept (objects and
            // all), the rest are no longer members.
            std::map<std::string, std::shared_ptr<CEIMKVGroupMember>> present;
            for (std::int32_t i = 0; i < before; ++i) {
                if (auto member = members.objectAtIndexAs<CEIMKVGroupMember>(i)) present[member->jid()] = member;
            }
            members.removeAllObjects();
            for (const auto& listed : answer->memberList()) {
                if (!listed) continue;
                std::shared_ptr<CEIMKVGroupMember> member;
                if (const auto kept = present.find(listed->jid()); kept != present.end()) {
                    member = kept->second;
                    present.erase(kept);
                } else {
                    member = std::make_shared<CEIMKVGroupMember>();
                    member->setgroupID(group->groupID());
                    member->setjid(listed->jid());
                }
                member->setname(listed->name());
                member->setrole(static_cast<std::int32_t>(listed->role()));
                (void)members.appendaKey(member, member->jid());
                if (sharedUserDB().MU_KVGroupMember_InsertData(member) == 0) {
                    ns::logWarning("group {}: member row not written", group->groupID());
                }
            }
            for (const auto& [jid, gone] : present) {
                if (sharedUserDB().MU_KVGroupMember_DeleteData(gone) == 0) {
                    ns::logWarning("group {}: member row not deleted", group->groupID());
                }
            }
            if (members.count() != before) {
                if (const auto service = NetCenter::sharedNetCenter()->groupService()) {
                    (void)service->updateGroupInfoForGID(group->groupID());
                }
            }
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidUpdateGroupMembererror(this, group, error);
    });
}

void GroupManager::processQuitGroupResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>&,
                                                              const Error& error) {
        const auto group = searchGroupWithGroupID(answersTextOf(inParam));
        if (group && !error) {
            group->setstatus(kGroupLeft);
            FileTransferCenter::sharedFTCenter()->cancelReceiveFTTaskWithJRID(group->groupID());
            removeGroup(group);
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidFinishQuitGrouperror(this, group, error);
    });
}

void GroupManager::processAceptInviteResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>&,
                                                              const Error& error) {
        // The acceptance sent after the group was fetched carries only the group id.
        const auto notice = std::dynamic_pointer_cast<CEIMKVGroupNotificationMsg>(inParam);
        const std::string gid = notice ? notice->groupID() : answersTextOf(inParam);
        if (!notice && !gid.empty()) {
            if (error) {
                refuseFetchedGroupAcceptance(gid);
                if (const auto receiver = delegate()) receiver->groupManagerdidFinishAcceptInviteForGrouperror(this, nullptr, error);
                return;
            }
            // Confirmed: the group's invitations read accepted instead of answered for ever.
            if (sharedUserDB().MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(kKVNoticeAccepted, gid,
                                                                                          kKVNoticeInvitation) == 0)
                ns::logWarning("group {}: invitation state not written", gid);
        }
        const auto stored = gid.empty() ? nullptr : sharedUserDB().MU_KVGroup_QueryWithGroupID(gid);
        if (!stored) ns::logInfo("group {}: acceptance answered for a group without a stored row", gid);
        if (!stored || stored->status() != kKVGroupMember) {
            if (error) {
                if (notice) {
                    notice->setprocessStatus(kKVNoticeUnhandled);
                    writeProcessStatus(*notice, kKVNoticeUnhandled, false);
                }
            } else {
                std::shared_ptr<CEIMKVGroup> group;
                if (stored) {
                    // The listed object, when the group is listed already, stays the one others hold.
                    group = searchGroupWithGroupID(gid);
                    if (!group) group = stored;
                    group->setstatus(kKVGroupMember);
                    group->setkeywords(pinyin(group->name()));
                    writeGroup(group);
                    appendGroup(group);
                    resortGroupListWithNotification(true);
                }
                if (notice) {
                    notice->setprocessStatus(kKVNoticeAccepted);
                    writeProcessStatus(*notice, kKVNoticeAccepted, true);
                }
                if (group) postGroupNotification(kSuccessJoinGroupNotification, groupInfo(group));
            }
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidFinishAcceptInviteForGrouperror(this, notice, error);
    });
}

// A refused acceptance of an invitation whose group had no stored row. The group was fetched
// from the IM server first, which stored and listed it as a member group, and the acceptance
// carried only its id: the group leaves the list again (the user did not join it) and the
// group's invitations can be answered again instead of waiting as answered for ever.
void GroupManager::refuseFetchedGroupAcceptance(const std::string& gid)
{
    if (sharedUserDB().MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(kKVNoticeUnhandled, gid,
                                                                                  kKVNoticeInvitation) == 0)
        ns::logWarning("group {}: invitation state not written", gid);
    if (const auto group = searchGroupWithGroupID(gid)) {
        group->setstatus(kGroupLeft);
        removeGroup(group);
    }
}

void GroupManager::processRejectJoinResponse(const ns::Dictionary& resDict)
{
    processGroupServiceResponseDictcompleteBlock(resDict, [&](const std::shared_ptr<ns::Object>& inParam,
                                                              const std::shared_ptr<ns::Object>&,
                                                              const Error& error) {
        const auto notice = std::dynamic_pointer_cast<CEIMKVGroupNotificationMsg>(inParam);
        if (notice) {
            if (error) {
                notice->setprocessStatus(kKVNoticeUnhandled);
                writeProcessStatus(*notice, kKVNoticeUnhandled, false);
            } else {
                notice->setprocessStatus(kKVNoticeRefused);
                writeProcessStatus(*notice, kKVNoticeRefused, true);
                if (const auto stored = sharedUserDB().MU_KVGroup_QueryWithGroupID(notice->groupID())) {
                    postGroupNotification(kRejectJoinGroupNotification, groupInfo(stored));
                }
            }
        }
        if (const auto receiver = delegate()) receiver->groupManagerdidFinishRejectInviteForGrouperror(this, notice, error);
    });
}
