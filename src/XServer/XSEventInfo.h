#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

class GSIQProcessorDelegate;

// The time-out handle of one pending request: XSEventProcessor arms it when the request is
// registered and disarms it when the request finishes or is removed. A time-out that fires
// after its handle was disarmed does nothing. Any thread.
class XSTimeout {
public:
    // Disarms the handle; answers whether it was still armed (one caller wins).
    bool disarm() { return armed_.exchange(false); }
    bool isArmed() const { return armed_.load(); }

private:
    std::atomic<bool> armed_{true};
};

using XSIQProcessorRef = std::shared_ptr<GSIQProcessorDelegate>;
using XSTimeoutRef = std::shared_ptr<XSTimeout>;

// One pending request of a group-server connection, or one report (a pushed event).
//   sys_iqID           the event id: the number in the stanza's id and the key of the pending table
//   sys_EventType      the request type (0 authentication, 10001 ping, 5 pushed group message, ...)
//   sys_iMaxDelayTime  seconds until the request times out (10 for group-server requests)
//   out_status         0 done, 1 failed, 2 timed out
//   out_errorCode      the error code of a failed request
//   in_pParam          the request's input record, handed back with the report (shared)
//   out_pParam         the result record (shared)
//   sendataBuf         the stanza text, kept so that the request can be sent (again) later
//   timer              the time-out handle while the request is pending
//   extendID           a second key, for answers that carry no iq id (the echo of a sent message)
//   groupID            the group the request belongs to
//   iqProcessor        the parser of the answer, kept for the record's life
//
// The numeric fields are read and written atomically; the others belong to whoever holds the
// record (the pending table hands it on by reference).
#define XSEventInfo_FIELDS(F)                                                  \
    F(int, sys_iqID, 0, ns::Copy)                                              \
    F(int, sys_EventType, 0, ns::Copy)                                         \
    F(int, sys_iMaxDelayTime, 0, ns::Copy)                                     \
    F(std::uint8_t, out_status, 0, ns::Copy)                                   \
    F(int, out_errorCode, 0, ns::Copy)                                         \
    F(std::shared_ptr<ns::Object>, in_pParam, {}, ns::Share)                   \
    F(std::shared_ptr<ns::Object>, out_pParam, {}, ns::Share)                  \
    F(std::string, sendataBuf, {}, ns::Copy)                                   \
    F(XSTimeoutRef, timer, {}, ns::Share)                                      \
    F(std::string, extendID, {}, ns::Copy)                                     \
    F(std::string, groupID, {}, ns::Copy)                                      \
    F(XSIQProcessorRef, iqProcessor, {}, ns::Share)

class XSEventInfo : public ns::Object {
    NS_FIELDS(XSEventInfo, ns::Object, XSEventInfo_FIELDS)
};
