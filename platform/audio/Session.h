#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace audio {

class Backend;

// The process's audio session: the category, whether this process's audio is active, the
// output route (its name, route-change listeners, the loudspeaker override), interruptions,
// whether another application's audio plays, whether input is available, the microphone
// permission and the preferred buffer duration. It holds the backend that the queues open
// their devices on.
//
// On Linux several of these have no counterpart and keep their contract as plain stand-ins:
// the loudspeaker override is recorded but the system mixer chooses the output; activation
// and deactivation tell no other application; the microphone permission answers whether an
// input device exists. Interruptions and other applications' audio come only from a backend
// that reports them (the null backend, driven by tests).
//
// Listeners (interruption, route change) run on the main queue. Every method may be called
// from any thread.
class Session {
public:
    using InterruptionListener = std::function<void(InterruptionState state)>;
    using RouteChangeListener = std::function<void(RouteChangeReason reason)>;

    // The one session; made on first use and never destroyed.
    static Session& shared();

    // The backend in use; made from the setting (makeBackendFromSetting) on first use when
    // none was set. Never null.
    std::shared_ptr<Backend> backend() const;
    // Replaces the backend (tests, or the client's setting); listeners stay.
    void setBackend(std::shared_ptr<Backend> backend);

    // Initialises the session for `owner` (an identity, never dereferenced) with its
    // interruption listener; a later call by another owner adds its listener. kOk.
    [[nodiscard]] int initialize(const void* owner, InterruptionListener listener);
    // Removes every listener of `owner`.
    void removeListeners(const void* owner);

    [[nodiscard]] int setCategory(Category category);
    Category category() const;

    // Activates or deactivates this process's audio. Activation fails with kNoDevice when the
    // backend has no device at all; kNotInitialized before initialize().
    [[nodiscard]] int setActive(bool active, bool notifyOthersOnDeactivation = false);
    bool isActive() const;

    std::string currentRouteName() const;
    [[nodiscard]] int addRouteChangeListener(const void* owner, RouteChangeListener listener);

    [[nodiscard]] int overrideOutputRoute(RouteOverride route);
    RouteOverride outputRouteOverride() const;

    bool otherAudioIsPlaying() const;
    bool inputIsAvailable() const;

    // Asks for the microphone; `answer` is called before this returns, with whether an input
    // device exists.
    void requestRecordPermission(const std::function<void(bool granted)>& answer);

    // kBadParameter unless 0 < seconds <= 1.
    [[nodiscard]] int setPreferredBufferDuration(double seconds);
    double preferredBufferDuration() const;

    // Forgets listeners, activation, category, override and the backend (between tests).
    void reset();

private:
    Session() = default;
    struct Listener {
        const void* owner;
        InterruptionListener interruption;
        RouteChangeListener routeChange;
    };

    // Receives the backend's events and hands them to the listeners on the main queue.
    void attach(const std::shared_ptr<Backend>& backend) const;
    void dispatchEvent(int kind, RouteChangeReason reason) const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<Backend> backend_;   // made on first use
    std::vector<Listener> listeners_;
    bool initialized_ = false;
    bool active_ = false;
    Category category_ = Category::SoloAmbient;
    RouteOverride override_ = RouteOverride::None;
    double bufferDuration_ = 0.023;
};

}  // namespace audio
