/*
 * Marks a department object as a partner company's department at construction.
 */
#include "EIMObject/CEIMunDept.h"

NS_OBJECT_IMPL(CEIMunDept)

CEIMunDept::CEIMunDept()
{
    setType(kObjTypeUnDept);
}
