/*
 * Expands the recipient list's field table where both array element types are complete.
 */
#include "EIMObject/CEIMToInfo.h"

#include "EIMObject/CEIMObject.h"
#include "EIMObject/CEIMToElementInfo.h"

NS_FIELDS_IMPL(CEIMToInfo, CEIMToInfo_FIELDS)
