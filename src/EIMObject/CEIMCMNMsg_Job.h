/*
 * Declares the job notice, which adds the task, its creator and its manager to the common header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A job notice.
class CEIMCMNMsg_Job : public CEIMCMNMsg {
public:
    // Sets kind 8, whose delivery word is "job".
    CEIMCMNMsg_Job();

// TaskID and TaskName also exist in CEIMCMNMsg_TaskAdmin, but the two classes are unrelated below
// CEIMCMNMsg, so check MsgSubType before casting to either.
#define CEIMCMNMsg_Job_FIELDS(F)                         \
    F(std::string, TaskID, {}, ns::Copy)                 \
    F(std::string, TaskName, {}, ns::Copy)               \
    F(std::int32_t, Action, 0, ns::Copy)                 \
    F(std::string, Subject, {}, ns::Copy)                \
    F(std::string, CreatorUID, {}, ns::Copy)             \
    F(std::string, CreatorName, {}, ns::Copy)            \
    F(std::string, ManagerUID, {}, ns::Copy)             \
    F(std::string, ManagerName, {}, ns::Copy)            \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_Job, CEIMCMNMsg, CEIMCMNMsg_Job_FIELDS)
};
