/*
 * Hands a backend's events to the one installed handler and picks the backend from the
 * environment. The handler is replaced and copied under a mutex, because events may arrive on
 * another thread than the one installing it.
 */
#include "platform/audio/Backend.h"

#include <cstdlib>
#include <string_view>

#include "platform/audio/NullBackend.h"
#include "platform/audio/SdlBackend.h"
#include "platform/audio/WavBackend.h"
#include "platform/foundation/SystemLog.h"

namespace audio {

void Backend::setEventHandler(EventHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void Backend::report(const BackendEvent& event)
{
    // The copy is called after the lock is released, so a handler may itself call setEventHandler
    // without deadlock. A handler being replaced meanwhile can still get this event.
    EventHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (handler) handler(event);
}

std::shared_ptr<Backend> makeBackendFromSetting()
{
    const char* setting = std::getenv("KV_AUDIO_BACKEND");
    const std::string_view name = setting ? setting : "device";
    if (name == "null") return std::make_shared<NullBackend>();
    if (name == "none") {
        NullBackend::Options options;
        options.hasInput = options.hasOutput = false;
        return std::make_shared<NullBackend>(std::move(options));
    }
    if (name == "wav") {
        const char* in = std::getenv("KV_AUDIO_WAV_IN");
        const char* out = std::getenv("KV_AUDIO_WAV_OUT");
        return std::make_shared<WavBackend>(in ? in : "", out ? out : "");
    }
    // An unset variable has already become "device", so only a set but unmatched value, such as
    // "Null" or an empty one, is warned about.
    if (name != "device") ns::logWarning("audio: unknown backend setting '{}', using the sound device", name);
    return std::make_shared<SdlBackend>();
}

}  // namespace audio
