/*
 * Keeps a dictionary of settings in memory and mirrors it to a property list on disk. The first
 * access loads the file, and each change rewrites the whole file at once under the instance's
 * mutex. A failed write leaves the store marked dirty, so a later change, synchronize() or the
 * destructor tries again. The shared instance sits in a slot with a mutex of its own and is
 * created on demand.
 */
#include "platform/foundation/UserDefaults.h"

#include <system_error>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"

namespace ns {

namespace {

std::mutex& standardMutex()
{
    static std::mutex m;
    return m;
}

// Callers hold standardMutex() while they use the returned reference.
std::shared_ptr<UserDefaults>& standardSlot()
{
    static std::shared_ptr<UserDefaults> slot;
    return slot;
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(standardMutex());
    auto& slot = standardSlot();
    if (!slot) slot = std::make_shared<UserDefaults>(standardPathForDataRoot(FileManager::defaultManager().dataRoot()));
    return slot;
}

void UserDefaults::resetStandardUserDefaults()
{
    std::shared_ptr<UserDefaults> old;
    {
        std::lock_guard lock(standardMutex());
        // Only the slot is emptied under the lock; the file is written after it is released, so
        // other threads need not wait for the disk. Code that still holds the old pointer keeps a
        // working but detached store.
        old = std::move(standardSlot());
        standardSlot().reset();
    }
    if (old) (void)old->synchronize();
}

std::filesystem::path UserDefaults::standardPathForDataRoot(const std::filesystem::path& dataRoot)
{
    return dataRoot / "Library" / "Preferences" / "Preferences.plist";
}

UserDefaults::UserDefaults(std::filesystem::path path) : path_(std::move(path)) {}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(mutex_);
    if (dirty_) writeLocked();  // last chance for a change whose write failed earlier
}

// Reads the file once. A missing or unreadable file gives an empty store; so does a file that
// is not a dictionary. Caller holds mutex_.
void UserDefaults::loadLocked() const
{
    if (loaded_) return;
    // Set before the read, so a failed load is not tried again and the store stays empty.
    loaded_ = true;
    Value root;
    if (PropertyList::readFromFile(path_, root) == PropertyList::Status::Ok && root.isDictionary())
        values_ = root.dictionary();
}

// Writes the whole store. Caller holds mutex_. Clears dirty_ on success.
bool UserDefaults::writeLocked()
{
    std::error_code ec;
    // The error code is ignored on purpose: the status of the write below decides the result.
    std::filesystem::create_directories(path_.parent_path(), ec);
    const auto status = PropertyList::writeToFile(Value(values_), path_, PropertyList::Format::Binary);
    dirty_ = status != PropertyList::Status::Ok;
    return !dirty_;
}

Value UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    loadLocked();
    const Value* v = values_.find(key);
    // Returns a copy, as `v` points into values_ and is protected only while the lock is held. A
    // missing key gives a null Value.
    return v ? *v : Value();
}

bool UserDefaults::setObjectForKey(const Value& value, std::string_view key)
{
    // Storing null means removing. This comes before the lock because removeObjectForKey takes
    // mutex_ itself.
    if (value.isNull()) return removeObjectForKey(key);
    // Refuse what the file cannot hold before touching the store.
    Bytes probe;
    if (PropertyList::dataFromValue(value, PropertyList::Format::Binary, probe) != PropertyList::Status::Ok)
        return false;
    Bytes keyProbe;
    if (PropertyList::dataFromValue(Value(std::string(key)), PropertyList::Format::Binary, keyProbe) !=
        PropertyList::Status::Ok)
        return false;

    std::lock_guard lock(mutex_);
    loadLocked();
    values_.set(std::string(key), value);
    dirty_ = true;
    // False here means the new value is in memory but not yet on disk, whereas the earlier false
    // returns leave the store unchanged.
    return writeLocked();
}

bool UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(mutex_);
    loadLocked();
    if (values_.erase(key)) dirty_ = true;
    // Removing an absent key writes nothing by itself, but it does retry an earlier failed write.
    return dirty_ ? writeLocked() : true;
}

std::string UserDefaults::stringForKey(std::string_view key) const { return objectForKey(key).stringValue(); }
std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).intValue(); }
bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    loadLocked();
    return values_;
}

// Writes only what is pending. Once loaded, the file is not read again, so changes made to it by
// others are not picked up.
bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    loadLocked();
    return dirty_ ? writeLocked() : true;
}

}  // namespace ns
