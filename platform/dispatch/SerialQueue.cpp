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
    bool busy = false;  // a task runs: on the worker, or a sync's on its caller's thread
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

bool SerialQueue::claimIfIdle()
{
    std::lock_guard lock(state_->mutex);
    if (state_->busy || !state_->tasks.empty()) {
        return false;
    }
    state_->busy = true;
    return true;
}

void SerialQueue::releaseClaim()
{
    bool queued = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
        queued = !state_->tasks.empty();
    }
    if (queued) {
        state_->cv.notify_one();  // what was queued behind the claimed task may start now
    }
}

// The worker thread's body: runs queued tasks in order until the queue is destroyed and
// nothing is left, never while a sync's task runs on its caller's thread. Each task's captures
// are destroyed before the next one starts.
void SerialQueue::runWorker(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->cv.wait(lock, [&] {
            return state->tasks.empty() ? state->stopping : !state->busy;
        });
        if (state->tasks.empty()) {
            return;
        }
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();
        state->busy = true;
        Queue* const queue = state->queue;
        lock.unlock();
        {
            ExecutionContext::Scope scope(queue, nullptr);
            task();
            task = nullptr;  // may drop the last reference to the queue: see ~SerialQueue
        }
        lock.lock();
        state->busy = false;
    }
}

}  // namespace dispatch
