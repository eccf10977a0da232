#pragma once

// Small helpers shared by the engine's stanza readers and worker loops. Internal to the engine:
// nothing outside src/EIMOperat includes this header.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "EIMOperat/EIMEngineCodes.h"
#include "platform/foundation/Date.h"

struct tagXmlNode;
class CEIMToElementInfo;
class CEIMUserLocation;
class CEIMUserLocation_Msg;

namespace ns {
class Object;
}

namespace engine {

// Wake-up period of the engine's worker loops (login, event and send threads).
inline constexpr auto kTick = std::chrono::milliseconds(50);

// The value of attribute `key` of `node`; nullopt when `node` is null or lacks it.
std::optional<std::string> attr(const tagXmlNode* node, std::string_view key);

// The text of `node`, "" when it is null or has none.
std::string textOf(const tagXmlNode* node);

// The text of the first child `tag` of `node`, "" when absent or empty.
std::string childText(const tagXmlNode* node, std::string_view tag);

// The text of the first child `tag` of `node`; nullopt when the child is absent or has no text
// (an empty text is kept).
std::optional<std::string> childTextIfAny(const tagXmlNode* node, std::string_view tag);

// The text of the first child `tag` of `node`; nullopt when absent, without text or empty.
std::optional<std::string> nonEmptyChildText(const tagXmlNode* node, std::string_view tag);

// Leading decimal integer (optional sign) after white space; 0 when there is none or it does not
// fit in 64 bits.
std::int64_t intValue(std::string_view s);

// As intValue, but 0 also when the number does not fit in 32 bits.
std::int32_t int32Value(std::string_view s);

// Leading decimal number (optional sign) after white space; 0 when there is none.
double doubleValue(std::string_view s);

// The request number that a pushed stanza's id names: the counter after the engine's iq id
// prefix; -1 for a missing id, any other id, or a counter of 0 (counters start at 1).
int requestNumber(const std::optional<std::string>& id);

// Reads the texts of `node`'s `depts`, `titles` and `users` children (recipient lists) into `to`;
// an absent or empty one leaves its list as it was.
void readRecipientLists(const tagXmlNode* node, CEIMToElementInfo& to);

// Reads a "tavor:location" extension `x` into `out`. Without a `location` element or its
// `type` the stanza counts as carrying no location (`out` is left as it was, so a prepared
// locationType of -1 stays); a missing `info` child leaves its fields at 0 or empty.
void parseLocation(const tagXmlNode* x, CEIMUserLocation& out);

// The short copy a received message keeps of a parsed location (type, longitude, latitude,
// text). Owned by the caller.
std::shared_ptr<CEIMUserLocation_Msg> shortLocation(const CEIMUserLocation& location);

// Reports an unsolicited server event `event` carrying `record` to the app as done, no error.
// Any thread.
void report(std::int16_t event, std::shared_ptr<ns::Object> record);

// Whether the stream the current stanza came on is TLS with a validated certificate chain and
// host name: the TCP transport after its STARTTLS completed (it always validates), or HTTPS.
// Orders that change the addresses the service uses are believed only then. Any thread.
bool arrivedOverValidatedTls();

// The time a server's stamp `text` names, local-shifted (KArith::StampToLocalTime: the protocol
// form, or the XMPP date-time form with a zone). Nullopt when it cannot be read; the first such
// stamp of the process is logged, with `where` (the stanza it came in) and the stamp's printable
// start, and later ones are not (a server that writes a form this client does not read would
// otherwise log at every message). The caller decides what stands in. Any thread.
std::optional<ns::Date> readStamp(std::string_view text, std::string_view where);

// Logs the warning "[EIMOperat] <what> failed", followed by ": <detail>" when `detail` is not null.
void logCallFailure(std::string_view what, const char* detail);

// Runs `fn` (an engine call returning a result code), turning any exception it throws into
// kEIMException after logging it as "<what> failed". Runs on the caller's thread.
template <class Fn>
int guarded(std::string_view what, Fn&& fn)
{
    try {
        return fn();
    } catch (const std::exception& e) {
        logCallFailure(what, e.what());
    } catch (...) {
        logCallFailure(what, nullptr);
    }
    return kEIMException;
}

// Ends a worker's `thread` after it was told to stop: joins it, or detaches it when called from
// that thread itself (a Close made from the worker's own callback), so it never joins itself.
// The caller holds the mutex that guards `thread`.
void joinOrDetach(std::thread& thread);

}  // namespace engine
