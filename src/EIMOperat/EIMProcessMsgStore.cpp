// The facade's requests to the server message store (counts, polls, acknowledgements) and for
// offline chat messages (count, headers, fetch, removal). The polled messages arrive as pushed
// deliveries and the offline ones as chat messages; these answers only complete the request.
#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultMsgStoreDone.h"
#include "EIMOperat/IqResultMsg_GetTypeCount.h"
#include "EIMOperat/IqResultOffline_GetHead.h"
#include "EIMOperat/IqResultOffline_GetNum.h"
#include "PubArith/KArith.h"

namespace {


// Serves two purposes: the node asked about in the count and header queries, and the namespace of
// the element that wraps fetches and removals. Changing it affects every offline request below.
constexpr const char* kOfflineNs = "http://jabber.org/protocol/offline";

// The category element of codes 1 to 4 and 10; nullopt for every other code.
std::optional<std::string> categoryElement(std::uint8_t type)
{
    // Callers must check the code or the result before dereferencing it, as reading an empty
    // optional is undefined behaviour. Code 0 has no element, so Msg_GetMsgByIdsMsgIds handles it
    // separately.
    switch (type) {
    case 1: return "<category>general</category>";
    case 2: return "<category>event</category>";
    case 3: return "<category>sms</category>";
    case 4: return "<category>smszf</category>";
    case 10: return "<category>normal</category>";
    default: return std::nullopt;
    }
}

// An offline-message request, "<iq type='`type`' id='…'>`content`</iq>" (the iq id its only
// address), through engine::queueIqRequest.
int offlineIq(const char* type, const std::string& content, std::int16_t event,
              std::shared_ptr<EIMIQDelegate> handler, std::shared_ptr<ns::Object> record = nullptr)
{
    // The builder captures the type and content by reference, so it is valid only while this call
    // runs and must not be stored for later.
    return engine::queueIqRequest(event, std::move(record), std::move(handler), [&](const engine::IqAddress& a) {
        return std::string("<iq type='") + type + "' id='" + a.id + "'>" + content + "</iq>";
    });
}

// The "offline" element of the offline-message namespace around `inner`.
std::string offlineElement(const std::string& inner)
{
    // The inner text is inserted as it is, so callers have to escape any id before passing it in.
    return std::string("<offline xmlns='") + kOfflineNs + "'>" + inner + "</offline>";
}

}  // namespace

int CEIMProcess::Msg_GetTypeCount()
{
    return engine::guarded("message store request", [&] {
        return engine::queueServerIq("get", "<query xmlns='tavor:msg'><action type='count'/></query>",
                                     kEventMsgTypeCount, std::make_shared<IqResultMsg_GetTypeCount>(), nullptr);
    });
}

// A number below 1 is not an error; it just leaves the limit out. Type 3 with 20 polls the sms
// category with a num element of 20, while type 3 with 0 sends the category alone.
int CEIMProcess::Msg_GetMsgByNumNum(std::uint8_t type, std::int32_t num)
{
    return engine::guarded("message store request", [&]() -> int {
        // Tested before the argument, so a call made in the wrong state returns kEIMWrongState
        // even if its type is invalid too.
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // Only the four store categories can be polled by number.
        if (type < 1 || type > 4) return kEIMMissingArgument;
        // The range check above guarantees a value here, because codes 1 to 4 each have a case in
        // categoryElement. Widening that range needs a matching case there first.
        const std::string category = *categoryElement(type);
        const std::string number = num >= 1 ? "<num>" + std::to_string(num) + "</num>" : std::string();
        return engine::queueServerIq("get",
                                     "<query xmlns='tavor:msg'><action type='poll'/>" + number + category + "</query>",
                                     kEventMsgGet, std::make_shared<IqResultMsg_GetMsg>(), nullptr);
    });
}

// Type 0 is a poll without category or ids, and msgIds is then ignored. Type 10 with "a,b" sends
// the normal category and both ids in one element, and type 5 is refused with kEIMMissingArgument.
// An empty msgIds with a known type is still sent.
int CEIMProcess::Msg_GetMsgByIdsMsgIds(std::uint8_t type, const std::string& msgIds)
{
    return engine::guarded("message store request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        const auto category = categoryElement(type);
        if (type != 0 && !category) return kEIMMissingArgument;
        std::string inner = "<action type='poll'/>";
        // The dereference relies on the check above: a non-zero type gets this far only if it has
        // a category.
        if (type != 0) inner += *category + "<ids>" + KArith::URLEncode(msgIds) + "</ids>";
        return engine::queueServerIq("get", "<query xmlns='tavor:msg'>" + inner + "</query>", kEventMsgGet,
                                     std::make_shared<IqResultMsg_GetMsg>(), nullptr);
    });
}

// Writes the whole stanza by hand, with an iq id made from the message id: message 42 is
// acknowledged under "recv_42".
int CEIMProcess::Msg_DelMsgMid(std::uint8_t type, const std::string& mid)
{
    return engine::guarded("message store acknowledgement", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
        auto queue = glb.SendQueue();
        if (!queue) return kEIMMissingArgument;
        // May be null, in which case the address and resource are taken as empty strings and the
        // acknowledgement is still queued.
        auto login = glb.LoginInfo();
        // Unlike the polls, this refuses no code: anything outside 1 to 4, including 0 and 10, is
        // acknowledged under the general category.
        const std::string category =
            type >= 1 && type <= 4 ? *categoryElement(type) : std::string("<category>general</category>");
        // No iq id number: the answer is not awaited, and a lost acknowledgement only means the
        // message is delivered again.
        const std::string stanza = "<iq type='set' from='" + KArith::URLEncode(login ? login->JID() : std::string()) +
                                   "/" + KArith::URLEncode(login ? login->Resource() : std::string()) + "' to='" +
                                   KArith::URLEncode(glb.ServerName()) + "' id='recv_" + KArith::URLEncode(mid) +
                                   "'><query xmlns='tavor:msg'><action type='receive'/>" + category + "<mid>" +
                                   KArith::URLEncode(mid) + "</mid></query></iq>";
        queue->AddDataToQueueIqId(stanza, 0);
        return kEIMAccepted;
    });
}

// Asks for the info form of service discovery on the offline node; Offline_GetHead asks the same
// node for its items.
int CEIMProcess::Offline_GetNum()
{
    return engine::guarded("offline request", [&] {
        // The explicit string is needed because a literal and a character pointer cannot be joined
        // with "+".
        const std::string query =
            std::string("<query xmlns='http://jabber.org/protocol/disco#info' node='") + kOfflineNs + "'/>";
        return offlineIq("get", query, kEventOfflineNum, std::make_shared<IqResultOffline_GetNum>());
    });
}

int CEIMProcess::Offline_GetHead()
{
    return engine::guarded("offline request", [&] {
        const std::string query =
            std::string("<query xmlns='http://jabber.org/protocol/disco#items' node='") + kOfflineNs + "'/>";
        return offlineIq("get", query, kEventOfflineHead, std::make_shared<IqResultOffline_GetHead>());
    });
}

// Takes exactly one id. A comma in it is not a separator here, as it is in Offline_DelMsg, but
// part of the id.
int CEIMProcess::Offline_GetMsg(const std::string& msgId)
{
    return engine::guarded("offline request", [&] {
        return offlineIq("get", offlineElement("<item action='view' id='" + KArith::URLEncode(msgId) + "'/>"),
                         kEventOfflineGetMsg, std::make_shared<IqResultOffline_GetMsg>());
    });
}

// Names no ids, and uses its own event and handler, so its answer is told apart from that of
// Offline_GetMsg.
int CEIMProcess::Offline_GetAllMsg()
{
    return engine::guarded("offline request", [&] {
        return offlineIq("get", offlineElement("<fetch/>"), kEventOfflineGetAll,
                         std::make_shared<IqResultOffline_GetAllMsg>());
    });
}

// Turns a comma-separated list into one remove item per id, all in a single request: "a,,b,"
// yields two items, a and b. Spaces around an id are not trimmed and become part of it.
int CEIMProcess::Offline_DelMsg(const std::string& msgIds)
{
    return engine::guarded("offline request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // Empty parts (",," or a trailing comma) name no message: a remove item with an empty
        // id would make the server refuse the whole removal.
        std::string items;
        std::size_t start = 0;
        // For "7,9" the first pass cuts at 1 and takes 7, the second starts at 2 and takes 9, and
        // start then becomes 4, which ends the loop. An empty list makes one pass and adds
        // nothing.
        while (start <= msgIds.size()) {
            std::size_t comma = msgIds.find(',', start);
            // The end of the text acts as a final comma, so the last id needs none after it.
            if (comma == std::string::npos) comma = msgIds.size();
            if (comma > start) {
                items += "<item action='remove' id='" + KArith::URLEncode(msgIds.substr(start, comma - start)) + "'/>";
            }
            start = comma + 1;
        }
        // Reached with no items for an empty list or one of commas only; nothing is queued then.
        if (items.empty()) return kEIMMissingArgument;
        // The record holds the list exactly as the caller passed it, empty parts included, not the
        // filtered ids that were sent.
        auto record = std::make_shared<EIM_StringRecord>();
        record->setText(msgIds);
        return offlineIq("set", offlineElement(items), kEventOfflineDel, std::make_shared<IqResultOffline_DelMsg>(),
                         record);
    });
}

// Purges without listing ids, so unlike Offline_DelMsg it has no argument to check and attaches no
// record.
int CEIMProcess::Offline_DelAllMsg()
{
    return engine::guarded("offline request", [&] {
        return offlineIq("set", offlineElement("<purge/>"), kEventOfflineDelAll,
                         std::make_shared<IqResultOffline_DelAllMsg>());
    });
}
