#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvtest {

// A one-way flag for handing "it happened" across threads in tests; waits are time-bounded.
class Flag {
public:
    // Notifies under the lock: a waiter that sees the flag may end the flag's life at once, so
    // the notification must be over before it can.
    void set()
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }

    bool isSet()
    {
        std::lock_guard lock(mutex_);
        return set_;
    }

    // True once set; false if `seconds` of real time pass first.
    bool waitFor(double seconds = 5.0)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace kvtest
