#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// A queue whose tasks run one at a time, in the order they were queued, on one worker thread
// of its own. The thread starts with the first task. Made through Queue::makeSerial or make().
//
// A sync onto the queue while it is idle runs its task on the caller's thread, as the queue's task:
// the queue counts as busy meanwhile, so its thread starts nothing else, and tasks queued in the
// meantime run after it, in order.
//
// Destruction drains: the tasks already queued all run, then the thread ends. The destructor
// waits for that, unless it runs on the queue's own thread (the last reference dropped by one
// of its tasks), in which case the thread finishes the remaining tasks after the destructor has
// returned, with no current queue. A sync's task run on its caller's thread that drops the last
// reference leaves the destruction to the end of the sync, on that thread. Do not destroy a
// queue from a thread that one of its pending tasks waits for.
class SerialQueue final : public Queue {
public:
    static std::shared_ptr<SerialQueue> make(std::string label);
    ~SerialQueue() override;

    void async(std::function<void()> task) override;

private:
    friend class Queue;  // its sync claims an idle serial queue

    // Claims the queue for the calling thread when it is idle (no task running, none queued),
    // so that a sync runs its task right there. Until releaseClaim(), the queue starts nothing
    // else: tasks queued meanwhile wait, in order, behind the claimed one.
    bool claimIfIdle();
    void releaseClaim();

    struct State;

    explicit SerialQueue(std::string label);
    static void runWorker(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;  // shared with the worker thread, which may outlive us
};

}  // namespace dispatch
