// The facade's broadcast requests: a notice to the whole company, a notice to chosen
// recipients, and the reply to a received notice. All three are queued as broadcasts, which
// the send queue and the IQ registry keep across a pause.
#include <memory>
#include <string>

#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultBRT.h"
#include "PubArith/KArith.h"

namespace {


// "<tag>list</tag>" for a non-empty id list, "" otherwise.
std::string listElement(const char* tag, const std::string& ids)
{
    if (ids.empty()) return {};
    return std::string("<") + tag + ">" + KArith::URLEncode(ids) + "</" + tag + ">";
}

std::string ownLists(const CEIMToElementInfo& e)
{
    return listElement("depts", e.ToDepts()) + listElement("titles", e.ToTitles()) + listElement("users", e.ToUsers());
}

// The partner companies (one "buddy" element per partner entry, except company "0") and then
// the strangers.
std::string partnersAndStrangers(const std::shared_ptr<CEIMToInfo>& to)
{
    if (!to) return {};
    std::string out;
    for (const auto& e : to->ToElementList()) {
        if (!e || e->CompanyType() != kToPartnerCompany || e->CompanyID() == "0") continue;
        out += "<buddy id='" + KArith::URLEncode(e->CompanyID()) + "'>" + ownLists(*e) + "</buddy>";
    }
    out += listElement("none", to->ToStrangers());
    return out;
}

// The own-company lists of the first own-company entry.
std::string ownCompany(const std::shared_ptr<CEIMToInfo>& to)
{
    if (!to) return {};
    for (const auto& e : to->ToElementList()) {
        if (e && e->CompanyType() == kToOwnCompany) return ownLists(*e);
    }
    return {};
}

// Everything a broadcast stanza holds besides its recipients.
struct Common {
    std::string head;     // "<iq ...><query ...><action/><category/>" up to the delivery element
    std::string payload;  // "<payload>...</payload></query></iq>"
};

Common common(const engine::IqAddress& address, std::uint8_t brtType, const std::string& roomId,
              const std::string& subject, std::int32_t face, const std::string& body)
{
    Common c;
    c.head = engine::iqOpenTag("set", address) +
             "<query xmlns='tavor:msg'><action type='deliver'/><category>general</category>";
    const char* form = brtType == kBRTTypeRoom ? "muc" : "multi";
    c.payload = "<payload><form roomid='" + KArith::URLEncode(roomId) + "'>" + form + "</form><subject>" +
                KArith::URLEncode(subject) + "</subject><body face='" + std::to_string(face) + "'>" +
                KArith::URLEncode(body) + "</body></payload></query></iq>";
    return c;
}

// Records the pending event, registers the answer handler and queues the stanza, the last two
// of the broadcast kind that a pause keeps.
int queueBroadcast(int n, std::int16_t event, std::shared_ptr<ns::Object> record,
                   std::shared_ptr<EIMIQDelegate> handler, const std::string& stanza)
{
    CGlbParam& glb = CGlbParam::instance();
    auto events = glb.EventProcess();
    auto queue = glb.SendQueue();
    if (!events || !queue) return kEIMMissingArgument;
    events->AddEventInfoEventTypeInParam(n, event, std::move(record));
    IqProcess::IqAddIqTypeIQCallback(n, IqProcess::kIqTypeBroadcast, std::move(handler));
    return queue->AddDataToQueueIqIddataType(stanza, n, kBufferTypeBroadcast);
}

template <class Record>
int sendNotice(const std::shared_ptr<Record>& msg, bool wholeCompany)
{
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() < kEIMStatusConnecting) return kEIMWrongState;
    if (!msg) return kEIMMissingArgument;
    if (!glb.EventProcess() || !glb.SendQueue()) return kEIMMissingArgument;
    const engine::IqAddress a = engine::newIqAddress(glb.LoginInfo().get());
    const Common c = common(a, msg->BRTType(), msg->RoomID(), msg->Subject(), msg->Face(), msg->Body());
    const std::string receipt = msg->NC() ? "<nc-type>require</nc-type>" : "";
    const std::string to = wholeCompany ? "<company>1</company>" + partnersAndStrangers(msg->ToInfo())
                                        : ownCompany(msg->ToInfo()) + partnersAndStrangers(msg->ToInfo());
    const std::string stanza = c.head + "<delivery reliable='1' nc='" + (msg->NC() ? "1" : "0") + "' multi='1'/>" +
                               receipt + "<to>" + to + "</to>" + c.payload;
    if (wholeCompany) {
        return queueBroadcast(a.n, kEventBrtSendAll, msg, std::make_shared<IqResultBRT_SendCompany>(), stanza);
    }
    return queueBroadcast(a.n, kEventBrtSendPart, msg, std::make_shared<IqResultBRT_SendPart>(), stanza);
}

}  // namespace

int CEIMProcess::BRT_SendAll(const std::shared_ptr<EIM_BRT_MsgSendAll>& msg)
{
    return engine::guarded("broadcast send", [&] { return sendNotice(msg, true); });
}

int CEIMProcess::BRT_SendPart(const std::shared_ptr<EIM_BRT_MsgSendPart>& msg)
{
    return engine::guarded("broadcast send", [&] { return sendNotice(msg, false); });
}

int CEIMProcess::BRT_Revert(const std::shared_ptr<EIM_BRT_MsgRevert>& msg)
{
    return engine::guarded("broadcast reply", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (glb.EIMStatus() < kEIMStatusConnecting) return kEIMWrongState;
        // A reply without an addressee could never be delivered.
        if (!msg || msg->ToJID().empty()) return kEIMMissingArgument;
        if (!glb.EventProcess() || !glb.SendQueue()) return kEIMMissingArgument;
        const engine::IqAddress a = engine::newIqAddress(glb.LoginInfo().get());
        const Common c = common(a, msg->BRTType(), msg->RoomID(), msg->Subject(), msg->Face(), msg->Body());
        // The user id alone; an address without "@" is taken as a user id already.
        const std::string user = msg->ToJID().substr(0, msg->ToJID().find('@'));
        const std::string stanza = c.head + "<delivery reliable='1' nc='0' multi='0'/><nc-type>revert</nc-type><mid>" +
                                   KArith::URLEncode(msg->Mid()) + "</mid><to>" + KArith::URLEncode(user) + "</to>" +
                                   c.payload;
        return queueBroadcast(a.n, kEventBrtRevert, msg, std::make_shared<IqResultBRT_Revert>(), stanza);
    });
}
