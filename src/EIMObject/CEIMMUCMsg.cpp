/*
 * Makes every new room message start with MsgType kMsgTypeMUC (2).
 */
#include "EIMObject/CEIMMUCMsg.h"

#include "EIMObject/CEIMUserLocation_Msg.h"

NS_FIELDS_IMPL(CEIMMUCMsg, CEIMMUCMsg_FIELDS)

CEIMMUCMsg::CEIMMUCMsg()
{
    setMsgType(kMsgTypeMUC);
}
