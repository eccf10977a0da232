/*
 * Declares the general forward notice, which adds an author of its own to the common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A general forward delivery.
class CEIMCMNMsg_Forward : public CEIMCMNMsg {
public:
    // Sets kind 1, the lowest; index 0 of kCMNKindWords is the empty word.
    CEIMCMNMsg_Forward();

// The author is held apart from the header's FromJID and FromName, and CopyData fills only those
// two.
#define CEIMCMNMsg_Forward_FIELDS(F)                     \
    F(std::string, AuthorJID, {}, ns::Copy)              \
    F(std::string, AuthorName, {}, ns::Copy)             \
    F(std::int32_t, Mod, 0, ns::Copy)                    \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Forward, CEIMCMNMsg, CEIMCMNMsg_Forward_FIELDS)
};
