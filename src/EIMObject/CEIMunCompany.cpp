/*
 * Marks a company object as a partner company at construction.
 */
#include "EIMObject/CEIMunCompany.h"

NS_OBJECT_IMPL(CEIMunCompany)

CEIMunCompany::CEIMunCompany()
{
    setType(kObjTypeUnCompany);
}
