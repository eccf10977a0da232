/*
 * Expands the recent-list entry's field table, with CEIMBase, only forward-declared in the header,
 * complete here.
 */
#include "EIMObject/CEIMRecentMsg.h"

#include "EIMObject/CEIMBase.h"

NS_FIELDS_IMPL(CEIMRecentMsg, CEIMRecentMsg_FIELDS)
