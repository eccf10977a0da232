#pragma once

// The common path of the facade's iq requests to the server, and the completion of their pending
// events. Internal to the engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CEIMLoginInfo;
class EIMIQDelegate;
namespace ns {
class Object;
}

namespace engine {

// The address attributes of one request, each already XML-escaped for an attribute value.
struct IqAddress {
    std::string from;  // the login record's JID, "/", its resource
    std::string to;    // the server name
    std::string id;    // the id text of `n` (IqProcess::IqIdText)
    int n = 0;         // the iq id number
};

// Whether the engine state lets a request go out: logging in or later. Any thread.
bool requestsAllowed();

// Takes a new iq id number and gives the address attributes of a request with it; `login` may
// be null (empty JID and resource). Any thread.
IqAddress newIqAddress(const CEIMLoginInfo* login);

// The opening tag of a request iq to the server: "<iq type='`type`' from='…' to='…' id='…'>".
std::string iqOpenTag(const char* type, const IqAddress& address);

// Checks the engine state (kEIMWrongState below logging-in), takes a new iq id number, builds
// the stanza with `build`, registers `handler` for the number (none when null: the answer is
// not read), records pending event `event` with `inParam` (may be null) and `maxDelay` seconds,
// and queues the stanza. Returns kEIMAccepted, kEIMWrongState, or kEIMMissingArgument when the
// engine has no event table, send queue or login record. May throw (std::bad_alloc, or whatever
// `build` throws): callers run it inside engine::guarded. Any thread.
int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   int maxDelay, const std::function<std::string(const IqAddress&)>& build);

// queueIqRequest with the public delay. Same results and threads.
int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   const std::function<std::string(const IqAddress&)>& build);

// queueIqRequest with the public delay for a request that goes to `recipient` (a user's or a
// room's JID, unescaped; `build` writes it as the "to") instead of the own server: only an
// answer from that address is taken. Same results and threads.
int queueIqRequestTo(const std::string& recipient, std::int16_t event, std::shared_ptr<ns::Object> inParam,
                     std::shared_ptr<EIMIQDelegate> handler, const std::function<std::string(const IqAddress&)>& build);

// queueIqRequest of the plain request to the server, "<iq type='`type`' …>`content`</iq>", with
// answer handler `handler`, request record `inParam` and the public delay. Same results and
// threads.
int queueServerIq(const char* type, const std::string& content, std::int16_t event,
                  std::shared_ptr<EIMIQDelegate> handler, std::shared_ptr<ns::Object> inParam);

// Completes pending event `iqId` with `status`, `errorCode` and `result` (may be null); nothing
// when the engine has no event table. Any thread.
void completeWith(int iqId, std::uint8_t status, int errorCode, std::shared_ptr<ns::Object> result);

// Completes pending event `iqId` done (status 0, error 0) with `result` (may be null).
void completeDone(int iqId, std::shared_ptr<ns::Object> result);

// Whether two JIDs are the same ignoring letter case.
bool sameJid(const std::string& a, const std::string& b);

}  // namespace engine
