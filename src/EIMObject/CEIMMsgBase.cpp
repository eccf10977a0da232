/*
 * Expands the field list shared by all message kinds; no other logic.
 */
#include "EIMObject/CEIMMsgBase.h"

NS_FIELDS_IMPL(CEIMMsgBase, CEIMMsgBase_FIELDS)
