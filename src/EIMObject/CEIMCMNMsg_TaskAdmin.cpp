/*
 * Implements the task notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_TaskAdmin.h"

NS_FIELDS_IMPL(CEIMCMNMsg_TaskAdmin, CEIMCMNMsg_TaskAdmin_FIELDS)

CEIMCMNMsg_TaskAdmin::CEIMCMNMsg_TaskAdmin()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNTaskAdmin);
}
