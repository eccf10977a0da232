#include "EIMObject/CEIMCompany.h"

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"

NS_FIELDS_IMPL(CEIMCompany, CEIMCompany_FIELDS)

std::shared_ptr<CEIMDept> CEIMCompany::searchDept(const std::string& objID) const
{
    return AllDeptList() ? AllDeptList()->searchAs<CEIMDept>(objID) : nullptr;
}
