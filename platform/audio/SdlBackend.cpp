/*
 * Connects the module's io functions to SDL audio devices and watches the list of output devices.
 * openCapture() and openPlayback() create an SdlDevice, open it paused and return it; start() then
 * lets SDL call the static callback, which passes the samples to the io function of the device's
 * direction. Separately, a timer on the main loop runs checkDevices(), which compares device names
 * with the previous look and reports differences as route changes.
 */
#include "platform/audio/SdlBackend.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/SystemLog.h"

namespace audio {
namespace {

constexpr double kDeviceCheckInterval = 1.0;

// Every audio device of one direction by name. SDL answers -1 when a driver only has an
// unnamed default device; that counts as one device.
std::vector<std::string> deviceNames(bool capture)
{
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    if (count < 0) {
        names.emplace_back("default");
        return names;
    }
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        // A device without a name still gets an entry, so the list's length stays the number of
        // devices.
        names.emplace_back(name ? name : "");
    }
    return names;
}

// One open SDL device. SDL calls `callback` on its audio thread until the device is closed;
// SDL_CloseAudioDevice waits for a running callback to finish, so after stop() nothing calls
// the io function again.
class SdlDevice final : public Device {
public:
    SdlDevice(bool capture, CaptureIo captureIo, PlaybackIo playbackIo)
        : capture_(capture), captureIo_(std::move(captureIo)), playbackIo_(std::move(playbackIo))
    {
    }
    // Closes the device before the io functions are destroyed, since SDL's thread may still be
    // calling them.
    ~SdlDevice() override { stop(); }

    int open()
    {
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        // At 8000 samples a second, 256 samples ask for a callback about every 32 ms.
        want.samples = 256;
        want.callback = &SdlDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The null name picks the default device. The final 0 allows no deviation from `want`, so
        // SDL converts where the hardware differs and the callback can rely on 16-bit mono.
        id_ = SDL_OpenAudioDevice(nullptr, capture_ ? 1 : 0, &want, &have, 0);
        if (id_ == 0) {
            ns::logError("audio: SDL cannot open the {} device: {}", capture_ ? "capture" : "playback", SDL_GetError());
            return kDeviceFailed;
        }
        return kOk;
    }

    int start() override
    {
        // Also the answer after stop(), which gives up the id; the device has to be opened again
        // before it can start.
        if (id_ == 0) return kDeviceFailed;
        // A newly opened device is paused, so the count is cleared before the first callback can
        // add to it.
        samples_ = 0;
        SDL_PauseAudioDevice(id_, 0);
        return kOk;
    }

    void stop() override
    {
        // Makes a second stop(), such as the one from the destructor, do nothing.
        if (id_ == 0) return;
        SDL_CloseAudioDevice(id_);
        id_ = 0;
    }

    double sampleTime() const override { return static_cast<double>(samples_.load()); }

private:
    static void SDLCALL callback(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlDevice*>(userdata);
        auto* samples = reinterpret_cast<std::int16_t*>(stream);
        const auto count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
        if (self->capture_) {
            (void)self->captureIo_(samples, count);   // what the queue has no room for is lost
        } else {
            const std::size_t written = std::min(self->playbackIo_(samples, count), count);
            // SDL plays the whole stream buffer whatever the io function wrote, so the rest is
            // filled with silence.
            std::fill(samples + written, samples + count, std::int16_t{0});
        }
        // Counts what the device moved, including lost input and filled-in silence, so the
        // timeline runs on when the queue has no buffer. Atomic because sampleTime() reads it from
        // another thread.
        self->samples_ += count;
    }

    const bool capture_;
    CaptureIo captureIo_;
    PlaybackIo playbackIo_;
    SDL_AudioDeviceID id_ = 0;
    std::atomic<std::uint64_t> samples_{0};
};

}  // namespace

SdlBackend::SdlBackend()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        ns::logWarning("audio: no sound device ({})", SDL_GetError());
        return;
    }
    initialized_ = true;
    // Taken before the watch starts, so devices present from the beginning are not reported as
    // new.
    knownDevices_ = deviceNames(false);
    watch_ = dispatch::Timer::make(kDeviceCheckInterval, true, [this](dispatch::Timer&) { checkDevices(); });
    dispatch::RunLoop::main()->addTimer(watch_);
}

SdlBackend::~SdlBackend()
{
    // The timer's function holds a bare `this`, so it must be stopped before the backend goes.
    if (watch_) watch_->invalidate();
    // Pairs with the successful SDL_InitSubSystem; SDL counts these calls, so after a failed one
    // there is nothing to give back.
    if (initialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlBackend::hasInputDevice() const { return initialized_ && !deviceNames(true).empty(); }

bool SdlBackend::hasOutputDevice() const { return initialized_ && !deviceNames(false).empty(); }

std::string SdlBackend::currentRouteName() const
{
    if (!initialized_) return {};
    const auto names = deviceNames(false);
    return names.empty() ? std::string() : names.front();
}

void SdlBackend::checkDevices()
{
    if (!initialized_) return;
    auto now = deviceNames(false);
    const bool added = std::any_of(now.begin(), now.end(), [&](const std::string& n) {
        return std::find(knownDevices_.begin(), knownDevices_.end(), n) == knownDevices_.end();
    });
    const bool removed = std::any_of(knownDevices_.begin(), knownDevices_.end(), [&](const std::string& n) {
        return std::find(now.begin(), now.end(), n) == now.end();
    });
    // Stored before reporting, so another look made during report() does not find the same change
    // again.
    knownDevices_ = std::move(now);
    // Example: going from {A, B} to {B, C} sends two events, first the new device and then the
    // lost one.
    if (added) report({BackendEvent::Kind::RouteChange, RouteChangeReason::NewDeviceAvailable});
    if (removed) report({BackendEvent::Kind::RouteChange, RouteChangeReason::OldDeviceUnavailable});
}

std::unique_ptr<Device> SdlBackend::openCapture(CaptureIo io, int& status)
{
    if (!hasInputDevice()) {
        status = kNoDevice;
        return nullptr;
    }
    auto device = std::make_unique<SdlDevice>(true, std::move(io), PlaybackIo{});
    status = device->open();
    // After a failed open the device is destroyed here; its id_ is 0, so there is nothing to
    // close.
    return status == kOk ? std::move(device) : nullptr;
}

std::unique_ptr<Device> SdlBackend::openPlayback(PlaybackIo io, int& status)
{
    if (!hasOutputDevice()) {
        status = kNoDevice;
        return nullptr;
    }
    auto device = std::make_unique<SdlDevice>(false, CaptureIo{}, std::move(io));
    status = device->open();
    return status == kOk ? std::move(device) : nullptr;
}

}  // namespace audio
