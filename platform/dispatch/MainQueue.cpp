#include "platform/dispatch/MainQueue.h"

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"

namespace dispatch {

MainQueue::MainQueue() : Queue("main") {}

MainQueue& MainQueue::shared()
{
    // Never destroyed: threads that outlive main() may still post to it.
    static auto* queue = new std::shared_ptr<MainQueue>(new MainQueue);
    return **queue;
}

void MainQueue::async(std::function<void()> task)
{
    RunLoop::main()->perform(std::move(task));
}

bool MainQueue::syncWouldDeadlock() const
{
    return isMainThread() || Queue::syncWouldDeadlock();
}

}  // namespace dispatch
