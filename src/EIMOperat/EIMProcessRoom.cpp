// The facade's room requests: room information and the user's room list, create, destroy,
// enter, leave, invitations, and the history of a single chat continued as a room.
//
// Every value placed into a stanza is XML-escaped exactly once here (addresses, nicknames,
// invitees, reasons), so that a quote or an angle bracket in one cannot break out of its
// attribute or element.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CMUCRoom.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultChatToMUCGetChatHistoryMsg.h"
#include "EIMOperat/IqResultDestroyRoom.h"
#include "EIMOperat/IqResultQueryRoom.h"
#include "EIMOperat/IqResultQueryRoomList.h"
#include "PubArith/KArith.h"

namespace {


// Sent whatever reason the caller gives: the server knows this one code for a closing room.
constexpr const char* kDestroyReason = "admin_close";

// Refusal of a join or leave whose room has (or can get) no entry in the joined-room list.
constexpr int kRoomNotInList = -2;

constexpr const char* kMucNs = "http://jabber.org/protocol/muc";

// The parts a room request needs, taken once so that a concurrent Close cannot drop one
// half-way through the request.
struct Parts {
    std::shared_ptr<CEventProcess> events;
    std::shared_ptr<CQueue> queue;
    std::shared_ptr<CEIMLoginInfo> login;
    bool complete() const { return events && queue && login; }
};

Parts takeParts()
{
    const CGlbParam& glb = CGlbParam::instance();
    return {glb.EventProcess(), glb.SendQueue(), glb.LoginInfo()};
}

// The request record of the requests that name a room by its JID alone (59, 60, 63, 65).
std::shared_ptr<EIM_StringRecord> roomRecord(const std::string& roomJID)
{
    return EIM_StringRecord::make(roomJID);
}

// A time in seconds truncated toward zero to 64 bits; 0 for NaN, the nearest end of the range
// for a value outside it (a plain cast would be undefined there).
std::int64_t truncatedTime(double seconds)
{
    if (std::isnan(seconds)) return 0;
    if (seconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (seconds <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

// Records pending event `event` for iq id `n` with the public delay and queues `stanza`: the
// presences sent to a room, whose answer is a presence (no iq handler), and which change the
// joined-room list before they go (so they take the engine's parts first, unlike the answered
// room iqs, which go through engine::queueIqRequest).
int submit(const Parts& parts, int n, int event, std::shared_ptr<ns::Object> record, const std::string& stanza)
{
    parts.events->AddEventInfoEventTypeInParamMaxDelayTime(n, event, std::move(record),
                                                           CGlbParam::instance().PUB_EVENT_MAXDELAY());
    return parts.queue->AddDataToQueueIqId(stanza, n);
}

}  // namespace

int CEIMProcess::MUC_QueryRoom(const std::string& roomJID)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (roomJID.empty()) return kEIMMissingArgument;
        return engine::queueIqRequestTo(roomJID, kEventMUCQueryRoom, roomRecord(roomJID),
                                        std::make_shared<IqResultQueryRoom>(),
                                      [&](const engine::IqAddress& a) {
                                          return "<iq type='get' from='" + a.from + "' to='" +
                                                 KArith::URLEncode(roomJID) + "' id='" + a.id +
                                                 "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>";
                                      });
    });
}

int CEIMProcess::MUC_QueryRoomList()
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        return engine::queueServerIq("get", "<query xmlns='tavor:muc'><action type='room_list'/></query>",
                                     kEventMUCQueryRoomList, std::make_shared<IqResultQueryRoomList>(), nullptr);
    });
}

int CEIMProcess::MUC_CreateRoom(const std::string& roomJID)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (roomJID.empty()) return kEIMMissingArgument;
        const Parts parts = takeParts();
        if (!parts.complete()) return kEIMMissingArgument;
        const std::string nick = parts.login->UID();
        if (auto room = CMUCRoomList::instance().AddNewRoom(roomJID)) room->setNick(nick);
        const engine::IqAddress a = engine::newIqAddress(parts.login.get());
        const std::string stanza = "<presence from='" + a.from + "' to='" + KArith::URLEncode(roomJID) + "/" +
                                   KArith::URLEncode(nick) + "' id='" + a.id + "'><x xmlns='" + kMucNs +
                                   "'/></presence>";
        return submit(parts, a.n, kEventMUCCreate, roomRecord(roomJID), stanza);
    });
}

int CEIMProcess::MUC_DestroyRoomReason(const std::string& roomJID, const std::string& /*reason*/)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (roomJID.empty()) return kEIMMissingArgument;
        return engine::queueIqRequestTo(
            roomJID, kEventMUCDestroy, roomRecord(roomJID), std::make_shared<IqResultDestroyRoom>(),
            [&](const engine::IqAddress& a) {
                return "<iq from='" + a.from + "' to='" + KArith::URLEncode(roomJID) + "' id='" + a.id +
                       "' type='set'><query xmlns='http://jabber.org/protocol/muc#owner'><destroy>"
                       "<reason>" +
                       std::string(kDestroyReason) + "</reason></destroy></query></iq>";
            });
    });
}

int CEIMProcess::MUC_IJoinRoom(const std::shared_ptr<EIM_MUC_IJoinRoom>& room)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!room) return kEIMMissingArgument;
        const Parts parts = takeParts();
        if (!parts.complete()) return kEIMMissingArgument;
        const std::string roomJID = room->RoomID();
        auto entry = CMUCRoomList::instance().AddNewRoom(roomJID);
        if (!entry) return kRoomNotInList;  // an empty room id gets no entry
        // The nickname stored by this connection's create request, else the own user id (not
        // stored: only the creator's choice is remembered).
        std::string nick = entry->Nick();
        if (nick.empty()) nick = parts.login->UID();
        std::string limit;
        if (room->unReadCountLimit() != EIM_MUC_IJoinRoom::kNoHistoryLimit) {
            limit = " number='" + std::to_string(room->unReadCountLimit()) + "'";
        }
        const std::string end = room->isMUCRoomEnd() ? "<lookat/>" : "";
        const engine::IqAddress a = engine::newIqAddress(parts.login.get());
        const std::string stanza = "<presence from='" + a.from + "' to='" + KArith::URLEncode(roomJID) + "/" +
                                   KArith::URLEncode(nick) + "' id='" + a.id + "'><x xmlns='" + kMucNs +
                                   "'><record time='" + std::to_string(truncatedTime(room->recordTime())) + "'" +
                                   limit + "/>" + end + "</x></presence>";
        return submit(parts, a.n, kEventMUCJoin, room, stanza);
    });
}

int CEIMProcess::MUC_IQuitRoom(const std::shared_ptr<EIM_MUC_IJoinRoom>& room)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!room) return kEIMMissingArgument;
        const std::string roomJID = room->RoomID();
        if (!CMUCRoomList::instance().FindRoomByJID(roomJID)) return kRoomNotInList;
        const Parts parts = takeParts();
        if (!parts.complete()) return kEIMMissingArgument;
        const std::string nick = room->Nick().empty() ? parts.login->UID() : room->Nick();
        const engine::IqAddress a = engine::newIqAddress(parts.login.get());
        const std::string stanza = "<presence from='" + a.from + "' to='" + KArith::URLEncode(roomJID) + "/" +
                                   KArith::URLEncode(nick) + "' id='" + a.id + "' type='unavailable'><x xmlns='" +
                                   kMucNs + "'/></presence>";
        // The entry stays: the room's answering presence takes it off the list.
        return submit(parts, a.n, kEventMUCQuit, room, stanza);
    });
}

int CEIMProcess::MUC_AddUserToRoom(const std::shared_ptr<EIM_MUC_AddUserToRoom>& invitation)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!invitation || invitation->UserInfoList().empty() || invitation->RoomID().empty()) {
            return kEIMMissingArgument;
        }
        const Parts parts = takeParts();
        if (!parts.queue || !parts.login) return kEIMMissingArgument;
        const std::string reason = invitation->Topic().empty() ? std::string() : KArith::URLEncode(invitation->Topic());
        std::string invites;
        for (const auto& user : invitation->UserInfoList()) {
            if (!user) continue;
            invites += "<invite to='" + KArith::URLEncode(user->JID()) + "'><reason>" + reason + "</reason>" +
                       (user->ChatToMUC() ? "<continue/>" : "") + "</invite>";
        }
        const engine::IqAddress a = engine::newIqAddress(parts.login.get());
        const std::string stanza = "<message from='" + a.from + "' to='" + KArith::URLEncode(invitation->RoomID()) +
                                   "' id='" + a.id + "'><x xmlns='http://jabber.org/protocol/muc#user'>" + invites +
                                   "</x></message>";
        // No pending event: the server does not answer an invitation.
        return parts.queue->AddDataToQueueIqId(stanza, a.n);
    });
}

int CEIMProcess::MUC_InviteUserToRoom(const std::shared_ptr<EIM_MUC_AddUserToRoom>& invitation)
{
    return MUC_AddUserToRoom(invitation);
}

int CEIMProcess::MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount(const std::string& roomJID,
                                                                     const std::string& peerJID,
                                                                     const std::string& peerResource,
                                                                     std::int32_t count)
{
    return engine::guarded("room request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (roomJID.empty() || peerJID.empty()) return kEIMMissingArgument;
        return engine::queueIqRequestTo(
            roomJID, kEventMUCChatHistory, roomRecord(roomJID), std::make_shared<IqResultChatToMUCGetChatHistoryMsg>(),
            [&](const engine::IqAddress& a) {
                return "<iq from='" + a.from + "' to='" + KArith::URLEncode(roomJID) + "' id='" + a.id +
                       "' type='set'><query xmlns='http://jabber.org/protocol/muc#owner'><chat-history peer='" +
                       KArith::URLEncode(peerJID) + "/" + KArith::URLEncode(peerResource) + "' count='" +
                       std::to_string(count) + "'/></query></iq>";
            });
    });
}
