/*
 * Expands the id, kind and name fields that directory objects share.
 */
#include "EIMObject/CEIMObject.h"

NS_FIELDS_IMPL(CEIMObject, CEIMObject_FIELDS)
