#pragma once

#include <functional>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// The queue behind mainQueue(). Its tasks go to the main run loop (RunLoop::main()) and run,
// one at a time and in order, on whichever thread pumps that loop: runMainUntil, runMainFor,
// drainMain, or RunLoop::main()->run... Lives until the process ends.
class MainQueue final : public Queue {
public:
    // The one main queue. Any thread.
    static MainQueue& shared();

    void async(std::function<void()> task) override;

protected:
    // The main thread cannot wait for the main loop it alone pumps.
    bool syncWouldDeadlock() const override;

private:
    MainQueue();
};

}  // namespace dispatch
