#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>

namespace kvtest {

// A throw-away folder under the system temp dir, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Pumps the main queue until `predicate` holds or `seconds` of real time have passed (also under
// a manual clock, which does not move meanwhile).
bool pumpUntil(const std::function<bool()>& predicate, double seconds);

// The source tree's root (for test data and resources); from KV_SOURCE_DIR when CTest runs us.
std::filesystem::path sourceDir();

// Sets TZ for the life of the object and restores the previous value afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz);
    ~ScopedTimeZone();

private:
    std::string previous_;
    bool hadPrevious_ = false;
};

// Keeps any file of the process from growing past `bytes` for the life of the object, as a full
// disk would: a write past it fails (EFBIG) instead of raising SIGXFSZ, which is ignored meanwhile.
// Restores the previous limit and signal handling afterwards.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uintmax_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uintmax_t previousCurrent_ = 0;
    std::uintmax_t previousMax_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// Makes every free-space answer of the process (the file manager's, and so the device's) `bytes`
// free and available, or unreadable with nullopt, for the life of the object, whatever the
// path; restores the previous answers afterwards.
class ScopedFreeSpace {
public:
    explicit ScopedFreeSpace(std::optional<std::uint64_t> bytes);
    ~ScopedFreeSpace();
    ScopedFreeSpace(const ScopedFreeSpace&) = delete;
    ScopedFreeSpace& operator=(const ScopedFreeSpace&) = delete;

private:
    struct Previous;   // the answers replaced
    std::unique_ptr<Previous> previous_;
};

}  // namespace kvtest
