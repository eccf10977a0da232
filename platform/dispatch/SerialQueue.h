#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// A queue whose tasks run one at a time, in the order they were queued, on one worker thread
// of its own. The thread starts with the first task. Made through Queue::makeSerial or make().
//
// Destruction drains: the tasks already queued all run, then the thread ends. The destructor
// waits for that, unless it runs on the queue's own thread (the last reference dropped by one
// of its tasks), in which case the thread finishes the remaining tasks after the destructor has
// returned, with no current queue. Do not destroy a queue from a thread that one of its
// pending tasks waits for.
class SerialQueue final : public Queue {
public:
    static std::shared_ptr<SerialQueue> make(std::string label);
    ~SerialQueue() override;

    void async(std::function<void()> task) override;

private:
    struct State;

    explicit SerialQueue(std::string label);
    static void runWorker(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;  // shared with the worker thread, which may outlive us
};

}  // namespace dispatch
