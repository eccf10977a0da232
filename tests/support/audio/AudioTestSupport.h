#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/Session.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"

namespace kvtest {

// A clean audio session under a manual clock. advance() moves the clock in small steps and
// runs everything that fell due on the main loop, as time passing on a device would.
class ManualAudioClock {
public:
    ManualAudioClock() : clock_(std::make_shared<dispatch::ManualClock>(100.0)), scope_(clock_)
    {
        audio::Session::shared().reset();
    }
    ~ManualAudioClock()
    {
        drain();
        audio::Session::shared().reset();
    }

    void advance(double seconds, double step = 0.05)
    {
        for (double left = seconds; left > 1e-9; left -= step) {
            clock_->advance(std::min(step, left));
            drain();
        }
    }

    // Runs main-queue work until none is left (work queued by work included).
    static void drain()
    {
        for (int i = 0; i < 1000 && dispatch::drainMain() > 0; ++i) {
        }
    }

    double now() const { return clock_->now(); }

private:
    std::shared_ptr<dispatch::ManualClock> clock_;
    dispatch::ScopedClock scope_;
};

// `seconds` of a sine tone at 8 kHz.
inline std::vector<std::int16_t> tone(double seconds, double hertz = 440.0, double amplitude = 8000.0)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 8000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hertz * double(i) / 8000.0)));
    }
    return samples;
}

// Mean square of the samples.
inline double energy(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (std::int16_t s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : sum / double(samples.size());
}

}  // namespace kvtest
