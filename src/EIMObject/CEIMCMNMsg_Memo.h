/*
 * Declares the memo notice, which adds the memo's users, time and comment to the common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A memo notice.
class CEIMCMNMsg_Memo : public CEIMCMNMsg {
public:
    // Sets kind 13, whose delivery word is "memo".
    CEIMCMNMsg_Memo();

// Type is a number here but text in CEIMCMNMsg_MyWork, so code for the two kinds cannot share its
// handling.
#define CEIMCMNMsg_Memo_FIELDS(F)                  \
    F(std::string, MemoID, {}, ns::Copy)           \
    F(std::int32_t, Action, 0, ns::Copy)           \
    F(std::int32_t, Type, 0, ns::Copy)             \
    F(std::string, UsersID, {}, ns::Copy)          \
    F(std::string, UsersName, {}, ns::Copy)        \
    F(std::optional<ns::Date>, Time, {}, ns::Copy) \
    F(std::string, Comment, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Memo, CEIMCMNMsg, CEIMCMNMsg_Memo_FIELDS)
};
