/*
 * Implements the permission record's members from the field list in its header.
 */
#include "EIMOperat/EIMStruct/CEIMPerm.h"

NS_FIELDS_IMPL(CEIMPerm, CEIMPerm_FIELDS)
