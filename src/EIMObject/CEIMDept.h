#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMOrg.h"

class CEIMCompany;
class CEIMList;

// A department. Owns its sub-department list; its parent and its company are back-references
// (weak: the company's lists keep the tree alive).
class CEIMDept : public CEIMOrg {
public:
#define CEIMDept_FIELDS(F)                                                                                                           \
    F(std::int32_t, TotalContactCount, 0, ns::Copy) /* contacts here and in all sub-departments */                                   \
    F(std::int32_t, OnlineTotalContactCount, 0, ns::Copy)                                                                            \
    F(std::string, Version, {}, ns::Copy)                                                                                            \
    F(std::string, ParentDeptID, {}, ns::Copy) /* ObjID of the parent; empty at top level */                                         \
    F(std::weak_ptr<CEIMDept>, ParentDept, {}, ns::Share) /* back-reference */                                                       \
    F(std::shared_ptr<CEIMList>, ChildDeptList, std::make_shared<CEIMList>(), ns::Copy) /* direct sub-departments by ObjID; owned */ \
    F(std::weak_ptr<CEIMCompany>, Company, {}, ns::Share) /* back-reference */

    NS_FIELDS(CEIMDept, CEIMOrg, CEIMDept_FIELDS)
};
