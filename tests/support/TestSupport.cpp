/*
 * Implements the helpers that tests use to control their surroundings. The scoped classes share
 * one pattern: the constructor saves a process-wide setting and replaces it, and the destructor
 * puts the saved one back, so nested objects must end in reverse order. pumpUntil lets a test wait
 * for work on the main queue.
 */
#include "tests/support/TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <random>
#include <system_error>

#include <sys/resource.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TimeZone.h"

namespace kvtest {

TempDir::TempDir()
{
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("kvtest-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // Returns false without an error when the name is already taken, so a folder made by
        // someone else is never adopted; the loop then tries another name.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path sourceDir()
{
    if (const char* dir = std::getenv("KV_SOURCE_DIR")) return dir;
    return KV_SOURCE_DIR_FALLBACK;
}

ScopedTimeZone::ScopedTimeZone(const std::string& tz)
{
    // Copied before setenv, which may invalidate the pointer. The flag keeps an unset TZ apart
    // from an empty one.
    if (const char* old = std::getenv("TZ")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
    ns::TimeZone::resetLocal();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (hadPrevious_)
        ::setenv("TZ", previous_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    ns::TimeZone::resetLocal();
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uintmax_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    previousCurrent_ = limit.rlim_cur;
    previousMax_ = limit.rlim_max;
    // Ignored before the limit drops, and restored only after it is lifted, so no write meets the
    // limit with the signal active.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; lowering the hard one could not be undone without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    const rlimit limit{static_cast<rlim_t>(previousCurrent_), static_cast<rlim_t>(previousMax_)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

bool pumpUntil(const std::function<bool()>& predicate, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::mutex m;
    std::condition_variable cv;
    // The predicate is tested before the deadline, so it runs at least once even with 0 seconds.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        dispatch::drainMain();
        // A bounded wait between passes: main-queue work and other threads need a moment.
        std::unique_lock<std::mutex> lock(m);
        // Nothing notifies this local condition variable; it serves as a 5 ms sleep.
        cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// Defined here so that the header does not need FileManager.h.
struct ScopedFreeSpace::Previous {
    ns::FileManager::SpaceProvider provider;
};

ScopedFreeSpace::ScopedFreeSpace(std::optional<std::uint64_t> bytes)
    : previous_(std::make_unique<Previous>(Previous{ns::FileManager::defaultManager().setSpaceProvider(
          [bytes](const std::filesystem::path&) -> std::optional<ns::FileManager::Space> {
              if (!bytes) return std::nullopt;
              return ns::FileManager::Space{*bytes, *bytes, *bytes};
          })}))
{
}

ScopedFreeSpace::~ScopedFreeSpace()
{
    (void)ns::FileManager::defaultManager().setSpaceProvider(std::move(previous_->provider));
}

}  // namespace kvtest
