#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ns { class Dictionary; }

// The page key of the system, user and management databases: a setting whose default is the
// built-in value. The shell sets it from its configuration at start-up; every open reads it
// here. Never log it. Thread-safe.
class DBKey {
public:
    // The key in force: the configured one, else the built-in default.
    static std::string databaseKey();
    // Sets the configured key; nullopt (or empty text) restores the default.
    static void setDatabaseKey(std::optional<std::string> key);
    // Takes the key from a configuration dictionary's "DatabaseKey" string, when present.
    static void configureFrom(const ns::Dictionary& configure);

    static constexpr std::string_view kDefaultKey = "TeravinPortalXQZ8405";
    static constexpr std::string_view kConfigureKey = "DatabaseKey";
};
