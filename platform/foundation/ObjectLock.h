#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// Checks that data is read and changed only under the lock that guards it are on in the Debug
// build (the one the tests run) and compiled out of the others. KV_LOCK_CHECKS, 1 where they are
// on, changes the layout of the classes that hold a guard, so it comes from the header the
// build folder writes, never from a default here: a program that includes these headers either
// sees its libraries' layout or does not compile. Without the build folder's generated/ on the
// include path the header is missing, which stops the compiler at once, before any class is
// read with a layout of its own; with it, a definition of KV_LOCK_CHECKS that differs from the
// build's is refused there.
#include "platform/foundation/BuildConfig.h"

namespace ns {

inline constexpr bool kLockChecks = KV_LOCK_CHECKS != 0;

// A program built from objects compiled with and without the checks (say against one build
// folder's headers and linked with another's libraries) would mix two layouts of the same
// classes. Each file that includes this header refers to the symbol of its own setting, and the
// platform library defines only the one of its own, so such a program fails to link instead.
namespace build {
#if KV_LOCK_CHECKS
extern const char layoutWithLockChecks;
[[gnu::used]] static const char* const layoutSettingOfThisFile = &layoutWithLockChecks;
#else
extern const char layoutWithoutLockChecks;
[[gnu::used]] static const char* const layoutSettingOfThisFile = &layoutWithoutLockChecks;
#endif
}  // namespace build

// An object's lock: recursive, as @synchronized is, and able to say whether the calling thread
// holds it, so that code guarding data with it can check the rule where the data is touched
// (as lockdep_assert_held or a mutex's AssertHeld do) instead of trusting every caller.
//
// A plain mutex and the holder's thread id: taking it again on the holding thread only counts
// the depth. The holder is an atomic read by other threads only to learn that they are not it,
// so relaxed order suffices (a thread always sees its own last write).
class ObjectLock {
public:
    ObjectLock() = default;
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (holder_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        holder_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    bool try_lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (holder_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!mutex_.try_lock()) return false;
        holder_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

    void unlock()
    {
        if (--depth_ != 0) return;
        holder_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

    // True when the calling thread holds the lock.
    bool isHeldByCurrentThread() const { return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
    std::uint32_t depth_ = 0;  // changed by the holder only
};

}  // namespace ns
