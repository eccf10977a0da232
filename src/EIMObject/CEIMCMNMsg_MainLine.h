/*
 * Declares the main-line notice, which adds the main line, its creator and an action code to the
 * common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A main-line notice.
class CEIMCMNMsg_MainLine : public CEIMCMNMsg {
public:
    // Sets kind 12, whose delivery word is "mainline".
    CEIMCMNMsg_MainLine();

// BuildTime and CreateTime are separate dates and either may be absent without the other, so test
// the one being read.
#define CEIMCMNMsg_MainLine_FIELDS(F)                    \
    F(std::string, MainLineID, {}, ns::Copy)             \
    F(std::string, MainLineName, {}, ns::Copy)           \
    F(std::string, CreatorUID, {}, ns::Copy)             \
    F(std::string, CreatorName, {}, ns::Copy)            \
    F(std::optional<ns::Date>, BuildTime, {}, ns::Copy)  \
    F(std::int32_t, Action, 0, ns::Copy)                 \
    F(std::string, Subject, {}, ns::Copy)                \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_MainLine, CEIMCMNMsg, CEIMCMNMsg_MainLine_FIELDS)
};
