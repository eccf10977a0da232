#pragma once

#include <functional>
#include <memory>

#include <vector>

class CEIMContact;
class CEIMDept;
class CEIMList;
class CEIMOrg;
namespace ns {
class Object;
}

// The contact picker's own flags on the entries of its department list (a department, the
// partner-company group, a partner company): attached to the very object as associated values,
// kept apart from the object's stored fields (a department's stored IsExpended is the tree's,
// not these). A flag never set reads false. The picker clears them when it goes, so the next
// picker starts without them. Main thread only.

// The entry's sub-entries are listed (for a partner company: it was chosen last).
inline constexpr const char* kPickerExpandedKey = "IsExpended";
// The entry's check box is on.
inline constexpr const char* kPickerCheckedKey = "deptIsChecked";
// Posted on the default centre by a department row's check box, on the main thread. The object
// is the entry. For a department the flags are already updated, and the user information is
// null when it is now checked, {"isChecked": false} when it is now unchecked; for the
// partner-company group or a partner company it is always null and the new state is the
// entry's checked flag.
inline constexpr const char* kDeptIsCheckedNotification = "deptIsChecked";

bool pickerFlag(const ns::Object& entry, const char* key);
void setPickerFlag(ns::Object& entry, const char* key, bool value);
// Removes both flags.
void clearPickerFlags(ns::Object& entry);

bool isExpended_Temp(const CEIMDept& dept);
void setIsExpended_Temp(CEIMDept& dept, bool expanded);
bool isChecked(const CEIMDept& dept);
void setIsChecked(CEIMDept& dept, bool checked);

// Calls `fn` with the department, then with each department above it (ParentDept) up to the
// top. A broken chain is cut: the walk stops after the department's Level steps (at least one)
// or at a department already visited.
void forEachDeptUpward(const std::shared_ptr<CEIMDept>& dept, const std::function<void(CEIMDept&)>& fn);

// Calls `fn` with the department and then every department below it, depth first in list order,
// each department once (a tree that lists a department below itself is not followed again).
void forEachDeptDownward(const std::shared_ptr<CEIMDept>& dept, const std::function<void(const std::shared_ptr<CEIMDept>&)>& fn);

// The people of a unit (department, partner company) and the departments of a list, as the lists
// hold them now; entries of another kind are skipped. The people are read under the unit's
// object lock, the lock the store holds while it fills a partner company (the own company's
// departments are read from a picture of its tree instead: OrgTreeSnapshot).
std::vector<std::shared_ptr<CEIMContact>> peopleOfUnit(const CEIMOrg& unit);
std::vector<std::shared_ptr<CEIMDept>> deptsOfList(const std::shared_ptr<CEIMList>& list);
// Appends the people of the unit to `people`, in list order.
void appendPeopleOfUnit(const CEIMOrg& unit, std::vector<std::shared_ptr<CEIMContact>>& people);
// The first person of the unit, in list order, that passes `test`; null when none does. Takes
// no reference to anyone (for questions asked of every person of a large tree).
const CEIMContact* findPersonOfUnit(const CEIMOrg& unit, const std::function<bool(const CEIMContact&)>& test);
