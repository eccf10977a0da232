/*
 * Implements the customer-record notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Client.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Client, CEIMCMNMsg_Client_FIELDS)

CEIMCMNMsg_Client::CEIMCMNMsg_Client()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNClient);
}
