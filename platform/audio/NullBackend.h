#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/audio/Backend.h"
#include "platform/audio/ClockDevice.h"

namespace audio {

// The backend of tests and of machines without sound: clock-paced devices (ClockDevice) whose
// input is silence or the samples of a source the test gives and whose output goes to a sink
// or nowhere. It also lets a test play what the desktop cannot report: route changes,
// interruptions and other applications' audio.
class NullBackend : public Backend {
public:
    struct Options {
        bool hasInput = true;
        bool hasOutput = true;
        std::string routeName = "Speaker";
        ClockDevice::Source source;   // empty: silence
        ClockDevice::Sink sink;       // empty: discarded
    };

    NullBackend() : NullBackend(Options{}) {}
    explicit NullBackend(Options options);

    std::string name() const override { return "null"; }
    bool hasInputDevice() const override { return options_.hasInput; }
    bool hasOutputDevice() const override { return options_.hasOutput; }
    std::string currentRouteName() const override;
    bool otherAudioIsPlaying() const override { return otherAudio_.load(); }

    std::unique_ptr<Device> openCapture(CaptureIo io, int& status) override;
    std::unique_ptr<Device> openPlayback(PlaybackIo io, int& status) override;

    // --- Driving the backend from a test.
    // Sets the route name and reports a route change with `reason`.
    void changeRoute(std::string routeName, RouteChangeReason reason);
    void beginInterruption();
    void endInterruption();
    void setOtherAudioIsPlaying(bool playing) { otherAudio_ = playing; }

private:
    Options options_;
    mutable std::mutex mutex_;
    std::string routeName_;
    std::atomic<bool> otherAudio_{false};
};

}  // namespace audio
