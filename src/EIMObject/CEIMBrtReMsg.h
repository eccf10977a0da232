/*
 * Holds the notice details that a reply quotes, as a plain model object derived from CEIMBase
 * rather than a full message. CEIMBrtMsg keeps it by shared pointer, and copies of a message point
 * to the same quote, so a change made through one copy shows in the others.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "platform/foundation/Date.h"

// The quote of the notice that a reply answers.
class CEIMBrtReMsg : public CEIMBase {
public:
// The order of entries is the order in which they are copied. RoomID is optional so that nil and
// an empty string stay distinct, and Stamp must be tested before use.
#define CEIMBrtReMsg_FIELDS(F)                                                                                           \
    F(std::string, Mid, {}, ns::Copy)                                                                                    \
    F(std::optional<ns::Date>, Stamp, {}, ns::Copy)                                                                      \
    F(std::int16_t, FormType, 0, ns::Copy)                                                                               \
    F(std::optional<std::string>, RoomID, {}, ns::Copy) /* empty, not nil, in a reply quoting a notice without a room */ \
    F(std::int16_t, Face, 0, ns::Copy)                                                                                   \
    F(std::string, Subject, {}, ns::Copy)                                                                                \
    F(std::string, Msg, {}, ns::Copy)

    NS_FIELDS(CEIMBrtReMsg, CEIMBase, CEIMBrtReMsg_FIELDS)
};
