/*
 * Hands out clock-paced devices according to its options and turns the test's calls into backend
 * events. A direction switched off in the options yields no device and kNoDevice; otherwise the
 * device gets a copy of the configured source or sink. The route name starts from the options and
 * changes under mutex_.
 */
#include "platform/audio/NullBackend.h"

namespace audio {

NullBackend::NullBackend(Options options) : options_(std::move(options)), routeName_(options_.routeName) {}

std::string NullBackend::currentRouteName() const
{
    std::lock_guard lock(mutex_);
    return routeName_;
}

std::unique_ptr<Device> NullBackend::openCapture(CaptureIo io, int& status)
{
    if (!options_.hasInput) {
        status = kNoDevice;
        return nullptr;
    }
    status = kOk;
    return std::make_unique<ClockDevice>(std::move(io), options_.source);
}

std::unique_ptr<Device> NullBackend::openPlayback(PlaybackIo io, int& status)
{
    if (!options_.hasOutput) {
        status = kNoDevice;
        return nullptr;
    }
    status = kOk;
    return std::make_unique<ClockDevice>(std::move(io), options_.sink);
}

void NullBackend::changeRoute(std::string routeName, RouteChangeReason reason)
{
    {
        std::lock_guard lock(mutex_);
        routeName_ = std::move(routeName);
    }
    // Reported after the lock is released, so a handler that asks for currentRouteName() does not
    // lock mutex_ twice.
    report({BackendEvent::Kind::RouteChange, reason});
}

void NullBackend::beginInterruption()
{
    report({BackendEvent::Kind::InterruptionBegan, RouteChangeReason::Unknown});
}

void NullBackend::endInterruption()
{
    report({BackendEvent::Kind::InterruptionEnded, RouteChangeReason::Unknown});
}

}  // namespace audio
