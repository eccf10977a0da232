/*
 * Generates the field code of one resource id and its value.
 */
#include "EIMObject/CEIMCorpResourceInfo.h"

NS_FIELDS_IMPL(CEIMCorpResourceInfo, CEIMCorpResourceInfo_FIELDS)
