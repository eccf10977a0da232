/*
 * Implements the affair reminder and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Affair.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Affair, CEIMCMNMsg_Affair_FIELDS)

CEIMCMNMsg_Affair::CEIMCMNMsg_Affair()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNAffair);
}
