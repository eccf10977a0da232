/*
 * Generates the chat group's field code, with its list class declared.
 */
#include "EIMObject/CEIMKVGroup.h"

#include "EIMObject/CEIMList.h"

NS_FIELDS_IMPL(CEIMKVGroup, CEIMKVGroup_FIELDS)
