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
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultMsgStoreDone.h"
#include "EIMOperat/IqResultMsg_GetTypeCount.h"
#include "EIMOperat/IqResultOffline_GetHead.h"
#include "EIMOperat/IqResultOffline_GetNum.h"
#include "PubArith/KArith.h"

namespace {

constexpr std::int16_t kEventMsgTypeCount = 30;
constexpr std::int16_t kEventMsgGet = 31;
constexpr std::int16_t kEventOfflineNum = 76;
constexpr std::int16_t kEventOfflineHead = 77;
constexpr std::int16_t kEventOfflineGetMsg = 78;
constexpr std::int16_t kEventOfflineGetAll = 79;
constexpr std::int16_t kEventOfflineDel = 80;
constexpr std::int16_t kEventOfflineDelAll = 81;

constexpr const char* kOfflineNs = "http://jabber.org/protocol/offline";

std::string esc(const std::string& text)
{
    return KArith::URLEncode(text);
}

// The category element of codes 1 to 4 and 10; nullopt for every other code.
std::optional<std::string> categoryElement(std::uint8_t type)
{
    switch (type) {
    case 1: return "<category>general</category>";
    case 2: return "<category>event</category>";
    case 3: return "<category>sms</category>";
    case 4: return "<category>smszf</category>";
    case 10: return "<category>normal</category>";
    default: return std::nullopt;
    }
}

// `from`, `to` and `id` of a "tavor:msg" request: the own full address, the server and the
// iq id of number n.
std::string msgAddressing(int n)
{
    CGlbParam& glb = CGlbParam::instance();
    auto login = glb.LoginInfo();
    return "from='" + esc(login ? login->JID() : std::string()) + "/" + esc(login ? login->Resource() : std::string()) +
           "' to='" + esc(glb.ServerName()) + "' id='" + glb.iqidStr() + std::to_string(n) + "'";
}

// The common path of every answered request: state check (4 or more), new id, handler,
// pending event, queued stanza built from the id by `build`.
template <class Build>
int request(std::int16_t event, std::shared_ptr<EIMIQDelegate> handler, std::shared_ptr<ns::Object> record,
            Build&& build)
{
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
    auto events = glb.EventProcess();
    auto queue = glb.SendQueue();
    if (!events || !queue) return kEIMMissingArgument;
    const int n = IqProcess::NewIqId();
    const std::string stanza = build(n);
    IqProcess::IqAddIQCallback(n, std::move(handler));
    events->AddEventInfoEventTypeInParam(n, event, std::move(record));
    queue->AddDataToQueueIqId(stanza, n);
    return kEIMAccepted;
}

std::string offlineId(int n)
{
    return "id='" + CGlbParam::instance().iqidStr() + std::to_string(n) + "'";
}

}  // namespace

int CEIMProcess::Msg_GetTypeCount()
{
    return engine::guarded("message store request", [&] {
        return request(kEventMsgTypeCount, std::make_shared<IqResultMsg_GetTypeCount>(), nullptr, [](int n) {
            return "<iq type='get' " + msgAddressing(n) + "><query xmlns='tavor:msg'><action type='count'/></query></iq>";
        });
    });
}

int CEIMProcess::Msg_GetMsgByNumNum(std::uint8_t type, std::int32_t num)
{
    return engine::guarded("message store request", [&]() -> int {
        if (CGlbParam::instance().EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
        // Only the four store categories can be polled by number.
        if (type < 1 || type > 4) return kEIMMissingArgument;
        const std::string category = *categoryElement(type);
        const std::string number = num >= 1 ? "<num>" + std::to_string(num) + "</num>" : std::string();
        return request(kEventMsgGet, std::make_shared<IqResultMsg_GetMsg>(), nullptr, [&](int n) {
            return "<iq type='get' " + msgAddressing(n) + "><query xmlns='tavor:msg'><action type='poll'/>" + number +
                   category + "</query></iq>";
        });
    });
}

int CEIMProcess::Msg_GetMsgByIdsMsgIds(std::uint8_t type, const std::string& msgIds)
{
    return engine::guarded("message store request", [&]() -> int {
        if (CGlbParam::instance().EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
        const auto category = categoryElement(type);
        if (type != 0 && !category) return kEIMMissingArgument;
        return request(kEventMsgGet, std::make_shared<IqResultMsg_GetMsg>(), nullptr, [&](int n) {
            std::string inner = "<action type='poll'/>";
            if (type != 0) inner += *category + "<ids>" + esc(msgIds) + "</ids>";
            return "<iq type='get' " + msgAddressing(n) + "><query xmlns='tavor:msg'>" + inner + "</query></iq>";
        });
    });
}

int CEIMProcess::Msg_DelMsgMid(std::uint8_t type, const std::string& mid)
{
    return engine::guarded("message store acknowledgement", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (glb.EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
        auto queue = glb.SendQueue();
        if (!queue) return kEIMMissingArgument;
        auto login = glb.LoginInfo();
        const std::string category =
            type >= 1 && type <= 4 ? *categoryElement(type) : std::string("<category>general</category>");
        // No iq id number: the answer is not awaited, and a lost acknowledgement only means the
        // message is delivered again.
        const std::string stanza = "<iq type='set' from='" + esc(login ? login->JID() : std::string()) + "/" +
                                   esc(login ? login->Resource() : std::string()) + "' to='" + esc(glb.ServerName()) +
                                   "' id='recv_" + esc(mid) + "'><query xmlns='tavor:msg'><action type='receive'/>" +
                                   category + "<mid>" + esc(mid) + "</mid></query></iq>";
        queue->AddDataToQueueIqId(stanza, 0);
        return kEIMAccepted;
    });
}

int CEIMProcess::Offline_GetNum()
{
    return engine::guarded("offline request", [&] {
        return request(kEventOfflineNum, std::make_shared<IqResultOffline_GetNum>(), nullptr, [](int n) {
            return "<iq type='get' " + offlineId(n) +
                   "><query xmlns='http://jabber.org/protocol/disco#info' node='" + kOfflineNs + "'/></iq>";
        });
    });
}

int CEIMProcess::Offline_GetHead()
{
    return engine::guarded("offline request", [&] {
        return request(kEventOfflineHead, std::make_shared<IqResultOffline_GetHead>(), nullptr, [](int n) {
            return "<iq type='get' " + offlineId(n) +
                   "><query xmlns='http://jabber.org/protocol/disco#items' node='" + kOfflineNs + "'/></iq>";
        });
    });
}

int CEIMProcess::Offline_GetMsg(const std::string& msgId)
{
    return engine::guarded("offline request", [&] {
        return request(kEventOfflineGetMsg, std::make_shared<IqResultOffline_GetMsg>(), nullptr, [&](int n) {
            return "<iq type='get' " + offlineId(n) + "><offline xmlns='" + kOfflineNs + "'><item action='view' id='" +
                   esc(msgId) + "'/></offline></iq>";
        });
    });
}

int CEIMProcess::Offline_GetAllMsg()
{
    return engine::guarded("offline request", [&] {
        return request(kEventOfflineGetAll, std::make_shared<IqResultOffline_GetAllMsg>(), nullptr, [](int n) {
            return "<iq type='get' " + offlineId(n) + "><offline xmlns='" + kOfflineNs + "'><fetch/></offline></iq>";
        });
    });
}

int CEIMProcess::Offline_DelMsg(const std::string& msgIds)
{
    return engine::guarded("offline request", [&]() -> int {
        if (CGlbParam::instance().EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
        // Empty parts (",," or a trailing comma) name no message: a remove item with an empty
        // id would make the server refuse the whole removal.
        std::string items;
        std::size_t start = 0;
        while (start <= msgIds.size()) {
            std::size_t comma = msgIds.find(',', start);
            if (comma == std::string::npos) comma = msgIds.size();
            if (comma > start) items += "<item action='remove' id='" + esc(msgIds.substr(start, comma - start)) + "'/>";
            start = comma + 1;
        }
        if (items.empty()) return kEIMMissingArgument;
        auto record = std::make_shared<EIM_StringRecord>();
        record->setText(msgIds);
        return request(kEventOfflineDel, std::make_shared<IqResultOffline_DelMsg>(), record, [&](int n) {
            return "<iq type='set' " + offlineId(n) + "><offline xmlns='" + kOfflineNs + "'>" + items + "</offline></iq>";
        });
    });
}

int CEIMProcess::Offline_DelAllMsg()
{
    return engine::guarded("offline request", [&] {
        return request(kEventOfflineDelAll, std::make_shared<IqResultOffline_DelAllMsg>(), nullptr, [](int n) {
            return "<iq type='set' " + offlineId(n) + "><offline xmlns='" + kOfflineNs + "'><purge/></offline></iq>";
        });
    });
}
