#pragma once

#include <memory>

namespace dispatch {

class Clock;

// Installs a clock for the life of the object and reinstalls the previous one afterwards.
// For tests: { auto manual = std::make_shared<ManualClock>(); ScopedClock scope(manual); ... }
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace dispatch
