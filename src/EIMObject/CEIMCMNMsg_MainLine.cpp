/*
 * Implements the main-line notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_MainLine.h"

NS_FIELDS_IMPL(CEIMCMNMsg_MainLine, CEIMCMNMsg_MainLine_FIELDS)

CEIMCMNMsg_MainLine::CEIMCMNMsg_MainLine()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNMainLine);
}
