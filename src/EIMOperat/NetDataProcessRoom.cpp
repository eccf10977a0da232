// Inbound room messages and room members' presence: room messages become event 73 (the user's
// own live messages instead complete their pending send, event 75); room presence answers the
// user's own enter, leave and create requests (57, 58, 63), reports members entering (71),
// leaving (72) and a destroyed room (66), and keeps the joined-room list in step.
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {


constexpr std::string_view kMucUserNs = "http://jabber.org/protocol/muc#user";

using Op = CXmlNodeOperat;
using engine::attr;
using engine::report;

// The user's own id: the login record the reader was set up with, else the engine's copy.
std::string ownUID(const CEIMLoginInfo* userData)
{
    if (userData != nullptr) return userData->UID();
    auto login = CGlbParam::instance().LoginInfo();
    return login ? login->UID() : std::string();
}

// Room addresses compare without regard to ASCII case, as the server treats them.
bool sameRoom(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The room a pending room request named, or nullopt when its record names none.
std::optional<std::string> requestedRoom(const GUIEventInfo& pending)
{
    if (auto join = std::dynamic_pointer_cast<EIM_MUC_IJoinRoom>(pending.in_pParam)) return join->RoomID();
    if (auto room = std::dynamic_pointer_cast<EIM_StringRecord>(pending.in_pParam)) return room->Text();
    return std::nullopt;
}

// Completes the pending request `n` answered by a presence of `room`: only a still unanswered
// enter, leave or create request (57, 58, 63) of that same room. A presence that a room
// relays carries whatever id its sender chose, so the id alone must not complete another
// request, nor one about another room.
void completeRoomRequest(int n, const std::string& room, int status, int errorCode)
{
    if (n < 0) return;
    auto events = CGlbParam::instance().EventProcess();
    if (!events) return;
    const auto pending = events->GetEventByID(n);
    if (!pending || pending->sys_bHasReply) return;
    const int type = pending->sys_EventType;
    if (type != kEventMUCJoin && type != kEventMUCQuit && type != kEventMUCCreate) return;
    const auto requested = requestedRoom(*pending);
    if (!requested || !sameRoom(*requested, room)) return;
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(n, true, static_cast<std::uint8_t>(status),
                                                                errorCode, nullptr);
}

// The stamp of a room message without a delay: the milliseconds since 1970 before the first
// "_" of the server's id, to the whole second; nullopt when the id has no "_" or no such count.
std::optional<ns::Date> stampFromId(const std::string& id)
{
    const std::size_t underscore = id.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    const std::int64_t millis = engine::intValue(std::string_view(id).substr(0, underscore));
    return KArith::UTCTimeToLocalTime(millis / 1000);
}

}  // namespace

void CNetDataProcess::ProcessMUCMessageUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || node->name != "message") return;
    const auto from = attr(node, "from");
    if (!from) return;
    const std::string name = attr(node, "name").value_or(std::string());
    const std::size_t slash = from->find('/');
    const std::string roomID = from->substr(0, slash);
    const std::string fromUID = slash == std::string::npos ? std::string() : from->substr(slash + 1);
    const auto type = attr(node, "type");
    if (!type || *type == "error") return;
    const std::string id = attr(node, "id").value_or(std::string());
    // Subject changes are not reported.
    if (Op::XmlGetChildNodeTag(node, "subject") != nullptr) return;

    const tagXmlNode* body = Op::XmlGetChildNodeTag(node, "body");
    const auto face = static_cast<std::int32_t>(engine::intValue(attr(body, "face").value_or(std::string())));
    const std::string resp = attr(body, "resp").value_or(std::string());
    const std::string text = engine::textOf(body);

    auto location = std::make_shared<CEIMUserLocation>();
    location->setlocationType(kNoLocation);
    std::optional<ns::Date> delayStamp;
    bool history = false;
    for (const tagXmlNode* x : node->child) {
        if (x == nullptr) continue;
        const std::string ns = attr(x, "xmlns").value_or(std::string());
        // The first delay that carries a stamp names the message's time: the older "x" form
        // (protocol time) or the "delay" element of "urn:xmpp:delay" (date-time with a zone).
        const bool delay = (x->name == "x" && ns == "jabber:x:delay") || (x->name == "delay" && ns == "urn:xmpp:delay");
        if (delay) {
            if (!delayStamp) {
                if (auto stamp = attr(x, "stamp")) delayStamp = engine::readStamp(*stamp, "a room message's delay");
            }
            continue;
        }
        if (x->name != "x") continue;
        if (ns == "tavor:location") {
            engine::parseLocation(x, *location);
        } else if (ns == "tavor:muc_history") {
            history = true;
        }
        // "jabber:x:event" is recognised and ignored.
    }
    std::optional<ns::Date> stamp = delayStamp;
    if (!stamp && !id.empty()) stamp = stampFromId(id);
    if (!stamp) stamp = KArith::localCurrentData();

    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setMsgSubType(kMsgSubTypeReceived);
    msg->setRoomID(roomID);
    msg->setMsgID(id);
    msg->setFromUID(fromUID);
    msg->setFromName(name);
    msg->setStamp(stamp);
    // An empty sender is nobody, not the user (whose id may be unknown yet).
    const bool isMe = !fromUID.empty() && fromUID == ownUID(userData);
    msg->setIsMe(isMe);
    msg->setFace(face);
    msg->setMsg(text);
    msg->setisHistroy(history);
    if (location->locationType() != kNoLocation) {
        msg->setlocation(engine::shortLocation(*location));
        msg->setFace(kFaceLocation);
    }

    if (!isMe || history) {
        auto record = std::make_shared<EIM_MUC_Message>();
        record->setmucmsg(msg);
        record->setlocation(location);
        report(kEventMUCMessage, record);
        return;
    }
    // The user's own message coming back live: it completes its pending send.
    if (auto events = CGlbParam::instance().EventProcess()) events->receiveMUCResponsemsgID(resp, id);
}

void CNetDataProcess::ProcessMUCPresenceUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || node->name != "presence") return;
    const auto from = attr(node, "from");
    if (!from) return;
    const std::size_t slash = from->find('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string roomID = from->substr(0, slash);
    const std::string memberUID = from->substr(slash + 1);
    const int n = engine::requestNumber(attr(node, "id"));
    const std::string type = attr(node, "type").value_or(std::string());
    CMUCRoomList& rooms = CMUCRoomList::instance();

    // A refusal answers the user's own request; rooms need not describe the member in it.
    if (type == "error") {
        const tagXmlNode* error = Op::XmlGetChildNodeTag(node, "error");
        const int code = engine::int32Value(attr(error, "code").value_or(std::string()));
        completeRoomRequest(n, roomID, kEventStatusFailed, code);
        rooms.RemoveRoom(roomID);
        return;
    }

    const tagXmlNode* x = nullptr;
    for (const tagXmlNode* c : node->child) {
        if (c != nullptr && c->name == "x" && attr(c, "xmlns") == std::optional<std::string>(kMucUserNs)) {
            x = c;
            break;
        }
    }
    const tagXmlNode* item = Op::XmlGetChildNodeTag(x, "item");
    const auto affiliation = attr(item, "affiliation");
    const auto role = attr(item, "role");
    if (!affiliation || !role) return;
    std::string cid = attr(item, "cid").value_or(std::string());
    if (cid.empty()) cid = CGlbParam::instance().CurCompanyID();
    const std::string name = attr(item, "name").value_or(std::string());
    const bool owner = *affiliation == "owner";

    auto member = [&] {
        auto status = std::make_shared<EIM_MUC_OtherUserStatus>();
        status->setOwner(owner);
        status->setRoomID(roomID);
        status->setUID(memberUID);
        status->setCID(cid);
        status->setName(name);
        return status;
    };

    if (type.empty() || type == "available") {
        if (const tagXmlNode* status = Op::XmlGetChildNodeTag(x, "status")) {
            // The answer to the user's own entry: accepted as owner, as moderator, or as the
            // creator of a new room (code 201); anything else is a refusal.
            const bool accepted =
                owner || *role == "moderator" || attr(status, "code") == std::optional<std::string>("201");
            if (accepted) {
                completeRoomRequest(n, roomID, kEventStatusDone, kEventErrorNone);
            } else {
                completeRoomRequest(n, roomID, kEventStatusFailed, kEventErrorNone);
                rooms.RemoveRoom(roomID);
            }
            return;
        }
        completeRoomRequest(n, roomID, kEventStatusDone, kEventErrorNone);
        report(kEventMUCMemberIn, member());
        return;
    }
    if (type == "unavailable") {
        completeRoomRequest(n, roomID, kEventStatusDone, kEventErrorNone);
        if (!memberUID.empty() && memberUID == ownUID(userData)) rooms.RemoveRoom(roomID);
        if (const tagXmlNode* destroy = Op::XmlGetChildNodeTag(x, "destroy")) {
            auto destroyed = std::make_shared<EIM_MUC_RoomDestroyed>();
            destroyed->setRoomID(roomID);
            const std::string reason = engine::childText(destroy, "reason");
            if (reason == "admin_close") {
                destroyed->setreason(EIM_MUC_RoomDestroyed::kReasonAdminClose);
            } else if (reason == "nomsg_timeout") {
                destroyed->setreason(EIM_MUC_RoomDestroyed::kReasonNoMsgTimeout);
            } else {
                destroyed->setreason(EIM_MUC_RoomDestroyed::kReasonOther);
            }
            destroyed->setDestroyByMe(owner);
            report(kEventMUCDestroyed, destroyed);
            return;
        }
        report(kEventMUCMemberOut, member());
    }
    // Any other type: nothing.
}
