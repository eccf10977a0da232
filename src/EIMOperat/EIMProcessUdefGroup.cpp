// The facade's requests on the user's own contact groups ("tavor:udef"): version, list and
// members of the groups, and the changes (create, rename, delete, move a group; add, delete,
// move members).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultUdef_Change.h"
#include "EIMOperat/IqResultUdef_GetGroupList.h"
#include "EIMOperat/IqResultUdef_GetGroupUser.h"
#include "EIMOperat/IqResultUdef_GetVersion.h"
#include "PubArith/KArith.h"

namespace {


// One request of the frame (public delay, request record `inParam`):
// "<iq type='TYPE' from=.. to=.. id=..><query xmlns='tavor:udef'>BODY</query></iq>".
// A read has its own handler; every change shares the one that completes it on the answer.
int udef(const char* type, std::int16_t event, std::shared_ptr<ns::Object> inParam,
         std::shared_ptr<EIMIQDelegate> handler, const std::string& body)
{
    // The body is inserted unescaped because it already contains markup; values inside it must be
    // escaped by the caller.
    return engine::queueServerIq(type, "<query xmlns='tavor:udef'>" + body + "</query>", event, std::move(handler),
                                 std::move(inParam));
}

// A change: an "update" action with one contacts element of action `action` holding `items`.
int change(std::int16_t event, std::shared_ptr<ns::Object> inParam, const char* action, const std::string& items)
{
    // The outer action is "update" for every change; the contacts element's action names the
    // operation. As all changes share one handler class, the event code and the record are what
    // distinguish one pending change from another. The items must arrive escaped, and empty items
    // still give a valid, empty contacts element.
    return udef("set", event, std::move(inParam), std::make_shared<IqResultUdef_Change>(),
                std::string("<action type='update'/><udef><contacts action='") + action + "'>" + items +
                    "</contacts></udef>");
}

// Wraps the raw, unescaped value as the base type that udef and change take for the request
// record.
std::shared_ptr<ns::Object> text(const std::string& value)
{
    return EIM_StringRecord::make(value);
}

}  // namespace

int CEIMProcess::Udef_GetVersion()
{
    return engine::guarded("contact group request", [] {
        // There is no argument to remember, so the record is null. The list request below has the
        // same form and differs in event, handler and action type.
        return udef("get", kEventUdefVersion, nullptr, std::make_shared<IqResultUdef_GetVersion>(),
                    "<action type='group-ver'/>");
    });
}

int CEIMProcess::Udef_GetGroupList()
{
    return engine::guarded("contact group request", [] {
        return udef("get", kEventUdefList, nullptr, std::make_shared<IqResultUdef_GetGroupList>(),
                    "<action type='group-list'/>");
    });
}

// A missing group ID and an empty one are different cases: no value is refused, an empty string
// sends the group-user action without a group element, and "7" adds a group element holding 7.
int CEIMProcess::Udef_GetGroupUser(const std::optional<std::string>& groupID)
{
    return engine::guarded("contact group request", [&] {
        // The refusal comes after the state check, as for every request of the frame.
        if (!engine::requestsAllowed()) return static_cast<int>(kEIMWrongState);
        // The lambda declares no return type, so all its returns must agree; the casts bring the
        // codes to the int that udef returns.
        if (!groupID) return static_cast<int>(kEIMMissingArgument);
        const std::string group =
            groupID->empty() ? std::string() : "<group>" + KArith::URLEncode(*groupID) + "</group>";
        // The record is made for an empty ID too, so the pending event always has one here.
        return udef("get", kEventUdefMembers, text(*groupID), std::make_shared<IqResultUdef_GetGroupUser>(),
                    "<action type='group-user'/>" + group);
    });
}

int CEIMProcess::Udef_CreateUdefGroup(const std::string& name)
{
    return engine::guarded("contact group request", [&] {
        // The caller supplies no group ID for a new group, so the record holds the name, unlike
        // the other group changes, which keep the group ID.
        return change(kEventUdefCreate, text(name), "add-group", "<group name='" + KArith::URLEncode(name) + "'/>");
    });
}

int CEIMProcess::Udef_EditUdefGruopNamenewGroupName(const std::string& groupID, const std::string& newGroupName)
{
    return engine::guarded("contact group request", [&] {
        // Only the group ID is kept with the event; the new name exists in the stanza alone.
        return change(
            kEventUdefRename, text(groupID), "modify-group",
            "<group gid='" + KArith::URLEncode(groupID) + "' name='" + KArith::URLEncode(newGroupName) + "'/>");
    });
}

int CEIMProcess::Udef_DeleteUdefGroup(const std::string& groupID)
{
    return engine::guarded("contact group request", [&] {
        return change(kEventUdefDelete, text(groupID), "delete-group",
                      "<group gid='" + KArith::URLEncode(groupID) + "'/>");
    });
}

int CEIMProcess::Udef_MoveUdefGroupfromRanktoRank(const std::string& groupID, std::int32_t fromRank,
                                                  std::int32_t toRank)
{
    return engine::guarded("contact group request", [&] {
        // Ranks are sent as given, with no range or equality check: moving from 2 to 0 writes
        // from-rank='2' and to-rank='0'. They are not kept in the record.
        return change(kEventUdefMove, text(groupID), "move-group",
                      "<group gid='" + KArith::URLEncode(groupID) + "' from-rank='" + std::to_string(fromRank) +
                          "' to-rank='" + std::to_string(toRank) + "'/>");
    });
}

// The groupID argument goes only into the request record. The gid in the stanza comes from each
// list entry, so every entry must carry its own group ID.
int CEIMProcess::Udef_AddUsersuserList(const std::string& groupID,
                                       const std::vector<std::shared_ptr<Udef_UserArg>>& userList)
{
    return engine::guarded("contact group request", [&] {
        std::string users;
        for (const auto& u : userList) {
            // Null entries are skipped. If the list is empty or holds nothing but nulls, the
            // request still goes out, with an empty contacts element.
            if (!u) continue;
            users += "<user gid='" + KArith::URLEncode(u->groupID()) + "' uid='" + KArith::URLEncode(u->userID()) +
                     "' name='" + KArith::URLEncode(u->userName()) + "'/>";
        }
        return change(kEventUdefAddUsers, text(groupID), "add-user", users);
    });
}

int CEIMProcess::Udef_DeleteUsersuserIDList(const std::string& groupID,
                                            const std::vector<std::shared_ptr<Udef_UserArg>>& userIDList)
{
    return engine::guarded("contact group request", [&] {
        std::string users;
        for (const auto& u : userIDList) {
            if (!u) continue;
            // A deletion names a user by group and user ID; the entry's user name is not read. As
            // in the add request, gid comes from the entry and not from the groupID argument.
            users += "<user gid='" + KArith::URLEncode(u->groupID()) + "' uid='" + KArith::URLEncode(u->userID()) + "'/>";
        }
        return change(kEventUdefDeleteUsers, text(groupID), "delete-user", users);
    });
}

int CEIMProcess::Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank(const std::string& userID,
                                                                 const std::string& fromGroupID,
                                                                 const std::string& toGroupID, std::int32_t fromRank,
                                                                 std::int32_t toRank)
{
    return engine::guarded("contact group request", [&] {
        // This change keeps no record, so its pending event holds neither the user nor the two
        // groups; those appear only in the stanza. Source and target groups are not compared, so
        // equal IDs are sent as they are.
        return change(kEventUdefMoveUser, nullptr, "move-user",
                      "<user uid='" + KArith::URLEncode(userID) + "' from-gid='" + KArith::URLEncode(fromGroupID) +
                          "' to-gid='" + KArith::URLEncode(toGroupID) + "' from-rank='" + std::to_string(fromRank) +
                          "' to-rank='" + std::to_string(toRank) + "'/>");
    });
}
