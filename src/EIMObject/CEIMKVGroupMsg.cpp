/*
 * Marks each new message as belonging to a user-defined group.
 */
#include "EIMObject/CEIMKVGroupMsg.h"

NS_FIELDS_IMPL(CEIMKVGroupMsg, CEIMKVGroupMsg_FIELDS)

CEIMKVGroupMsg::CEIMKVGroupMsg()
{
    setMsgType(kMsgTypeKVGroup);
}
