/*
 * Implements the configuration record's members from the field list in its header.
 */
#include "EIMOperat/EIMStruct/CEIMConfigure.h"

NS_FIELDS_IMPL(CEIMConfigure, CEIMConfigure_FIELDS)
