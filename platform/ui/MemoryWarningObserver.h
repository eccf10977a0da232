#pragma once

#include <functional>

namespace ui {

// Calls `handler` on each memory-warning notification of the application, on the posting
// thread, from construction until destruction. An owner keeps one as its last data member, so
// that the observation ends before the owner's other members go.
class MemoryWarningObserver {
public:
    explicit MemoryWarningObserver(std::function<void()> handler);
    ~MemoryWarningObserver();
    MemoryWarningObserver(const MemoryWarningObserver&) = delete;
    MemoryWarningObserver& operator=(const MemoryWarningObserver&) = delete;
};

}  // namespace ui
