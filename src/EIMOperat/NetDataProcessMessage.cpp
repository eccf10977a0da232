// The processor of pushed `message` elements: completes the echo of a sent chat message,
// passes room messages on, reports room member lists and invitations, and builds the received
// single-chat message with its location.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {


using Op = CXmlNodeOperat;

using engine::attr;
using engine::childText;
using engine::intValue;
using engine::parseLocation;
using engine::report;
using engine::requestNumber;
using engine::textOf;

// Marks the pending request `n` answered, unless it already has its answer: a chat message is
// completed as sent once written, and a late error echo must not turn that into a failure.
void messageComplete(int n, int status, int errorCode)
{
    // A negative number stands for no request, so an element whose id yields none completes
    // nothing.
    if (n < 0) return;
    auto events = CGlbParam::instance().EventProcess();
    if (!events) return;
    const auto pending = events->GetEventByID(n);
    if (!pending || pending->sys_bHasReply) return;
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(n, true, static_cast<std::uint8_t>(status),
                                                                errorCode, nullptr);
}

}  // namespace

// The pending request is settled first, then the element takes one route. A groupchat from an
// address with a resource goes to ProcessMUCMessageUserData. Otherwise the x children are gathered
// in one pass and the first match decides: invitation, member list, conference, and last a plain
// chat message. Each route returns, so an invitation or list is never also reported as chat.
void CNetDataProcess::ProcessMessageUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || node->name != "message") return;
    const int n = requestNumber(attr(node, "id"));
    const auto type = attr(node, "type");
    const auto from = attr(node, "from");
    // An error echo or an element without a sender can only fail the request it answers; nothing
    // of its content is reported.
    if ((type && *type == "error") || !from) {
        messageComplete(n, kEventStatusFailed, kEventErrorUnusable);
        return;
    }
    if (!attr(node, "to")) {
        messageComplete(n, kEventStatusFailed, kEventErrorUnusable);
        return;
    }
    std::optional<std::string> name = attr(node, "name");
    // An empty name counts as no name, so the sender's name is left unset further down instead of
    // being set to empty text.
    if (name && name->empty()) name.reset();
    messageComplete(n, kEventStatusDone, kEventErrorNone);

    const std::size_t slash = from->find('/');
    // Without a slash, find gives npos and substr keeps the whole address: "a/b" gives "a", and
    // "a" stays "a".
    const std::string bare = from->substr(0, slash);
    // A groupchat whose sender has no resource is not handed over; it runs through the x scan
    // below like the other messages.
    if (slash != std::string::npos && type && *type == "groupchat") {
        ProcessMUCMessageUserData(node, userData);
        return;
    }

    const tagXmlNode* body = Op::XmlGetChildNodeTag(node, "body");
    std::int32_t face = 0;
    if (auto f = attr(body, "face")) face = static_cast<std::int32_t>(intValue(*f));
    std::optional<std::string> text;
    // The body is taken as text only when the message has no filled subject. With one, the text
    // stays unset, yet the message can still be reported.
    if (body != nullptr && body->text && !body->text->empty() && childText(node, "subject").empty()) text = *body->text;

    auto location = std::make_shared<CEIMUserLocation>();
    // The type doubles as the found mark: if it still is kNoLocation after the scan, the message
    // is treated as having no location.
    location->setlocationType(kNoLocation);
    bool invitation = false;
    bool memberList = false;
    bool conference = false;
    std::string inviter, inviterName, conferenceRoom;
    std::optional<std::string> topic, password;
    bool chatToMuc = false;
    // The scan mostly gathers, and the reports follow after it, so the order of the x elements
    // does not change which route is taken. Among repeated elements, later values replace earlier
    // ones.
    for (const tagXmlNode* x : node->child) {
        if (x == nullptr || x->name != "x") continue;
        const std::string ns = attr(x, "xmlns").value_or(std::string());
        if (ns == "http://jabber.org/protocol/muc#user") {
            if (const tagXmlNode* invite = Op::XmlGetChildNodeTag(x, "invite")) {
                invitation = true;
                inviter = attr(invite, "from").value_or(std::string());
                inviterName = attr(invite, "name").value_or(std::string());
                const std::string reason = childText(invite, "reason");
                // An empty reason does not wipe a topic found in an earlier x.
                if (!reason.empty()) topic = reason;
                chatToMuc = Op::XmlGetChildNodeTag(invite, "continue") != nullptr;
            }
            // Tested apart from invite, since one x may hold both. The list is then reported here,
            // during the scan, and the invitation after it.
            if (const tagXmlNode* member = Op::XmlGetChildNodeTag(x, "member")) {
                auto list = std::make_shared<EIM_MUC_RoomMemberList>();
                list->setroomID(bare);
                EIM_MUC_RoomMemberList::Members members;
                for (const tagXmlNode* item : member->child) {
                    if (item == nullptr || item->name != "item") continue;
                    auto m = std::make_shared<EIM_MUC_RoomMember>();
                    m->setname(attr(item, "name").value_or(std::string()));
                    m->setstatus(static_cast<std::int32_t>(intValue(attr(item, "status").value_or(std::string()))));
                    m->setjid(textOf(item));
                    members.push_back(std::move(m));
                }
                // A list without usable items is not reported.
                if (!members.empty()) {
                    list->setmemberList(std::move(members));
                    report(kEventMUCMemberList, list);
                }
                // Set even when no item was found, so an empty member list still ends the
                // processing below and does not turn into an empty chat message.
                memberList = true;
            }
            const std::string pw = childText(x, "password");
            if (!pw.empty()) password = pw;
        } else if (ns == "jabber:x:conference") {
            conferenceRoom = attr(x, "jid").value_or(std::string());
            conference = true;
        } else if (ns == "tavor:location") {
            parseLocation(x, *location);
        }
        // "jabber:x:delay" and "jabber:x:event" are recognised and ignored: a delay never
        // changes the stamps.
    }

    if (invitation) {
        auto info = std::make_shared<EIM_MUC_MeAddedToRoomInfo>();
        // The room is the sender's address as it came, with any resource; the conference form
        // below takes it from the jid of its x instead.
        info->setRoomJID(*from);
        info->setInviteUserJID(inviter);
        info->setInviteUserName(inviterName);
        if (topic) info->setTopic(*topic);
        if (password) info->setPassword(*password);
        info->setChatToMuc(chatToMuc);
        report(kEventMUCInvited, info);
        return;
    }
    if (memberList) return;
    if (conference) {
        auto info = std::make_shared<EIM_MUC_MeAddedToRoomInfo>();
        info->setRoomJID(conferenceRoom);
        // Here the sender is the inviter, and is named only when the address had a resource.
        if (slash != std::string::npos) info->setInviteUserJID(bare);
        if (!inviterName.empty()) info->setInviteUserName(inviterName);
        if (topic) info->setTopic(*topic);
        // A password can be present without an invitation, because it is read from each muc#user
        // x, whether or not that holds an invite.
        if (password) info->setPassword(*password);
        report(kEventMUCConferenceInvited, info);
        return;
    }

    auto msg = std::make_shared<CEIMSUCMsg>();
    std::int16_t event = kEventSUCRecvLive;
    if (const tagXmlNode* offline = Op::XmlGetChildNodeTag(node, "offline")) {
        const tagXmlNode* item = Op::XmlGetChildNodeTag(offline, "item");
        const auto itemNode = attr(item, "node");
        const auto itemId = attr(item, "id");
        // An offline element needs its namespace and an item with both node and id, which supply
        // the time and the message id. If one is missing, the message is dropped, though its
        // pending request was already completed above.
        if (attr(offline, "xmlns").value_or(std::string()) != "http://jabber.org/protocol/offline" || !itemNode ||
            !itemId) {
            return;
        }
        // Read once, so that a stamp falling back to the arrival time equals MTime exactly.
        const ns::Date now = KArith::localCurrentData();
        msg->setMsgSubType(kMsgSubTypeOffline);
        msg->setMid(*itemId);
        // The stored message's time; one that cannot be read is the time it arrived, never none
        // (a message without a time has no place in the conversation's time rows).
        msg->setStamp(engine::readStamp(*itemNode, "an offline message").value_or(now));
        msg->setMTime(now);
        event = kEventSUCRecvOffline;
    } else {
        const ns::Date now = KArith::localCurrentData();
        msg->setMsgSubType(kMsgSubTypeReceived);
        // A live message is known by the element's own id, or by an empty one if it has none; an
        // offline message uses the id of its item.
        msg->setMid(attr(node, "id").value_or(std::string()));
        msg->setStamp(now);
        msg->setMTime(now);
    }
    msg->setFromJID(bare);
    if (name) msg->setFromName(*name);
    msg->setFace(face);
    if (text) msg->setMsg(*text);
    // Must follow setFace(face): a location replaces the face given in the body. The message
    // carries the short form, while the record below carries the full location, even when its type
    // is kNoLocation.
    if (location->locationType() != kNoLocation) {
        msg->setlocation(engine::shortLocation(*location));
        msg->setFace(kFaceLocation);
    }
    auto record = std::make_shared<EIM_SUC_Message>();
    record->setsucmsg(msg);
    record->setlocation(location);
    report(event, record);
}
