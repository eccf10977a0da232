/*
 * Implements the forward notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Forward.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Forward, CEIMCMNMsg_Forward_FIELDS)

CEIMCMNMsg_Forward::CEIMCMNMsg_Forward()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNForward);
}
