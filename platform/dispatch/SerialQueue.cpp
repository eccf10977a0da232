#include "platform/dispatch/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dispatch/ExecutionContext.h"

namespace dispatch {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::thread thread;
    Queue* queue = nullptr;  // null once the queue is gone
    bool stopping = false;
};

std::shared_ptr<SerialQueue> SerialQueue::make(std::string label)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label)
    : Queue(std::move(label)), state_(std::make_shared<State>())
{
    state_->queue = this;
}

SerialQueue::~SerialQueue()
{
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->queue = nullptr;
        thread = std::move(state_->thread);
    }
    state_->cv.notify_all();
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // our own task dropped the last reference; the worker drains and ends
    } else {
        thread.join();
    }
}

void SerialQueue::async(std::function<void()> task)
{
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (!state_->thread.joinable()) {
            state_->thread = std::thread([state = state_] { runWorker(state); });
        }
    }
    state_->cv.notify_one();
}

// The worker thread's body: runs queued tasks in order until the queue is destroyed and
// nothing is left. Each task's captures are destroyed before the next one starts.
void SerialQueue::runWorker(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> task;
        Queue* queue = nullptr;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return !state->tasks.empty() || state->stopping; });
            if (state->tasks.empty()) {
                return;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
            queue = state->queue;
        }
        ExecutionContext::Scope scope(queue ? ExecutionContext::Chain{queue}
                                            : ExecutionContext::Chain{});
        task();
        task = nullptr;  // may drop the last reference to the queue: see ~SerialQueue
    }
}

}  // namespace dispatch
