/*
 * Generates the group member's field code from the list in the header.
 */
#include "EIMObject/CEIMKVGroupMember.h"

NS_FIELDS_IMPL(CEIMKVGroupMember, CEIMKVGroupMember_FIELDS)
