/*
 * Implements the broadcast message and marks new ones with the broadcast type.
 */
#include "EIMObject/CEIMBrtMsg.h"

#include "EIMObject/CEIMBrtReMsg.h"

NS_FIELDS_IMPL(CEIMBrtMsg, CEIMBrtMsg_FIELDS)

CEIMBrtMsg::CEIMBrtMsg()
{
    // BrtType and FormType stay 0, which is no named enum value, until the creator sets them.
    setMsgType(kMsgTypeBrt);
}
