/*
 * Implements the memo notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Memo.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Memo, CEIMCMNMsg_Memo_FIELDS)

CEIMCMNMsg_Memo::CEIMCMNMsg_Memo()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNMemo);
}
