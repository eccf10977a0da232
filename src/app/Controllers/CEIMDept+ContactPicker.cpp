/*
 * Gives the contact picker its two temporary flags on list entries, and the walks that collect
 * departments and people. The flags live as associated values on the entry objects themselves, so
 * whoever holds the same object sees the same flags. People are read under the unit's lock, and
 * elements of mixed lists are filtered by type. Both department walks remember what they have
 * visited, so a chain or tree that leads back to itself still ends.
 */
#include "app/Controllers/CEIMDept+ContactPicker.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunContact.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PointerSet.h"

namespace {

// The element as a contact, null when it is none: the directory's own contact classes are told by
// their exact class at once, anything else by the full cast.
const CEIMContact* pickerContactPtr(const ns::Object* object)
{
    if (!object) return nullptr;
    const std::type_info& type = typeid(*object);
    if (type == typeid(CEIMLocContact) || type == typeid(CEIMunContact)) return static_cast<const CEIMContact*>(object);
    return dynamic_cast<const CEIMContact*>(object);
}

std::shared_ptr<CEIMContact> pickerContactOf(const std::shared_ptr<ns::Object>& element)
{
    // The test works on the bare pointer, so no reference is counted for elements that are not
    // contacts; the static cast is valid only after it.
    if (!pickerContactPtr(element.get())) return nullptr;
    return std::static_pointer_cast<CEIMContact>(element);
}

}  // namespace

bool pickerFlag(const ns::Object& entry, const char* key) { return entry.associatedValue(key).boolValue(); }

void setPickerFlag(ns::Object& entry, const char* key, bool value) { entry.setAssociatedValue(key, ns::Value(value)); }

void clearPickerFlags(ns::Object& entry)
{
    // An empty value takes the flag away, and pickerFlag() then reads it as false.
    entry.setAssociatedValue(kPickerExpandedKey, ns::Value());
    entry.setAssociatedValue(kPickerCheckedKey, ns::Value());
}

bool isExpended_Temp(const CEIMDept& dept) { return pickerFlag(dept, kPickerExpandedKey); }

void setIsExpended_Temp(CEIMDept& dept, bool expanded) { setPickerFlag(dept, kPickerExpandedKey, expanded); }

bool isChecked(const CEIMDept& dept) { return pickerFlag(dept, kPickerCheckedKey); }

void setIsChecked(CEIMDept& dept, bool checked) { setPickerFlag(dept, kPickerCheckedKey, checked); }

void forEachDeptUpward(const std::shared_ptr<CEIMDept>& dept, const std::function<void(CEIMDept&)>& fn)
{
    if (!dept) return;
    // Level bounds the walk: a department of Level 3 visits at most itself and two above it, and a
    // Level of 0 or less still visits the department itself.
    const int steps = std::max(1, dept->Level());
    std::unordered_set<const CEIMDept*> seen;
    std::shared_ptr<CEIMDept> d = dept;
    for (int i = 0; d && i < steps && seen.insert(d.get()).second; ++i) {
        fn(*d);
        // The parent is held weakly, so one that no longer exists gives null and ends the walk.
        d = d->ParentDept().lock();
    }
}

std::vector<std::shared_ptr<CEIMContact>> peopleOfUnit(const CEIMOrg& unit)
{
    std::vector<std::shared_ptr<CEIMContact>> people;
    appendPeopleOfUnit(unit, people);
    return people;
}

void appendPeopleOfUnit(const CEIMOrg& unit, std::vector<std::shared_ptr<CEIMContact>>& people)
{
    // Under the unit's lock, which the store holds while it fills a partner company's lists.
    ns::synchronized(unit, [&] {
        const auto& array = unit.ContactList()->ElementList_Array();
        if (!array) return;
        // Room for this unit at least, growing as push_back does: callers append unit after unit.
        if (people.capacity() - people.size() < array->size())
            people.reserve(std::max(people.size() + array->size(), 2 * people.capacity()));
        for (const auto& element : *array) {
            if (auto c = pickerContactOf(element)) people.push_back(std::move(c));
        }
    });
}

const CEIMContact* findPersonOfUnit(const CEIMOrg& unit, const std::function<bool(const CEIMContact&)>& test)
{
    // `test` runs while the unit's lock is held, so it should be short. The result is a bare
    // pointer that does not keep the person alive; it is good only while something else, such as
    // the unit's list, holds that person.
    return ns::synchronized(unit, [&]() -> const CEIMContact* {
        const auto& array = unit.ContactList()->ElementList_Array();
        if (!array) return nullptr;
        for (const auto& element : *array) {
            const auto* c = pickerContactPtr(element.get());
            if (c && test(*c)) return c;
        }
        return nullptr;
    });
}

std::vector<std::shared_ptr<CEIMDept>> deptsOfList(const std::shared_ptr<CEIMList>& list)
{
    std::vector<std::shared_ptr<CEIMDept>> depts;
    const auto array = list ? list->ElementList_Array() : nullptr;
    if (!array) return depts;
    depts.reserve(array->size());
    for (const auto& element : *array) {
        // An element that is no department casts to null and is left out, so the result can be
        // shorter than the list.
        if (auto d = std::dynamic_pointer_cast<CEIMDept>(element)) depts.push_back(std::move(d));
    }
    return depts;
}

void forEachDeptDownward(const std::shared_ptr<CEIMDept>& dept, const std::function<void(const std::shared_ptr<CEIMDept>&)>& fn)
{
    ns::PointerSet<CEIMDept> seen;
    // The stack holds the departments still to visit, the next one last; entries of another
    // kind are null there and skipped.
    std::vector<std::shared_ptr<CEIMDept>> pending{dept};
    while (!pending.empty()) {
        const auto d = std::move(pending.back());
        pending.pop_back();
        // A null starting department ends up here too, so `fn` is then never called.
        if (!d || !seen.insert(d.get())) continue;
        fn(d);
        const auto children = d->ChildDeptList()->ElementList_Array();
        if (!children) continue;
        // Pushed in reverse because the last entry is taken first: children A, B go on as B, A, so
        // A and everything below it come before B.
        for (auto it = children->rbegin(); it != children->rend(); ++it) pending.push_back(std::dynamic_pointer_cast<CEIMDept>(*it));
    }
}
