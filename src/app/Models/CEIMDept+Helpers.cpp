#include "app/Models/CEIMDept+Helpers.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"

// Walked with a list of departments still to look at rather than by recursion, so that a deep
// tree cannot exhaust the stack; a department met twice (a tree a faulty download made into a
// loop) is looked at once.
bool hasContact(const CEIMDept& dept)
{
    std::vector<const CEIMDept*> pending{&dept};
    std::unordered_set<const CEIMDept*> seen;
    while (!pending.empty()) {
        const CEIMDept* current = pending.back();
        pending.pop_back();
        if (!seen.insert(current).second) continue;
        if (current->ContactList() && current->ContactList()->count() > 0) return true;
        const auto& children = current->ChildDeptList();
        if (!children) continue;
        const auto& array = children->ElementList_Array();
        if (!array) continue;
        // In reverse, so that the first child is looked at first.
        for (auto it = array->rbegin(); it != array->rend(); ++it) {
            if (const auto* child = dynamic_cast<const CEIMDept*>(it->get())) pending.push_back(child);
        }
    }
    return false;
}
