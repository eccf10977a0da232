/*
 * Expands the one-field table of the system-message count holder.
 */
#include "EIMObject/CEIMSysMsgList.h"

NS_FIELDS_IMPL(CEIMSysMsgList, CEIMSysMsgList_FIELDS)
