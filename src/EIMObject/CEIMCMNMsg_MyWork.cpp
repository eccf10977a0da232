/*
 * Implements the work-item notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_MyWork.h"

NS_FIELDS_IMPL(CEIMCMNMsg_MyWork, CEIMCMNMsg_MyWork_FIELDS)

CEIMCMNMsg_MyWork::CEIMCMNMsg_MyWork()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNMyWork);
}
