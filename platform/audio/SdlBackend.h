#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/Backend.h"

namespace dispatch {
class Timer;
}

namespace audio {

// The desktop's sound device through SDL2 audio: capture and playback of the default devices
// at the module's format (SDL converts to what the hardware takes), the default output
// device's name as the route name, and device hot-plugging reported as route changes (a
// device added: reason 1; one gone: reason 2), noticed by a once-a-second look at the device
// list on the main loop.
//
// What the desktop has no counterpart for is not reported: interruptions and other
// applications' audio never happen here. Without a working SDL audio driver the backend
// offers no devices. The io functions run on SDL's audio thread.
class SdlBackend : public Backend {
public:
    SdlBackend();
    ~SdlBackend() override;

    std::string name() const override { return "device"; }
    bool hasInputDevice() const override;
    bool hasOutputDevice() const override;
    std::string currentRouteName() const override;

    std::unique_ptr<Device> openCapture(CaptureIo io, int& status) override;
    std::unique_ptr<Device> openPlayback(PlaybackIo io, int& status) override;

    // Looks at the device list now and reports what changed since the last look. Main thread.
    void checkDevices();

private:
    bool initialized_ = false;
    std::vector<std::string> knownDevices_;
    std::shared_ptr<dispatch::Timer> watch_;
};

}  // namespace audio
