#pragma once

#include "platform/dispatch/Clock.h"

namespace dispatch {

// The default clock: the system's monotonic (steady) clock, in seconds since an arbitrary
// origin. Waits are ordinary timed condition-variable waits.
class RealClock final : public Clock {
public:
    double now() const override;
};

}  // namespace dispatch
