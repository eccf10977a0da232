/*
 * Declares the task notice, which adds the task's id, name, number and subject to the common
 * header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A task notice.
class CEIMCMNMsg_TaskAdmin : public CEIMCMNMsg {
public:
    // Sets kind 3, whose delivery word is "task", not the class's own suffix.
    CEIMCMNMsg_TaskAdmin();

// Title is an integer starting at 0, while TaskNumber is text; the other kinds that have a Title
// hold it as text.
#define CEIMCMNMsg_TaskAdmin_FIELDS(F)                         \
    F(std::string, TaskID, {}, ns::Copy)                       \
    F(std::string, TaskName, {}, ns::Copy)                     \
    F(std::string, TaskNumber, {}, ns::Copy)                   \
    F(std::int32_t, Title, 0, ns::Copy) /* held as a number */ \
    F(std::string, Subject, {}, ns::Copy)                      \
    F(std::optional<ns::Date>, CreateTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_TaskAdmin, CEIMCMNMsg, CEIMCMNMsg_TaskAdmin_FIELDS)
};
