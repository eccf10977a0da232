#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/Backend.h"

namespace dispatch {
class Timer;
}

namespace audio {

// A device without hardware, paced by dispatch::Clock: it moves 8000 samples per clock second
// through its io function, from a timer on the main loop. Under a manual clock nothing moves
// until the test advances the clock and pumps the main loop; then everything that fell due
// moves at once, so a minute of recording runs in an instant.
//
// When the consumer takes fewer samples than offered (no buffer enqueued) the device waits
// with the rest instead of dropping it, and goes on when resume() is called, so a test that
// advances the clock in one big step loses nothing. Its timeline (sampleTime) is the clock's
// regardless.
//
// Main thread only: start, stop, resume and the io calls all run there.
class ClockDevice final : public Device {
public:
    // Fills `out` with `count` captured samples (a capture device's source).
    using Source = std::function<void(std::int16_t* out, std::size_t count)>;
    // Takes `count` played samples (a playback device's sink).
    using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

    ClockDevice(CaptureIo io, Source source);
    ClockDevice(PlaybackIo io, Sink sink);
    ~ClockDevice() override;

    [[nodiscard]] int start() override;
    // Moves what fell due up to now, then stops.
    void stop() override;
    double sampleTime() const override;
    void resume() override;

private:
    // Moves the samples due by now. Main thread.
    void service();

    CaptureIo captureIo_;
    Source source_;
    PlaybackIo playbackIo_;
    Sink sink_;

    bool running_ = false;
    bool servicing_ = false;
    double startTime_ = 0;
    std::uint64_t done_ = 0;           // samples moved since start
    std::vector<std::int16_t> chunk_;  // samples offered but not yet taken
    std::size_t chunkOffset_ = 0;
    std::shared_ptr<dispatch::Timer> timer_;
    std::shared_ptr<bool> alive_;      // lets a queued resume see that the device is gone
};

}  // namespace audio
