#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "platform/foundation/Date.h"

// Engine records of the server information requests: the version answer and the token
// request. Both copy all their fields.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h).

// The answer to the version request (event 4).
class EIM_MobileClientVer : public EIMOBJECT {
public:
#define EIM_MobileClientVer_FIELDS(F)                                                          \
    F(std::optional<ns::Date>, ServerTime, {}, ns::Copy) /* local-shifted */                   \
    F(std::string, sessionID, {}, ns::Copy) /* session "id" */                                 \
    F(std::string, lastID, {}, ns::Copy) /* chat "last_id" */                                  \
    F(std::uint32_t, groupServerStatus, 0, ns::Copy) /* 0 unknown, 1 "OK", 2 "error-version" */ \
    F(std::string, groupServerProtocolVersion, {}, ns::Copy) /* group "ver" */

    NS_FIELDS(EIM_MobileClientVer, EIMOBJECT, EIM_MobileClientVer_FIELDS)
};

// The request record of event 98 (a web token). Neither field is sent: they come back with
// the event so that the caller recognises its answer.
class EIM_RequestToken : public EIMOBJECT {
public:
#define EIM_RequestToken_FIELDS(F)                                                             \
    F(std::int32_t, Type, 0, ns::Copy) /* the kind of token wanted */                          \
    F(std::int32_t, ID, 0, ns::Copy) /* the caller's id for the request */

    NS_FIELDS(EIM_RequestToken, EIMOBJECT, EIM_RequestToken_FIELDS)
};
