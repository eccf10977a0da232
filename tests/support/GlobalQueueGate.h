#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/GlobalQueue.h"

namespace kvtest {

// Takes every worker of the global queue (the queue hands out tasks oldest first): once held(),
// every task queued before the gate has ended, and every task queued after it waits until the
// gate is released (by release() or at the end of its scope).
class GlobalQueueGate {
public:
    explicit GlobalQueueGate(double seconds = 30) : state_(std::make_shared<State>())
    {
        for (int i = 0; i < dispatch::GlobalQueue::kThreadCount; ++i) {
            dispatch::globalQueue().async([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->arrived;
                state->cv.notify_all();
                state->cv.wait(lock, [&] { return state->open; });
            });
        }
        std::unique_lock lock(state_->mutex);
        held_ = state_->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [&] { return state_->arrived == dispatch::GlobalQueue::kThreadCount; });
    }
    ~GlobalQueueGate() { release(); }
    GlobalQueueGate(const GlobalQueueGate&) = delete;
    GlobalQueueGate& operator=(const GlobalQueueGate&) = delete;

    bool held() const { return held_; }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        int arrived = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;
    bool held_ = false;
};

}  // namespace kvtest
