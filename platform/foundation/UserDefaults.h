#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {

// Small persistent settings: one dictionary kept in a binary property list.
//
// The standard instance lives in <data root>/Library/Preferences/Preferences.plist (the data root
// of FileManager::defaultManager() at the time of first use). The file is read on first access.
// Binary format keeps dates to the sub-second.
//
// Persistence: every change is written through at once (atomic replace, fsync), so a value is on
// disk when setObjectForKey returns true. A failed write keeps the change in memory and marks the
// store dirty; synchronize() retries it. A file that cannot be parsed is treated as empty and is
// replaced on the next change.
//
// Thread-safe: every method may be called from any thread.
class UserDefaults {
public:
    // The shared instance, created on first use. Hold the returned pointer only briefly: after
    // resetStandardUserDefaults() a new instance takes its place.
    static std::shared_ptr<UserDefaults> standardUserDefaults();

    // Drops the shared instance so that the next standardUserDefaults() reloads from the current
    // data root. For tests and for switching the data root. Unsaved changes are written first.
    static void resetStandardUserDefaults();

    // The standard file location for a data root.
    static std::filesystem::path standardPathForDataRoot(const std::filesystem::path& dataRoot);

    // A store backed by `path`; the folder is created on the first write.
    explicit UserDefaults(std::filesystem::path path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value (a copy), or null when absent.
    Value objectForKey(std::string_view key) const;

    // Stores `value` and writes the file; a null value removes the key. Returns false, storing
    // nothing, when the value cannot go into a property list (an object reference, a null inside
    // a container, invalid UTF-8...). Also returns false when the write failed; the change then
    // stays in memory and synchronize() retries the write.
    bool setObjectForKey(const Value& value, std::string_view key);
    bool removeObjectForKey(std::string_view key);

    // Lenient readers, as Value's: a number stored as a string reads as the number, and so on.
    // Missing keys give "", 0, false, 0.0.
    std::string stringForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;

    // Shortcuts for the typed setters.
    bool setIntegerForKey(std::int64_t value, std::string_view key) { return setObjectForKey(Value(value), key); }
    bool setBoolForKey(bool value, std::string_view key) { return setObjectForKey(Value(value), key); }
    bool setDoubleForKey(double value, std::string_view key) { return setObjectForKey(Value(value), key); }

    // Every stored key and value, in storage order.
    Dictionary dictionaryRepresentation() const;

    // Writes pending changes, if any. True when the file holds everything in memory.
    [[nodiscard]] bool synchronize();

    const std::filesystem::path& path() const { return path_; }

private:
    void loadLocked() const;
    bool writeLocked();

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable Dictionary values_;
    bool dirty_ = false;
};

}  // namespace ns
