#pragma once

#include <memory>
#include <vector>

// Releases a chain of owned objects (sibling chains of nodes, frame chains) without recursion:
// each object that nothing else holds hands the chains it owns to the loop (through `take`)
// before it goes, so a chain of any length or depth never deepens the stack. One held
// elsewhere keeps its chains.
template <class T, class Take>
void releaseChainIteratively(std::shared_ptr<T>&& head, Take take)
{
    if (!head) return;
    std::vector<std::shared_ptr<T>> pending;
    pending.push_back(std::move(head));
    while (!pending.empty()) {
        std::shared_ptr<T> item = std::move(pending.back());
        pending.pop_back();
        if (item.use_count() == 1) take(*item, pending);
    }
}
