/*
 * Gives a new department kind 2, set last, after its bases.
 */
#include "EIMObject/CEIMLocDept.h"

NS_OBJECT_IMPL(CEIMLocDept)

CEIMLocDept::CEIMLocDept()
{
    setType(kObjTypeLocDept);
}
