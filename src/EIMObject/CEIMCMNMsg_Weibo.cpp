/*
 * Implements the micro-blog notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Weibo.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Weibo, CEIMCMNMsg_Weibo_FIELDS)

CEIMCMNMsg_Weibo::CEIMCMNMsg_Weibo()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNWeibo);
}
