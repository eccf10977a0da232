/*
 * Sets the kind after the base constructors ran, so kObjTypeLocCompany wins.
 */
#include "EIMObject/CEIMLocCompany.h"

#include "EIMObject/CEIMCorpResource.h"

NS_FIELDS_IMPL(CEIMLocCompany, CEIMLocCompany_FIELDS)

CEIMLocCompany::CEIMLocCompany()
{
    setType(kObjTypeLocCompany);
}
