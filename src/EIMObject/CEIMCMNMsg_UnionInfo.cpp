/*
 * Implements the partner-company notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"

NS_FIELDS_IMPL(CEIMCMNMsg_UnionInfo, CEIMCMNMsg_UnionInfo_FIELDS)

CEIMCMNMsg_UnionInfo::CEIMCMNMsg_UnionInfo()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNUnionInfo);
}
