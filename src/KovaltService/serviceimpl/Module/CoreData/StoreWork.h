#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The data store's work on worker threads: the login download steps and the handlers of the
// notifications the store observes, which reach the account's database and the store's fields.
// Each piece of work runs inside a Scope; logout and account switch wait until the work under
// way has ended, and process exit first refuses all later work, then waits the same way, so that
// nothing such work reaches is torn down while it runs.
//
// Waiting is bounded (a wait that runs out answers false and goes on), and a thread never waits
// for its own work: a logout started from inside a step waits only for the other threads.
//
// Every StoreWork made is closed at process exit (an exit handler registered with the first).
// Threads: any.
class StoreWork : public std::enable_shared_from_this<StoreWork> {
public:
    using Seconds = std::chrono::duration<double>;

    // One piece of work under way, for as long as the scope lives. A scope of closed work is
    // not entered (false): the work must not run.
    class Scope {
    public:
        Scope() = default;
        Scope(Scope&& other) noexcept;
        Scope& operator=(Scope&&) = delete;
        ~Scope();
        explicit operator bool() const { return work_ != nullptr; }

    private:
        friend class StoreWork;
        explicit Scope(std::shared_ptr<StoreWork> work) : work_(std::move(work)) {}
        std::shared_ptr<StoreWork> work_;
    };

    // How long logout, account switch and exit wait for the work under way.
    static constexpr Seconds kWaitLimit{5.0};

    static std::shared_ptr<StoreWork> make();
    StoreWork(const StoreWork&) = delete;
    StoreWork& operator=(const StoreWork&) = delete;

    // Enters a piece of work; not entered once the work is closed.
    Scope enter();
    // Waits until no other thread is inside a scope, at most `limit`; true when none is.
    bool waitIdle(Seconds limit = kWaitLimit);
    // Refuses every later scope for good, then waits as waitIdle does.
    bool close(Seconds limit = kWaitLimit);
    bool closed() const;
    // Closes every StoreWork still alive (the exit handler).
    static void closeAll(Seconds limit = kWaitLimit);

private:
    StoreWork() = default;
    void leave();
    int ownScopes() const;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    bool closed_ = false;
};
