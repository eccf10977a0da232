/*
 * Keeps the configured database key behind a mutex, with the built-in default used while none is
 * set.
 */
#include "DatabaseMan/DBKey.h"

#include <mutex>

#include "platform/foundation/Value.h"

namespace {

std::mutex& keyMutex()
{
    // A local static is built on first use, so static initialisers elsewhere can ask for the key
    // too.
    static std::mutex m;
    return m;
}

std::optional<std::string>& configuredKey()
{
    static std::optional<std::string> key;
    return key;
}

}  // namespace

std::string DBKey::databaseKey()
{
    std::lock_guard lock(keyMutex());
    return configuredKey().value_or(std::string(kDefaultKey));
}

void DBKey::setDatabaseKey(std::optional<std::string> key)
{
    std::lock_guard lock(keyMutex());
    if (key && key->empty()) key.reset();
    configuredKey() = std::move(key);
}

void DBKey::configureFrom(const ns::Dictionary& configure)
{
    const ns::Value* value = configure.find(kConfigureKey);
    if (value != nullptr && value->isString()) setDatabaseKey(value->string());
}
