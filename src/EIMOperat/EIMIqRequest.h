#pragma once

// The common path of the facade's iq requests that wait for an answer. Internal to the engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CEIMLoginInfo;
class EIMIQDelegate;
struct tagXmlNode;
namespace ns {
class Object;
}

namespace engine {

// The address attributes of one request, each already XML-escaped for an attribute value.
struct IqAddress {
    std::string from;  // the login record's JID, "/", its resource
    std::string to;    // the server name
    std::string id;    // the iq id prefix followed by `n`
    int n = 0;         // the iq id number
};

// Checks the engine state (kEIMWrongState below logging-in), takes a new iq id number, builds
// the stanza with `build`, registers `handler` for the number, records pending event `event`
// with `inParam` (may be null) and `maxDelay` seconds, and queues the stanza. Returns
// kEIMAccepted, kEIMWrongState, or kEIMMissingArgument when the engine has no event table, send
// queue or login record. May throw (std::bad_alloc, or whatever `build` throws): callers run it
// inside engine::guarded. Any thread.
int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   int maxDelay, const std::function<std::string(const IqAddress&)>& build);

// The common first step of an answer handler whose answer lives in a `query`: for a result with
// a `query`, returns that `query`; for an error, or a result without `query`, completes pending
// event `iqId` through IqProcess's error path (the server's code or -1) and returns nullptr; for
// any other type, or none, returns nullptr (the request then times out). Parsing thread.
const tagXmlNode* queryOfResult(int iqId, tagXmlNode* node, CEIMLoginInfo* userData);

// Completes pending event `iqId` done (status 0, error 0) with `result` (may be null).
void completeDone(int iqId, std::shared_ptr<ns::Object> result);

// Lower case of `text` (full Unicode case mapping, as the server's JIDs may hold any letter).
std::string lowerCase(const std::string& text);

// Whether two JIDs are the same ignoring letter case.
bool sameJid(const std::string& a, const std::string& b);

}  // namespace engine
