/*
 * Implements the file-cabinet notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_FileCab.h"

NS_FIELDS_IMPL(CEIMCMNMsg_FileCab, CEIMCMNMsg_FileCab_FIELDS)

CEIMCMNMsg_FileCab::CEIMCMNMsg_FileCab()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNFileCab);
}
