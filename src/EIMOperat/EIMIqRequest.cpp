/*
 * Turns a facade request into a queued stanza and a pending event, tied together by one iq id
 * number, and later settles that event by the same number. The queue functions differ in the
 * arguments they fill in and all end in queueRequest, which checks the engine, builds the text,
 * registers the answer handler, records the event and then queues. The event table, send queue and
 * login record come from the CGlbParam singleton at the time of the call, so any of them can be
 * absent and is tested before use.
 */
#include "EIMOperat/EIMIqRequest.h"

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "platform/foundation/Utf8.h"

namespace engine {

// The comparison relies on the numeric order of the status constants, so a new state must get a
// value on the right side of kEIMStatusLoggingIn. The chat sends do not use this test; they
// compare with kEIMStatusConnecting.
bool requestsAllowed()
{
    return CGlbParam::instance().EIMStatus() >= kEIMStatusLoggingIn;
}

IqAddress newIqAddress(const CEIMLoginInfo* login)
{
    const CGlbParam& glb = CGlbParam::instance();
    IqAddress address;
    // The number is used up here, even if the caller then fails to build or queue its stanza, so
    // gaps in the sequence are normal.
    address.n = IqProcess::NewIqId();
    // JID and resource are escaped separately and the "/" is added between them unescaped. Without
    // a login record the result is the same "/" that an empty JID and resource would give.
    address.from = login != nullptr ? KArith::URLEncode(login->JID()) + "/" + KArith::URLEncode(login->Resource())
                                    : std::string("/");
    address.to = KArith::URLEncode(glb.ServerName());
    address.id = KArith::URLEncode(IqProcess::IqIdText(address.n));
    return address;
}

// The address parts go in as they are because newIqAddress has escaped them; a second escape would
// alter them. The type is not escaped, so it should be a plain literal such as "get" or "set". The
// caller appends the content and the closing tag.
std::string iqOpenTag(const char* type, const IqAddress& address)
{
    return std::string("<iq type='") + type + "' from='" + address.from + "' to='" + address.to + "' id='" +
           address.id + "'>";
}

namespace {

// The state is tested first, so a call in the wrong state gets kEIMWrongState even when engine
// parts are missing too. An empty recipient stands for a request to the own server.
int queueRequest(const std::string& recipient, std::int16_t event, std::shared_ptr<ns::Object> inParam,
                 std::shared_ptr<EIMIQDelegate> handler, int maxDelay,
                 const std::function<std::string(const IqAddress&)>& build)
{
    CGlbParam& glb = CGlbParam::instance();
    if (!requestsAllowed()) return kEIMWrongState;
    auto events = glb.EventProcess();
    auto queue = glb.SendQueue();
    auto login = glb.LoginInfo();
    // Tested before an id number is taken. The login record is required here, although
    // newIqAddress itself accepts null.
    if (!events || !queue || !login) return kEIMMissingArgument;
    const IqAddress address = newIqAddress(login.get());
    // The stanza is built before anything is registered, so if `build` throws, no handler or
    // pending event is left behind for this number.
    const std::string stanza = build(address);
    // Handler and event go in before the stanza is queued: the answer may arrive on another thread
    // as soon as the stanza is sent, and must find both.
    if (handler) IqProcess::IqAddIQCallback(address.n, std::move(handler), recipient);
    events->AddEventInfoEventTypeInParamMaxDelayTime(address.n, event, std::move(inParam), maxDelay);
    return queue->AddDataToQueueIqId(stanza, address.n);
}

}  // namespace

int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   int maxDelay, const std::function<std::string(const IqAddress&)>& build)
{
    return queueRequest({}, event, std::move(inParam), std::move(handler), maxDelay, build);
}

// The recipient is passed on unescaped for matching the answer. `build` has to write it into the
// "to" itself, since IqAddress::to still holds the server name and iqOpenTag would address the
// server.
int queueIqRequestTo(const std::string& recipient, std::int16_t event, std::shared_ptr<ns::Object> inParam,
                     std::shared_ptr<EIMIQDelegate> handler, const std::function<std::string(const IqAddress&)>& build)
{
    return queueRequest(recipient, event, std::move(inParam), std::move(handler),
                        CGlbParam::instance().PUB_EVENT_MAXDELAY(), build);
}

// The public delay is read at the moment of the call, so a later change of it does not affect a
// request already recorded.
int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   const std::function<std::string(const IqAddress&)>& build)
{
    return queueIqRequest(event, std::move(inParam), std::move(handler), CGlbParam::instance().PUB_EVENT_MAXDELAY(),
                          build);
}

// The content is inserted unescaped, so the caller must pass finished XML with its values already
// escaped. The lambda may capture by reference because `build` runs before this call returns.
int queueServerIq(const char* type, const std::string& content, std::int16_t event,
                  std::shared_ptr<EIMIQDelegate> handler, std::shared_ptr<ns::Object> inParam)
{
    return queueIqRequest(event, std::move(inParam), std::move(handler),
                          [&](const IqAddress& a) { return iqOpenTag(type, a) + content + "</iq>"; });
}

void completeWith(int iqId, std::uint8_t status, int errorCode, std::shared_ptr<ns::Object> result)
{
    // The local pointer keeps the event table alive until the update is finished, even if the
    // engine lets go of it meanwhile.
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, status, errorCode, std::move(result));
    }
}

void completeDone(int iqId, std::shared_ptr<ns::Object> result)
{
    completeWith(iqId, kEventStatusDone, kEventErrorNone, std::move(result));
}

// The exact comparison comes first and spares two lowered copies when the spelling is identical.
// The whole text counts, resource included: "Ann@x" equals "ann@x", but "ann@x/pc" does not equal
// "ann@x".
bool sameJid(const std::string& a, const std::string& b)
{
    return a == b || ns::lowerCase(a) == ns::lowerCase(b);
}

}  // namespace engine
