/*
 * Implements the plan notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_MyPlan.h"

NS_FIELDS_IMPL(CEIMCMNMsg_MyPlan, CEIMCMNMsg_MyPlan_FIELDS)

CEIMCMNMsg_MyPlan::CEIMCMNMsg_MyPlan()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNMyPlan);
}
