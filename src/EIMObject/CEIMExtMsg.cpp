/*
 * Generates the notice's field code, with its recipient set class declared.
 */
#include "EIMObject/CEIMExtMsg.h"

#include "EIMObject/CEIMToInfo.h"

NS_FIELDS_IMPL(CEIMExtMsg, CEIMExtMsg_FIELDS)
