/*
 * Looks up departments and puts the company's directory lists under its object lock. Lookup goes
 * through AllDeptList, so depth does not matter. Publishing walks the four lists and lets each one
 * guard itself and the units in it.
 */
#include "EIMObject/CEIMCompany.h"

#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"

NS_FIELDS_IMPL(CEIMCompany, CEIMCompany_FIELDS)

std::shared_ptr<CEIMDept> CEIMCompany::searchDept(const std::string& objID) const
{
    return AllDeptList() ? AllDeptList()->searchAs<CEIMDept>(objID) : nullptr;
}

void CEIMCompany::publishDirectory()
{
    if constexpr (ns::kLockChecks) {
        // The lists need a shared owner to refer to, so a company not held by a shared_ptr is left
        // unguarded.
        const auto self = std::dynamic_pointer_cast<const CEIMCompany>(weak_from_this().lock());
        if (!self) return;
        ns::synchronized(*this, [&] {
            // ContactList is the first list guarded below, so its guard marks a directory that was
            // already published.
            if (ContactList() && ContactList()->isGuarded()) return;
            const std::string label = " of company " + ObjID() + " (" + Name() + ")";
            for (const auto& [list, name] : {std::pair{ContactList(), "ContactList"}, std::pair{HeadDeptList(), "HeadDeptList"},
                                             std::pair{AllDeptList(), "AllDeptList"}, std::pair{TitleList(), "TitleList"}}) {
                if (list) list->guardWithElements(self, name + label);
            }
        });
    }
}
