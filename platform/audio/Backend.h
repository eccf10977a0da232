#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace audio {

// Receives captured samples; returns how many it took. A device that can wait (the clock
// devices) offers the rest again after resume(); a real device drops them. Called on the
// device's thread.
using CaptureIo = std::function<std::size_t(const std::int16_t* samples, std::size_t count)>;

// Fills `out` with up to `count` samples to play; returns how many it wrote (the rest is zeroed
// by the callee). A device that can wait plays only what was written and asks again after
// resume(); a real device plays the zeroed rest as silence. Called on the device's thread.
using PlaybackIo = std::function<std::size_t(std::int16_t* out, std::size_t count)>;

// One open stream of a backend, in one direction, at the module's format.
class Device {
public:
    virtual ~Device() = default;

    // Starts moving samples through the io function. Returns kOk or kDeviceFailed.
    [[nodiscard]] virtual int start() = 0;

    // Stops at once. After it returns the io function is not called again. Idempotent.
    virtual void stop() = 0;

    // Samples elapsed on the device's timeline since start() (0 before).
    virtual double sampleTime() const = 0;

    // The consumer has room again (a buffer was enqueued): a device that waited goes on.
    virtual void resume() {}
};

// Something a backend tells the session: a route change (with its reason) or an
// interruption that begins or ends.
struct BackendEvent {
    enum class Kind { RouteChange, InterruptionBegan, InterruptionEnded };
    Kind kind = Kind::RouteChange;
    RouteChangeReason reason = RouteChangeReason::Unknown;
};

// Where sound comes from and goes to: the null device paced by the clock, WAV files, or the
// desktop's sound device. The session holds one (Session::setBackend, or the setting read by
// makeBackendFromSetting). Methods may be called from any thread.
class Backend {
public:
    using EventHandler = std::function<void(const BackendEvent&)>;

    virtual ~Backend() = default;

    virtual std::string name() const = 0;
    virtual bool hasInputDevice() const = 0;
    virtual bool hasOutputDevice() const = 0;
    // The name of the current output route ("Speaker", "Headphone", a device name); empty
    // when there is none.
    virtual std::string currentRouteName() const = 0;
    // Whether another application's audio is playing.
    virtual bool otherAudioIsPlaying() const { return false; }

    // Opens a stream; null with `status` set (kNoDevice, kDeviceFailed) when it cannot.
    virtual std::unique_ptr<Device> openCapture(CaptureIo io, int& status) = 0;
    virtual std::unique_ptr<Device> openPlayback(PlaybackIo io, int& status) = 0;

    // Installs the receiver of this backend's events (an empty one removes it). The handler
    // is called on whatever thread noticed the event.
    void setEventHandler(EventHandler handler);

protected:
    void report(const BackendEvent& event);

private:
    std::mutex mutex_;
    EventHandler handler_;
};

// The backend chosen by the setting KV_AUDIO_BACKEND: "null" (no sound in or out, clock
// paced), "wav" (input from the file named by KV_AUDIO_WAV_IN, output to KV_AUDIO_WAV_OUT,
// either may be unset), "none" (a machine without sound devices) or "device" (the desktop
// sound device; the default).
std::shared_ptr<Backend> makeBackendFromSetting();

}  // namespace audio
