#include "platform/dispatch/SerialLane.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/dispatch/Dispatch.h"

namespace dispatch {

struct SerialLane::State {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool draining = false;  // a global-queue task runs the lane's tasks (or is queued to)
};

namespace {
// The lane whose task the calling thread runs, or null.
thread_local const void* tCurrentLane = nullptr;
}  // namespace

SerialLane::SerialLane() : state_(std::make_shared<State>()) {}

SerialLane::~SerialLane() = default;

void SerialLane::async(std::function<void()> task)
{
    if (!task) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (state_->draining) return;
        state_->draining = true;
    }
    globalQueue().async([state = state_] { drain(state); });
}

bool SerialLane::isCurrent() const { return tCurrentLane == state_.get(); }

// Runs the queued tasks in order until none is left. Each task's captures are destroyed before
// the next task starts. The flag is cleared under the lock that finds the queue empty, so a task
// queued just after is either taken here or starts a new drain, never both.
void SerialLane::drain(const std::shared_ptr<State>& state)
{
    const void* const outer = std::exchange(tCurrentLane, state.get());
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(state->mutex);
            if (state->tasks.empty()) {
                state->draining = false;
                break;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
    tCurrentLane = outer;
}

}  // namespace dispatch
