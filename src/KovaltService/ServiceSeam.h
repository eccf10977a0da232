#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// How the messaging service reaches the neighbours it calls but cannot link against: the
// account data store, the transfer centre and engine, the group service and the management
// client. Each neighbour is an interface of this library (virtual member functions whose base
// bodies are the provisional "none" answers: nil, 0, NO, an empty list). Its real class, built
// in its own library, is installed as the shared instance at start-up; until then the first
// use makes the provisional one. Tests install recording stand-ins for the length of one test
// with ScopedSeam; production code never installs a stand-in.
//
// SharedSeam<T> keeps the shared instance of T. T supplies
//     static std::shared_ptr<T> makeProvisional();
// Thread-safe: the instance is made once on first use, and installing swaps it under a lock.
// Callers get a shared_ptr, so an object swapped out during a call stays alive until it ends.
namespace detail {

// One process-wide value of type V with its own lock; Owner tells the slots apart. Neither is
// ever destroyed: worker threads may still reach the shared objects (a step on the global queue
// using the database, say) while the process exits and destroys its static objects.
template <class Owner, class V>
struct SeamSlot {
    static std::mutex& mutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }
    static V& value()
    {
        static auto* v = new V;
        return *v;
    }
    // Replaces the value; answers the one replaced.
    static V exchange(V next)
    {
        std::lock_guard<std::mutex> guard(mutex());
        return std::exchange(value(), std::move(next));
    }
};

}  // namespace detail

template <class T>
class SharedSeam {
    using Slot = detail::SeamSlot<SharedSeam<T>, std::shared_ptr<T>>;

public:
    // The installed instance, else the provisional one, made on first use.
    static std::shared_ptr<T> get()
    {
        std::lock_guard<std::mutex> guard(Slot::mutex());
        auto& current = Slot::value();
        if (!current) current = T::makeProvisional();
        return current;
    }

    // The installed or already made instance; null when none was made yet (makes none).
    static std::shared_ptr<T> current()
    {
        std::lock_guard<std::mutex> guard(Slot::mutex());
        return Slot::value();
    }

    // Makes `instance` the shared one (null: back to the provisional one on next use) and
    // returns the one it replaces (null when none was made yet).
    static std::shared_ptr<T> install(std::shared_ptr<T> instance) { return Slot::exchange(std::move(instance)); }
};

// For neighbours that the service creates rather than shares (a transfer engine per owner, the
// older management client): the factory installed at start-up, else T::makeProvisional().
template <class T>
class SeamFactory {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    static std::shared_ptr<T> create()
    {
        Factory factory;
        {
            std::lock_guard<std::mutex> guard(Slot::mutex());
            factory = Slot::value();
        }
        return factory ? factory() : T::makeProvisional();
    }

    // Installs `factory` (empty: back to the provisional objects); returns the one replaced.
    static Factory install(Factory factory) { return Slot::exchange(std::move(factory)); }

private:
    using Slot = detail::SeamSlot<SeamFactory<T>, Factory>;
};

// Installs an instance (or a factory) for its own lifetime and puts the previous one back
// when it ends. For tests; scopes must end in the reverse order of their start.
template <class Seam, class Value>
class ScopedInstall {
public:
    explicit ScopedInstall(Value value) : previous_(Seam::install(std::move(value))) {}
    ~ScopedInstall() { Seam::install(std::move(previous_)); }
    ScopedInstall(const ScopedInstall&) = delete;
    ScopedInstall& operator=(const ScopedInstall&) = delete;

private:
    Value previous_;
};

template <class T>
using ScopedSeam = ScopedInstall<SharedSeam<T>, std::shared_ptr<T>>;
template <class T>
using ScopedFactory = ScopedInstall<SeamFactory<T>, typename SeamFactory<T>::Factory>;
