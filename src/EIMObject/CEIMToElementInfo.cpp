/*
 * Expands the field table of one company's recipient element.
 */
#include "EIMObject/CEIMToElementInfo.h"

NS_FIELDS_IMPL(CEIMToElementInfo, CEIMToElementInfo_FIELDS)
