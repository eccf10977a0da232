#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/GlobalQueue.h"

namespace kvtest {

// Takes every worker of a queue that hands out tasks oldest first: `post` queues a task on it,
// and one task is queued per worker. Once held(), every task queued before the gate has ended,
// and every task queued after it waits until the gate is released (by release() or at the end
// of its scope).
class QueueGate {
public:
    QueueGate(const std::function<void(std::function<void()>)>& post, int workers, double seconds = 30)
        : state_(std::make_shared<State>())
    {
        for (int i = 0; i < workers; ++i) {
            post([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->arrived;
                state->cv.notify_all();
                state->cv.wait(lock, [&] { return state->open; });
            });
        }
        std::unique_lock lock(state_->mutex);
        held_ = state_->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [&] { return state_->arrived == workers; });
    }
    ~QueueGate() { release(); }
    QueueGate(const QueueGate&) = delete;
    QueueGate& operator=(const QueueGate&) = delete;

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

// The gate over every worker of the global queue.
class GlobalQueueGate : public QueueGate {
public:
    explicit GlobalQueueGate(double seconds = 30)
        : QueueGate([](std::function<void()> task) { dispatch::globalQueue().async(std::move(task)); },
                    dispatch::GlobalQueue::kThreadCount, seconds)
    {
    }
};

}  // namespace kvtest
