#pragma once

#include <cstdint>
#include <memory>

namespace ns {
class Object;
}

// The engine's single upward interface: every outcome of a request and every pushed stanza
// arrives here as a numbered event (the numbers are declared in EIMEvents.h).
//
// Threads: called from any engine thread (the event thread, the TCP transport's own queue that
// parses its stream, the HTTP transport's poll or sending thread, the thread that pauses or
// closes the engine, a global-queue thread after a lost connection). The engine never holds
// one of its locks while it calls, so the delegate may call back into the engine; it should
// return quickly.
// Ownership: the engine holds the delegate weakly. The records are shared and read-only.
class EIMNetDelegate {
public:
    virtual ~EIMNetDelegate() = default;

    // `event` 1 to 142; `inParam` the request record (nullptr for pushed stanzas); `status`
    // kEventStatus...; `errorCode` kEventError... or the server's code; `outParam` the result.
    virtual void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(
        std::int16_t event, std::shared_ptr<ns::Object> inParam, int status, int errorCode,
        std::shared_ptr<ns::Object> outParam) = 0;
};
