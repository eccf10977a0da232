// The facade's push-status and signature requests: the device's push setting, the poll of the
// contacts that receive pushes, the signature polls and the publication of the own signature.
#include <cstdint>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultContactSignature.h"
#include "EIMOperat/IqResultPS_PoolContactPushStatus.h"
#include "PubArith/KArith.h"

namespace {


// "from" and "to" of a stanza that is sent without a pending request, escaped.
struct PlainAddress {
    // Bare JID and resource, escaped separately and joined by a literal slash: "ann@x" with
    // resource "pc" gives "ann@x/pc".
    std::string from;
    std::string to;
};

// Takes the login by reference, so a caller must have ruled out a null login before dereferencing
// it for this call.
PlainAddress plainAddress(const CGlbParam& glb, const CEIMLoginInfo& login)
{
    return {KArith::URLEncode(login.JID()) + "/" + KArith::URLEncode(login.Resource()),
            KArith::URLEncode(glb.ServerName())};
}

// A signature poll: `inner` is the query's content ("" for the own company).
int signaturePoll(const std::string& inner, std::shared_ptr<ns::Object> request)
{
    // Both signature polls share this event and handler. What differs in the pending request is
    // the record: null for the own company, the company IDs otherwise.
    return engine::queueIqRequest(kEventContactSignature, std::move(request),
                                  std::make_shared<IqResultContactSignature>(), [&](const engine::IqAddress& a) {
                                      // The query tag is left open here so that the next line can
                                      // either close it at once or add content. The iq type is
                                      // "set" although the request is a poll.
                                      const std::string head =
                                          engine::iqOpenTag("set", a) + "<query xmlns='tavor:u_sign'";
                                      return inner.empty() ? head + "/></iq>" : head + ">" + inner + "</query></iq>";
                                  });
}

}  // namespace

int CEIMProcess::PS_SendDeviceDatadeviceTokendeviceStatusinQueue(const std::string& deviceID,
                                                                 const std::string& token, int status, bool inQueue)
{
    return engine::guarded("push-status upload", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
        // Local shared pointers keep the queue and the login alive until the request is done, even
        // if the global parameters drop theirs meanwhile.
        auto queue = glb.SendQueue();
        auto login = glb.LoginInfo();
        if (!queue || !login) return kEIMMissingArgument;
        // The stanza's id text and the number given to the queue below come from this one address,
        // so they must not be taken from separate calls.
        const engine::IqAddress a = engine::newIqAddress(login.get());
        const std::string stanza = engine::iqOpenTag("set", a) +
                                   "<query xmlns='tavor:mobile_push'><action type='upload'/><device id='" +
                                   KArith::URLEncode(deviceID) + "' token='" + KArith::URLEncode(token) + "' status='" +
                                   std::to_string(status) + "'/></query></iq>";
        // No handler and no pending request: an answer is ignored and nothing is reported.
        if (inQueue) {
            // Only this branch hands the iq number to the queue; the other passes the stanza
            // alone, which already carries its id.
            queue->AddDataToQueueIqId(stanza, a.n);
        } else {
            (void)queue->SendClosePushStatus(stanza);
        }
        // Neither branch's send result is returned: once the state and argument checks pass, the
        // caller gets kEIMAccepted.
        return kEIMAccepted;
    });
}

int CEIMProcess::PS_GetContactsPushStatus(const std::string& cids)
{
    return engine::guarded("push-status poll", [&] {
        // The record keeps the company IDs as given, while the stanza carries them escaped. An
        // empty list is still sent, as an empty cid element.
        return engine::queueIqRequest(kEventContactsPushStatus, EIM_StringRecord::make(cids),
                                      std::make_shared<IqResultPS_PoolContactPushStatus>(),
                                      [&](const engine::IqAddress& a) {
                                          return engine::iqOpenTag("set", a) +
                                                 "<query xmlns='tavor:mobile_push'><action type='poll'><cid>" +
                                                 KArith::URLEncode(cids) + "</cid></action></query></iq>";
                                      });
    });
}

int CEIMProcess::fetchSignature()
{
    // The empty content makes signaturePoll send a self-closing query.
    return engine::guarded("signature poll", [&] { return signaturePoll({}, nullptr); });
}

int CEIMProcess::fetchUnCorpSignature(const std::string& cids)
{
    return engine::guarded("signature poll", [&] {
        // The cid element is written even when cids is empty, so the content is never empty and
        // this call cannot turn into the own-company poll of fetchSignature.
        return signaturePoll("<cid>" + KArith::URLEncode(cids) + "</cid>", EIM_StringRecord::make(cids));
    });
}

// Publishes through a presence instead of an iq: no handler or pending event is registered, and
// kEIMAccepted means only that the stanza was handed to the queue.
int CEIMProcess::editSignature(const std::string& text)
{
    return engine::guarded("signature publication", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
        auto queue = glb.SendQueue();
        auto login = glb.LoginInfo();
        if (!queue || !login) return kEIMMissingArgument;
        const PlainAddress a = plainAddress(glb, *login);
        // An empty text drops the sign element, so the presence then carries an empty x element.
        const std::string sign = text.empty() ? std::string() : "<sign>" + KArith::URLEncode(text) + "</sign>";
        // The presence has no id attribute, hence 0 in place of an iq number.
        queue->AddDataToQueueIqId(
            "<presence from='" + a.from + "' to='" + a.to + "'><x xmlns='tavor:u_sign'>" + sign + "</x></presence>", 0);
        return kEIMAccepted;
    });
}
