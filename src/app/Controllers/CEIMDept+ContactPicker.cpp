#include "app/Controllers/CEIMDept+ContactPicker.h"

#include <algorithm>
#include <unordered_set>

#include "EIMObject/CEIMDept.h"
#include "platform/foundation/Object.h"

bool pickerFlag(const ns::Object& entry, const char* key) { return entry.associatedValue(key).boolValue(); }

void setPickerFlag(ns::Object& entry, const char* key, bool value) { entry.setAssociatedValue(key, ns::Value(value)); }

void clearPickerFlags(ns::Object& entry)
{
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
    const int steps = std::max(1, dept->Level());
    std::unordered_set<const CEIMDept*> seen;
    std::shared_ptr<CEIMDept> d = dept;
    for (int i = 0; d && i < steps && seen.insert(d.get()).second; ++i) {
        fn(*d);
        d = d->ParentDept().lock();
    }
}
