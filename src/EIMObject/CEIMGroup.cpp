/*
 * Marks each new contact group with the group object type.
 */
#include "EIMObject/CEIMGroup.h"

NS_FIELDS_IMPL(CEIMGroup, CEIMGroup_FIELDS)

CEIMGroup::CEIMGroup()
{
    setType(kObjTypeGroup);
}
