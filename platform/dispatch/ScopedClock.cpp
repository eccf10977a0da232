/*
 * Saves the installed clock before replacing it; nested scopes must therefore end in reverse
 * order.
 */
#include "platform/dispatch/ScopedClock.h"

#include "platform/dispatch/Clock.h"

namespace dispatch {

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) : previous_(dispatch::clock())
{
    setClock(std::move(clock));
}

ScopedClock::~ScopedClock()
{
    setClock(std::move(previous_));
}

}  // namespace dispatch
