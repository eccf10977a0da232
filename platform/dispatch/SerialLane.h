#pragma once

#include <functional>
#include <memory>

namespace dispatch {

// Tasks that run one at a time, in the order they were queued, on the workers of the global
// queue: no thread of its own. While the lane has work, one global-queue task runs its tasks one
// after another until none is left, so a task of the lane runs on a global-queue worker
// (globalQueue().isCurrent() holds there) and the lane occupies at most one worker at a time.
// Whoever waits for the global queue to run what was queued before (one task per worker)
// therefore also waits for the lane's tasks queued before.
//
// The lane's work outlives the object: tasks already queued still run after it is destroyed.
// A task must not wait for a later task of the same lane.
class SerialLane {
public:
    SerialLane();
    ~SerialLane();
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    // Queues `task` behind the lane's earlier tasks and returns at once. A null task is
    // ignored. Any thread, a task of the lane included.
    void async(std::function<void()> task);

    // True when the calling thread runs one of the lane's tasks right now.
    bool isCurrent() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace dispatch
