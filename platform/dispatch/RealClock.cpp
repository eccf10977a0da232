/*
 * Reads the steady clock as fractional seconds, so changing the system time has no effect.
 */
#include "platform/dispatch/RealClock.h"

#include <chrono>

namespace dispatch {

double RealClock::now() const
{
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace dispatch
