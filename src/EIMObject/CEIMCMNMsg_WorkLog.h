/*
 * Adds a log id, an action code and two times to the inherited message fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A work-log notice.
class CEIMCMNMsg_WorkLog : public CEIMCMNMsg {
public:
    CEIMCMNMsg_WorkLog();

// Action starts at 1, not 0; both times start unset, so test them before use.
#define CEIMCMNMsg_WorkLog_FIELDS(F)                     \
    F(std::string, WorkLogID, {}, ns::Copy)              \
    F(std::int32_t, Action, 1, ns::Copy)                 \
    F(std::optional<ns::Date>, LogTime, {}, ns::Copy)    \
    F(std::optional<ns::Date>, ReviewTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_WorkLog, CEIMCMNMsg, CEIMCMNMsg_WorkLog_FIELDS)
};
