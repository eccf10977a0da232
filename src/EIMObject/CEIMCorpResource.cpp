/*
 * Generates the resource record's field code, with the element class of ResourceList declared.
 */
#include "EIMObject/CEIMCorpResource.h"

#include "EIMObject/CEIMCorpResourceInfo.h"

NS_FIELDS_IMPL(CEIMCorpResource, CEIMCorpResource_FIELDS)
