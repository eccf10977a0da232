// The group manager's exchanges with the IM server about the groups: the group list, single
// groups, the group-server token, created groups, server moves, quota and push settings.
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include <map>
#include <sstream>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMOperat/EIMEvents.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIM_Group_PushStatusList.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// msgNotifyStatus bits: a change sent and not yet confirmed, notifications on, off.
constexpr std::int32_t kImServerNotifyPending = 1;
constexpr std::int32_t kNotifyOn = 2;
constexpr std::int32_t kNotifyOff = 4;

// Gives null when the notification carries no NetCenterData, so a handler must test the result
// before it passes it to failed(), which takes a reference.
std::shared_ptr<NetCenterData> imServerDataOf(const ns::Notification& notification)
{
    return std::dynamic_pointer_cast<NetCenterData>(notification.object);
}

// Either field alone marks a failure: a request can end with status 0 and still carry an error
// code, and its out_pParam is then not read.
bool failed(const NetCenterData& data) { return data.out_status() != 0 || data.out_errorcode() != 0; }


CEIMProcess& engine() { return NetCenter::sharedNetCenter()->eimProcess(); }

// Hands over the address the group object holds at this moment, so a caller that learned a new one
// must call setaddr first. With no group service the call does nothing.
void giveAddress(const CEIMKVGroup& group)
{
    if (auto service = GroupManager::groupService()) service->updateGSAddrforGroupWithGID(group.addr(), group.groupID());
}

// Only builds the object. The caller puts it in the list, writes its row and gives its address to
// the group service. The keywords are derived from the name, so code that renames a group later
// has to set them again.
std::shared_ptr<CEIMKVGroup> newGroup(const std::string& id, const std::string& name, const std::string& addr,
                                      const std::string& code)
{
    auto group = std::make_shared<CEIMKVGroup>();
    group->setgroupID(id);
    group->setname(name);
    group->setaddr(addr);
    group->setcode(code);
    group->setstatus(kKVGroupMember);
    group->setkeywords(GroupManager::pinyin(name));
    return group;
}

// Gives each listed group that the push-state list names its new notification bits and
// writes its row.
template <class Change>
void changeNotifyBits(GroupManager& manager, const std::shared_ptr<ns::Object>& record, Change change)
{
    // The cast also covers a null record. Callers choose which side of the exchange to pass:
    // processGroupStatus the server's answer, processGroupSetStatus the list that was sent.
    const auto list = std::dynamic_pointer_cast<EIM_Group_PushStatusList>(record);
    if (!list) return;
    for (const auto& state : list->List()) {
        auto group = state ? manager.searchGroupWithGroupID(state->gid()) : nullptr;
        if (!group) continue;
        // The change gets the old bits and returns the complete new value, so it must carry over
        // the bits it does not mean to touch. The row is written even when the value stays the
        // same.
        group->setmsgNotifyStatus(change(*state, group->msgNotifyStatus()));
        (void)sharedUserDB().MU_KVGroup_UpdateData(group);
    }
}

}  // namespace

// ---- helpers shared by the manager's files ----

void GroupManager::withDelegate(const std::function<void(GroupManagerDelegate& delegate)>& call) const
{
    if (auto d = delegate(); d && call) call(*d);
}

void GroupManager::postGroupNotification(const char* name, ns::Dictionary info)
{
    // The sender is null, so observers have to take everything they need, the group or message
    // included, from the info dictionary.
    ns::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, ns::Value(std::move(info)));
}

// The trigger travels with the request as its input record and is read back in processFetchGroup,
// where it decides what follows the refresh. An empty trigger is sent as null, and the answer then
// only refreshes the group.
int GroupManager::fetchGroupWithGroupIDtrigger(const std::string& groupId, const std::string& trigger)
{
    return engine().fetchGroupWithGroupIDaction(groupId, trigger.empty() ? nullptr : EIM_StringRecord::make(trigger));
}

// ---- the group list ----

void GroupManager::reportGroupList(const Error& error)
{
    // This is the manager's own accessor to the list it holds, not the engine call of the same
    // name that asks the server. The delegate runs inside the callback, while the list is being
    // accessed.
    fetchGroupList([&](CEIMList&) {
        withDelegate([&](GroupManagerDelegate& d) { d.groupManagerdidUpdateGroupListerror(this, groupList_, error); });
    });
}

void GroupManager::sendGroupListRequest()
{
    // A non-zero result means no answer will come to finish the round, so the round is closed
    // here: the flag and the counter go back to their start values and the delegate hears of the
    // error at once.
    if (engine().fetchGroupList() != 0) {
        isUpdatingGroupList_.store(false);
        updateGroupListCounter_.store(0);
        reportGroupList(groupError(0));
        return;
    }
    isUpdatingGroupList_.store(true);
    updateGroupListCounter_.fetch_add(1);
}

void GroupManager::updateGroupList()
{
    // A call during a running round is dropped without a report of its own; the delegate hears the
    // outcome of the round already under way.
    if (isUpdatingGroupList_.load()) return;
    if (const Error error = checkNetworkIsReachableAndGroupEnabled()) {
        isUpdatingGroupList_.store(false);
        reportGroupList(error);
        return;
    }
    sendGroupListRequest();
}

void GroupManager::processFetchGroupList(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data) return;
    // A failed answer and one of an unexpected type are both turned into null, so they share the
    // retry path below.
    const auto answer = failed(*data) ? nullptr : std::dynamic_pointer_cast<EIM_Group_List_Info>(data->out_pParam());
    if (!answer) {
        // Tried again while the counter (kept across rounds) is below the limit.
        if (updateGroupListCounter_.load() < kGroupListTries) {
            // The updating flag is still up from the first send, so updateGroupList stays shut for
            // the whole series of tries.
            sendGroupListRequest();
            return;
        }
        isUpdatingGroupList_.store(false);
        reportGroupList(groupError(data->out_errorcode()));
        return;
    }
    hasUpdatedGroupList_.store(true);
    // An answer without quota leaves the counts from the last one in place.
    if (const auto& quota = answer->resourseInfo()) {
        availableCount_.store(quota->groupAvailableCount());
        totalCount_.store(quota->groupResourceTotalCount());
    }

    // Rebuilt in the answer's order; the groups it no longer lists are left over.
    std::vector<std::shared_ptr<CEIMKVGroup>> dropped;
    const auto service = GroupManager::groupService();
    // Known groups are lifted into a map, the list is emptied and then refilled from the answer.
    // With A, B, C held and C, A, D answered, the list becomes C, A, D: C and A keep their
    // objects, D is new and B ends up in dropped.
    fetchGroupList([&](CEIMList& groups) {
        std::map<std::string, std::shared_ptr<CEIMKVGroup>> known;
        std::vector<std::string> knownOrder;
        if (const auto& array = groups.ElementList_Array()) {
            for (const auto& object : *array) {
                if (auto group = std::dynamic_pointer_cast<CEIMKVGroup>(object)) {
                    // The map sorts by id, so knownOrder remembers the list's own order for the
                    // dropped groups. If an id occurs twice, the first object is kept and the id
                    // is noted once.
                    if (known.emplace(group->groupID(), group).second) knownOrder.push_back(group->groupID());
                }
            }
        }
        groups.removeAllObjects();
        for (const auto& info : answer->groupList()) {
            if (!info || info->groupID().empty()) continue;
            std::shared_ptr<CEIMKVGroup> group;
            if (auto it = known.find(info->groupID()); it != known.end()) {
                // The existing object is reused so that what this answer does not bring, such as
                // the file version, the code and the notification bits, survives the rebuild.
                group = it->second;
                // Erasing marks the group as still listed; whatever is left in the map after the
                // loop is no longer in the answer.
                known.erase(it);
                group->setname(info->groupName());
                group->setaddr(info->addr());
                group->setkeywords(pinyin(group->name()));
                (void)sharedUserDB().MU_KVGroup_UpdateData(group);
                (void)groups.appendaKey(group, group->groupID());
            } else {
                // The code stays empty here, as this path takes only id, name and address;
                // processFetchGroup sets it from its own answer.
                group = newGroup(info->groupID(), info->groupName(), info->addr(), {});
                (void)groups.appendaKey(group, group->groupID());
                (void)sharedUserDB().MU_KVGroup_InsertData(group);
            }
            // Done for known groups as well as new ones, because the answer may have brought a
            // different address for a group already held.
            if (service) service->updateGSAddrforGroupWithGID(group->addr(), group->groupID());
        }
        for (const auto& id : knownOrder) {
            if (auto it = known.find(id); it != known.end()) dropped.push_back(it->second);
        }
    });
    resortGroupListWithNotification(false);
    reportGroupList(std::nullopt);
    // Lowered only after the report, so an updateGroupList made by the delegate from within that
    // report is ignored rather than starting a second round.
    isUpdatingGroupList_.store(false);

    if (dropped.empty()) return;
    ns::Array invalid;
    // These groups already left the list when it was rebuilt. The notification therefore carries
    // the objects themselves, with their new status, and not just ids to look up.
    for (const auto& group : dropped) {
        group->setstatus(1);
        removeGroup(group);
        invalid.push_back(ns::Value(std::static_pointer_cast<ns::Object>(group)));
    }
    ns::Dictionary info;
    info.set(kInvalidGroupListKey, ns::Value(std::move(invalid)));
    postGroupNotification(kInvalidGroupListNotification, std::move(info));
}

// ---- single groups ----

void GroupManager::processFetchGroup(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data || failed(*data)) return;
    const auto answer = std::dynamic_pointer_cast<EIM_Group_List_Info>(data->out_pParam());
    // The answer has the same type as the full list's, but only its first entry is used.
    if (!answer || answer->groupList().empty() || !answer->groupList().front()) return;
    const auto& info = answer->groupList().front();
    if (info->groupID().empty()) return;

    auto group = searchGroupWithGroupID(info->groupID());
    bool resort = true;
    if (group) {
        // An existing group causes a resort only when its name changed; a new address or code
        // alone leaves the order as it is. The comparison must come before setname, or it would
        // never see a difference.
        resort = group->name() != info->groupName();
        group->setname(info->groupName());
        group->setcode(info->code());
        group->setaddr(info->addr());
        group->setkeywords(pinyin(group->name()));
        (void)sharedUserDB().MU_KVGroup_UpdateData(group);
    } else {
        group = newGroup(info->groupID(), info->groupName(), info->addr(), info->code());
        appendGroup(group);
        (void)sharedUserDB().MU_KVGroup_InsertData(group);
    }
    if (resort) resortGroupListWithNotification(true);
    // Must precede the trigger handling below, whose history fetch and join go out for this group
    // and need its address known.
    giveAddress(*group);

    const auto trigger = std::dynamic_pointer_cast<EIM_StringRecord>(data->in_pParam());
    if (!trigger) return;
    const std::string& action = trigger->Text();
    if (action == kTriggerGSNewMsg || action == kTriggerESNewMsg || action == kTriggerESOfflineMsg) {
        group->setfilterOfflineMsgEnabled(true);
        // The last argument is false only for kTriggerESOfflineMsg; the two new-message triggers
        // pass true. The filter flag is set on the group before the fetch starts.
        fetchHistroyMessagesForGroupignoreTimeMonitor(group, action != kTriggerESOfflineMsg);
    } else if (action == kTriggerGroupAssign) {
        ns::Dictionary info2;
        info2.set(kGroupInfoKey, ns::Value(std::static_pointer_cast<ns::Object>(group)));
        postGroupNotification(kGroupAssignNotification, std::move(info2));
    } else if (action == kTriggerESInvite) {
        giveAddress(*group);
        if (auto service = GroupManager::groupService()) {
            const auto me = CoreData::sharedCoreData()->curContact();
            // The group id as the request's record: the answer has no invitation notice to
            // read it from.
            service->acceptToJoinGroupWithGIDfromNamemsgObj(group->groupID(), me ? me->Name() : std::string(),
                                                            EIM_StringRecord::make(group->groupID()));
        }
    }
}

void GroupManager::processCreateNewGroup(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data || failed(*data)) return;
    const auto info = std::dynamic_pointer_cast<EIM_Group_Info>(data->out_pParam());
    if (!info || info->groupID().empty()) return;
    auto group = newGroup(info->groupID(), info->groupName(), info->addr(), {});
    // The group service learns where the new group lives, as with listed and fetched groups:
    // without the address it would drop the group's requests until the next group list. Before
    // the list is announced, so that whoever acts on the announcement finds the group reachable.
    giveAddress(*group);
    appendGroup(group);
    (void)sharedUserDB().MU_KVGroup_InsertData(group);
    resortGroupListWithNotification(true);
}

// ---- the token ----

void GroupManager::requestGroupAuthCode(bool startAgain)
{
    // Starting again sets the counter to 0 and the next line makes it 1, so the counter includes
    // the request about to go out. The first request and its repeats together thus never exceed
    // kGroupListTries.
    if (startAgain) tokenTries_.store(0);
    tokenTries_.fetch_add(1);
    (void)engine().fetchGroupAuthCode();
}

void GroupManager::processFetchGroupAuthCode(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data) return;
    const auto answer = failed(*data) ? nullptr : std::dynamic_pointer_cast<EIM_StringRecord>(data->out_pParam());
    if (!answer) {
        // A server that keeps failing is not asked in a tight loop: at most kGroupListTries
        // tries in a row, then none until the next refused authentication.
        if (tokenTries_.load() < kGroupListTries) requestGroupAuthCode(false);
        return;
    }
    // Success ends the series, so a later failure has all its tries again. The manager keeps the
    // token itself as well, even when there is no group service to give it to.
    tokenTries_.store(0);
    setToken(answer->Text());
    if (auto service = GroupManager::groupService()) service->setToken(answer->Text());
}

// Passing true opens a new series, so tries used up earlier do not block a fresh token after a
// refusal.
void GroupManager::groupServiceDidFaildAuth() { requestGroupAuthCode(true); }

// ---- server moves and quota ----

void GroupManager::processGroupServiceUpdate(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data || failed(*data)) return;
    const auto moves = std::dynamic_pointer_cast<EIM_Group_UpdateService>(data->out_pParam());
    if (!moves) return;
    for (const auto& [addr, ids] : moves->serviceUpdateInfo()) {
        std::istringstream list(ids);
        std::string id;
        // Each address comes with its group ids as one comma-separated text. For example "12,,15"
        // gives "12", an empty piece that is skipped, and "15"; blanks around an id are not
        // trimmed and would keep it from matching.
        while (std::getline(list, id, ',')) {
            auto group = id.empty() ? nullptr : searchGroupWithGroupID(id);
            if (!group) continue;
            group->setaddr(addr);
            (void)sharedUserDB().MU_KVGroup_UpdateData(group);
            giveAddress(*group);
        }
    }
    // Acknowledged once for the whole notice, after the moves are applied, even if none of its ids
    // is in the list. An empty message id is passed on as absent. A failed or unreadable notice
    // returned earlier and is not acknowledged.
    ackWithEventTypemid(kEventGroupServiceUpdate, moves->mid().empty() ? std::nullopt : std::optional(moves->mid()));
}

void GroupManager::processGroupResourseUpdate(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data || failed(*data)) return;
    const auto quota = std::dynamic_pointer_cast<EIM_Group_ResourseInfo>(data->out_pParam());
    if (!quota) return;
    // The same two counters that a group list answer fills; whichever arrives last wins.
    totalCount_.store(quota->groupResourceTotalCount());
    availableCount_.store(quota->groupAvailableCount());
    ackWithEventTypemid(kEventGroupResourceUpdate, quota->mid().empty() ? std::nullopt : std::optional(quota->mid()));
}

// ---- push settings ----

int GroupManager::groupPushStatusWithGIDs(const std::string& gids) { return engine().groupPushStatusWithGIDs(gids); }

int GroupManager::setGroupPushStatus(const ns::Array& groups)
{
    std::vector<ns::Value> entries;
    for (const auto& item : groups) {
        if (!item.isDictionary()) continue;
        // On the way in "gid" holds the group object; the entry built below carries the id text
        // under the same key. Items that are no dictionary or hold no group are left out, and the
        // engine is called even if nothing remains.
        const auto group = item.dictionary()["gid"].objectAs<CEIMKVGroup>();
        if (!group) continue;
        ns::Dictionary entry;
        entry.set("gid", group->groupID());
        entry.set("status", 0);
        entries.push_back(ns::Value(std::move(entry)));
    }
    return engine().setGroupPushStatus(entries);
}

void GroupManager::processGroupStatus(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    if (!data || failed(*data)) return;
    changeNotifyBits(*this, data->out_pParam(), [](const EIM_Group_PushStatus& state, std::int32_t bits) {
        const int setting = (bits & kNotifyOn) ? 1 : (bits & kNotifyOff) ? 2 : 1;
        // On turns to off while the other bits stay: 2 becomes 4, and 3, with a change still
        // pending, becomes 5.
        if (state.status() == 0 && setting == 1) return (bits ^ kNotifyOn) | kNotifyOff;
        // The way back: 4 becomes 2 and 5 becomes 3. A state that already agrees with the setting
        // returns the bits unchanged.
        if (state.status() == 1 && setting == 2) return (bits ^ kNotifyOff) | kNotifyOn;
        return bits;
    });
}

void GroupManager::processGroupSetStatus(const ns::Notification& notification)
{
    const auto data = imServerDataOf(notification);
    // A refused change returns here, so its groups keep the pending bit.
    if (!data || failed(*data)) return;
    // The groups are taken from the request's own list, since the confirmation concerns what was
    // sent. For a group with the pending bit set, 5 becomes 4 and the on or off bit is kept.
    changeNotifyBits(*this, data->in_pParam(),
                     [](const EIM_Group_PushStatus&, std::int32_t bits) { return bits ^ kImServerNotifyPending; });
}
