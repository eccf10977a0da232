/*
 * Declares the approval notice, which adds the request, its result and an action code to the
 * common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// An approval notice.
class CEIMCMNMsg_Auditing : public CEIMCMNMsg {
public:
    // Sets kind 11, whose delivery word is "auditing".
    CEIMCMNMsg_Auditing();

// CopyData does not touch these fields, so they must be filled separately from the header.
#define CEIMCMNMsg_Auditing_FIELDS(F)                    \
    F(std::string, AuditingID, {}, ns::Copy)             \
    F(std::int32_t, Action, 0, ns::Copy)                 \
    F(std::string, Result, {}, ns::Copy)                 \
    F(std::string, Orig_Request, {}, ns::Copy)           \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Auditing, CEIMCMNMsg, CEIMCMNMsg_Auditing_FIELDS)
};
