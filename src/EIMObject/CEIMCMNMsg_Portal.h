/*
 * Declares the portal notice, which adds the channel, a title and an action code to the common
 * header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A portal channel notice.
class CEIMCMNMsg_Portal : public CEIMCMNMsg {
public:
    // Sets kind 2, whose delivery word is "portal".
    CEIMCMNMsg_Portal();

// The action code is named ActionType here, not Action as in many other kinds, and starts at 0.
#define CEIMCMNMsg_Portal_FIELDS(F)                      \
    F(std::string, ChannelID, {}, ns::Copy)              \
    F(std::string, ChannelName, {}, ns::Copy)            \
    F(std::int32_t, ActionType, 0, ns::Copy)             \
    F(std::string, Title, {}, ns::Copy)                  \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Portal, CEIMCMNMsg, CEIMCMNMsg_Portal_FIELDS)
};
