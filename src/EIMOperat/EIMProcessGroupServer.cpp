// The facade's group-server bootstrap requests: the group list and one group with their
// servers' addresses, the group-server token, group creation, the poll and acknowledgement of
// group events, and the groups' push settings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "EIMOperat/EIM_Group_PushStatusList.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultGroupServer.h"
#include "PubArith/KArith.h"
#include "platform/foundation/Value.h"

namespace {


// The server's name of an acknowledged group event, or nullptr for a number outside 127-136.
const char* groupEventName(int event)
{
    // The position in this table is the mapping, since the index is the event number minus 127:
    // 127 gives "gs_group_update", 130 gives "gs_msg_new" and 136 gives "gs_msg_offline".
    // Reordering entries changes which event gets acknowledged, and a new name belongs at the end,
    // with the upper bound below raised to match.
    static constexpr const char* kNames[] = {
        "gs_group_update",        "gs_service_update",      "gs_resource_update", "gs_msg_new",
        "gs_user_invite_request", "gs_user_invite_reject",  "gs_user_update",     "gs_group_assign",
        "gs_group_destroy",       "gs_msg_offline",
    };
    // Has to come before the lookup: the number is signed and unchecked by the caller, so 126
    // would index at -1 and 137 one past the end.
    if (event < 127 || event > 136) return nullptr;
    return kNames[event - 127];
}

}  // namespace

int CEIMProcess::fetchGroupList()
{
    return engine::guarded("group list request", [&] {
        return engine::queueServerIq("get", "<query xmlns='tavor:gs:list'><event type='nopush'/></query>",
                                     kEventGroupList, std::make_shared<IqResultGroupList>(), nullptr);
    });
}

// The action takes the record slot that fetchGroupList leaves null. It is moved out inside the
// lambda, so the parameter must not be used after that call; a null action is passed on without a
// check.
int CEIMProcess::fetchGroupWithGroupIDaction(const std::string& groupID, std::shared_ptr<ns::Object> action)
{
    return engine::guarded("group request", [&] {
        return engine::queueServerIq(
            "get", "<query xmlns='tavor:gs:list'><group id='" + KArith::URLEncode(groupID) + "'/></query>",
            kEventGroupInfo, std::make_shared<IqResultGroupInfo>(), std::move(action));
    });
}

// First half of a pair on the "tavor:event" namespace: this polls for events, and
// deleteGroupMsgWithTypemid confirms them one at a time with a "receive" action.
int CEIMProcess::fetchGroupOfflineMsg()
{
    return engine::guarded("group event poll", [&] {
        return engine::queueServerIq("get", "<query xmlns='tavor:event'><action type='poll'/></query>",
                                     kEventGroupOfflineMsg, std::make_shared<IqResultFetchGroupOfflineMsg>(), nullptr);
    });
}

int CEIMProcess::fetchGroupAuthCode()
{
    return engine::guarded("group token request", [&] {
        return engine::queueServerIq("get", "<query xmlns='tavor:gs:auth'/>", kEventGroupAuthCode,
                                     std::make_shared<IqResultGroupAuthCode>(), nullptr);
    });
}

// The members travel as one string in a single user element. The list is not split or checked
// here, so its separators go through the escaping together with the addresses.
int CEIMProcess::createGroupWithNametitlememberJIDs(const std::string& name, const std::string& title,
                                                    const std::string& memberJIDs)
{
    return engine::guarded("group creation", [&] {
        const std::string query = "<query xmlns='tavor:gs:manage'><action type='create_group'/><group name='" +
                                  KArith::URLEncode(name) + "'><title>" + KArith::URLEncode(title) + "</title><user>" +
                                  KArith::URLEncode(memberJIDs) + "</user></group></query>";
        // The record keeps the name as the caller gave it, while the query holds the escaped form.
        // Title and members are not kept with the request.
        return engine::queueServerIq("set", query, kEventGroupCreate, std::make_shared<IqResultCreateNewGroup>(),
                                     EIM_StringRecord::make(name));
    });
}

// Sends all ids in one "ids" attribute, unlike setGroupPushStatus, which writes an element per
// group.
int CEIMProcess::groupPushStatusWithGIDs(const std::string& groupIDs)
{
    return engine::guarded("group push status request", [&] {
        const std::string query = "<query xmlns='tavor:gs:mobile_push'><action type='poll_status'/><group ids='" +
                                  KArith::URLEncode(groupIDs) + "'/></query>";
        return engine::queueServerIq("get", query, kEventGroupPushStatus, std::make_shared<IqResultGroupPushStatus>(),
                                     nullptr);
    });
}

// One pass over the entries builds both the query text and the record list, so the two have the
// same groups in the same order. An empty array is not refused: it queues a request with an empty
// groups element.
int CEIMProcess::setGroupPushStatus(const ns::Array& entries)
{
    return engine::guarded("group push status change", [&] {
        std::string groups;
        EIM_Group_PushStatusList::Entries records;
        for (const ns::Value& entry : entries) {
            const ns::Dictionary& d = entry.dictionary();
            auto record = std::make_shared<EIM_Group_PushStatus>();
            record->setgid(d["gid"].stringValue());
            record->setstatus(static_cast<std::int32_t>(d["status"].intValue()));
            // The text is written from the record and not from the dictionary, so the status sent
            // is the one already narrowed to 32 bits and equals the one kept with the request.
            groups += "<group id='" + KArith::URLEncode(record->gid()) + "' status='" +
                      std::to_string(record->status()) + "'/>";
            // Last step of the pass, because the move leaves the local pointer null and the text
            // above still reads from it.
            records.push_back(std::move(record));
        }
        const std::string query = "<query xmlns='tavor:gs:mobile_push'><action type='update_status'/><groups>" +
                                  groups + "</groups></query>";
        return engine::queueServerIq("set", query, kEventGroupSetPushStatus,
                                     std::make_shared<IqResultGroupSetPushStatus>(),
                                     EIM_Group_PushStatusList::make(std::move(records)));
    });
}

// Builds and queues its stanza directly instead of going through queueServerIq like the other
// requests here. The checks run in a fixed order: an event number outside 127-136 gives
// kEIMException even when requests are not allowed, then comes the state, then the queue.
int CEIMProcess::deleteGroupMsgWithTypemid(std::int32_t eventType, const std::string& mid)
{
    return engine::guarded("group event acknowledgement", [&]() -> int {
        const char* name = groupEventName(eventType);
        if (name == nullptr) return kEIMException;
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
        auto queue = glb.SendQueue();
        if (!queue) return kEIMMissingArgument;
        // The event name comes from the constant table and needs no escaping; the message id comes
        // from the caller and does.
        const std::string stanza = engine::iqOpenTag("set", engine::newIqAddress(glb.LoginInfo().get())) +
                                   "<query xmlns='tavor:event'><action type='receive' event='" + name + "' mid='" +
                                   KArith::URLEncode(mid) + "'/></query></iq>";
        // No answer is awaited: queued under request number 0, with no parser and no pending event.
        queue->AddDataToQueueIqId(stanza, 0);
        // Means only that the stanza was handed to the queue, not that the server has received it.
        return kEIMAccepted;
    });
}
