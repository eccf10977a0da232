/*
 * Implements the portal notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Portal.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Portal, CEIMCMNMsg_Portal_FIELDS)

CEIMCMNMsg_Portal::CEIMCMNMsg_Portal()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNPortal);
}
