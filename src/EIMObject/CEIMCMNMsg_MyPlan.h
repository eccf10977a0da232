/*
 * Declares the plan notice, which adds the plan's title, period and review time to the common
 * header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMCMNMsg.h"
#include "platform/foundation/Date.h"

// A plan notice.
class CEIMCMNMsg_MyPlan : public CEIMCMNMsg {
public:
    // Sets kind 6, whose delivery word is "myplan".
    CEIMCMNMsg_MyPlan();

// PlanTime is text and cannot be compared as a date, unlike ReviewTime; Action starts at 1.
#define CEIMCMNMsg_MyPlan_FIELDS(F)                                        \
    F(std::string, MyPlanID, {}, ns::Copy)                                 \
    F(std::int32_t, Action, 1, ns::Copy)                                   \
    F(std::string, Title, {}, ns::Copy)                                    \
    F(std::string, PlanTime, {}, ns::Copy) /* the plan's period as text */ \
    F(std::optional<ns::Date>, ReviewTime, {}, ns::Copy)

    NS_FIELDS(CEIMCMNMsg_MyPlan, CEIMCMNMsg, CEIMCMNMsg_MyPlan_FIELDS)
};
