/*
 * Defines the single-chat message's fields and sets its message kind at construction.
 */
#include "EIMObject/CEIMSUCMsg.h"

#include "EIMObject/CEIMUserLocation_Msg.h"

NS_FIELDS_IMPL(CEIMSUCMsg, CEIMSUCMsg_FIELDS)

CEIMSUCMsg::CEIMSUCMsg()
{
    setMsgType(kMsgTypeSUC);
}
