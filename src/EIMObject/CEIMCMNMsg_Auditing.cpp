/*
 * Implements the approval notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Auditing.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Auditing, CEIMCMNMsg_Auditing_FIELDS)

CEIMCMNMsg_Auditing::CEIMCMNMsg_Auditing()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNAuditing);
}
