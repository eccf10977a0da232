/*
 * Declares the work-item notice, which adds the item's type, title and priority to the common
 * header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A work-item notice.
class CEIMCMNMsg_MyWork : public CEIMCMNMsg {
public:
    // Sets kind 7, whose delivery word is "mywork".
    CEIMCMNMsg_MyWork();

// Action and Priority both start at 1, so a value of 1 does not prove that the delivery supplied
// it.
#define CEIMCMNMsg_MyWork_FIELDS(F)                      \
    F(std::string, MyWorkID, {}, ns::Copy)               \
    F(std::string, Type, {}, ns::Copy) /* as text */     \
    F(std::int32_t, Action, 1, ns::Copy)                 \
    F(std::string, Title, {}, ns::Copy)                  \
    F(std::int32_t, Priority, 1, ns::Copy)               \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_MyWork, CEIMCMNMsg, CEIMCMNMsg_MyWork_FIELDS)
};
