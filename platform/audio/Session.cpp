/*
 * Keeps the audio settings, the listeners and the current backend shared by the whole program. The
 * backend is made on first use, and its events travel through attach() to the main queue and from
 * there through dispatchEvent() to the listeners. mutex_ guards the members and is released before
 * listeners are called. initialize() has to come before the calls that change the category,
 * activity, route override or buffer duration, or add a route listener; they return
 * kNotInitialized otherwise.
 */
#include "platform/audio/Session.h"

#include "platform/audio/Backend.h"
#include "platform/dispatch/Dispatch.h"

namespace audio {

Session& Session::shared()
{
    static Session* session = new Session();   // never destroyed: queues may outlive statics
    return *session;
}

std::shared_ptr<Backend> Session::backend() const
{
    std::shared_ptr<Backend> made;
    {
        std::lock_guard lock(mutex_);
        if (backend_) return backend_;
    }
    // Made without holding mutex_, so two threads may both get here. The one that locks second
    // returns the stored backend and drops its own, which was never attached.
    made = makeBackendFromSetting();
    {
        std::lock_guard lock(mutex_);
        if (backend_) return backend_;   // another thread was first
        backend_ = made;
    }
    attach(made);
    return made;
}

void Session::setBackend(std::shared_ptr<Backend> backend)
{
    std::shared_ptr<Backend> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(backend_, backend);
    }
    // Silenced before the new backend is attached: when the same one is set again, the reverse
    // order would leave it without a handler. After a null backend, the next backend() call makes
    // one from the setting.
    if (previous) previous->setEventHandler({});
    if (backend) attach(backend);
}

void Session::attach(const std::shared_ptr<Backend>& backend) const
{
    backend->setEventHandler([this](const BackendEvent& event) {
        // The event is copied into the posted call, so listeners run on the main queue whichever
        // thread reported it.
        dispatch::mainQueue().async([this, event] { dispatchEvent(static_cast<int>(event.kind), event.reason); });
    });
}

void Session::dispatchEvent(int kind, RouteChangeReason reason) const
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        // Working on a copy lets a listener add or remove listeners without locking mutex_ twice
        // or disturbing the loop. One removed during the round still gets this event.
        listeners = listeners_;
    }
    for (const Listener& l : listeners) {
        switch (static_cast<BackendEvent::Kind>(kind)) {
        case BackendEvent::Kind::RouteChange:
            if (l.routeChange) l.routeChange(reason);
            break;
        case BackendEvent::Kind::InterruptionBegan:
            if (l.interruption) l.interruption(InterruptionState::Began);
            break;
        case BackendEvent::Kind::InterruptionEnded:
            if (l.interruption) l.interruption(InterruptionState::Ended);
            break;
        }
    }
}

// The backend is fetched before the lock is taken, because backend() locks mutex_ itself.
int Session::initialize(const void* owner, InterruptionListener listener)
{
    (void)backend();
    std::lock_guard lock(mutex_);
    initialized_ = true;
    listeners_.push_back({owner, std::move(listener), {}});
    return kOk;
}

void Session::removeListeners(const void* owner)
{
    std::lock_guard lock(mutex_);
    // Removes interruption and route entries alike, however many the owner added.
    std::erase_if(listeners_, [owner](const Listener& l) { return l.owner == owner; });
}

int Session::setCategory(Category category)
{
    std::lock_guard lock(mutex_);
    if (!initialized_) return kNotInitialized;
    category_ = category;
    return kOk;
}

Category Session::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

int Session::setActive(bool active, bool notifyOthersOnDeactivation)
{
    (void)notifyOthersOnDeactivation;   // no other application hears of it on this platform
    // Fetched before locking, as backend() takes mutex_ too.
    const auto b = backend();
    std::lock_guard lock(mutex_);
    if (!initialized_) return kNotInitialized;
    // Either direction is enough to activate, and deactivating needs no device.
    if (active && !b->hasInputDevice() && !b->hasOutputDevice()) return kNoDevice;
    active_ = active;
    return kOk;
}

bool Session::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

std::string Session::currentRouteName() const
{
    return backend()->currentRouteName();
}

int Session::addRouteChangeListener(const void* owner, RouteChangeListener listener)
{
    std::lock_guard lock(mutex_);
    if (!initialized_) return kNotInitialized;
    // An entry made here has no interruption function, and one from initialize() has no route
    // function; dispatchEvent() skips the empty one.
    listeners_.push_back({owner, {}, std::move(listener)});
    return kOk;
}

int Session::overrideOutputRoute(RouteOverride route)
{
    std::lock_guard lock(mutex_);
    if (!initialized_) return kNotInitialized;
    override_ = route;
    return kOk;
}

RouteOverride Session::outputRouteOverride() const
{
    std::lock_guard lock(mutex_);
    return override_;
}

bool Session::otherAudioIsPlaying() const { return backend()->otherAudioIsPlaying(); }

bool Session::inputIsAvailable() const { return backend()->hasInputDevice(); }

void Session::requestRecordPermission(const std::function<void(bool granted)>& answer)
{
    // The answer is given before this call returns and depends on there being an input device.
    if (answer) answer(inputIsAvailable());
}

int Session::setPreferredBufferDuration(double seconds)
{
    // The negated test also refuses NaN.
    if (!(seconds > 0 && seconds <= 1)) return kBadParameter;
    std::lock_guard lock(mutex_);
    if (!initialized_) return kNotInitialized;
    bufferDuration_ = seconds;
    return kOk;
}

double Session::preferredBufferDuration() const
{
    std::lock_guard lock(mutex_);
    return bufferDuration_;
}

void Session::reset()
{
    std::shared_ptr<Backend> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(backend_);
        backend_.reset();
        listeners_.clear();
        initialized_ = false;
        active_ = false;
        category_ = Category::SoloAmbient;
        override_ = RouteOverride::None;
        bufferDuration_ = 0.023;
    }
    // Done outside the lock, like in setBackend(). The next backend() call builds a new one, and
    // initialize() is needed again.
    if (previous) previous->setEventHandler({});
}

}  // namespace audio
