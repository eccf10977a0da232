/*
 * Defines the system message's fields and sets its message kind at construction.
 */
#include "EIMObject/CEIMSysMsg.h"

NS_FIELDS_IMPL(CEIMSysMsg, CEIMSysMsg_FIELDS)

CEIMSysMsg::CEIMSysMsg()
{
    setMsgType(kMsgTypeSys);
}
