/*
 * Declares the affair reminder, which adds its own fields to the common notice header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// An affair reminder.
class CEIMCMNMsg_Affair : public CEIMCMNMsg {
public:
    // Sets kind 4; CopyData may replace MsgType afterwards but leaves this kind in place.
    CEIMCMNMsg_Affair();

// AffType starts at 1 rather than 0, and AwokeTime is absent until set.
#define CEIMCMNMsg_Affair_FIELDS(F)                     \
    F(std::string, AffairID, {}, ns::Copy)              \
    F(std::string, Title, {}, ns::Copy)                 \
    F(std::int32_t, AffType, 1, ns::Copy)               \
    F(std::optional<ns::Date>, AwokeTime, {}, ns::Copy) \
    F(std::int32_t, AheadTime, 0, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Affair, CEIMCMNMsg, CEIMCMNMsg_Affair_FIELDS)
};
