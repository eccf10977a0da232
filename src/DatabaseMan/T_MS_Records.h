#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Row records of the system database (tables MS_...): plain data, one struct per row shape.
// Text and dates that a row may lack are optional (NULL in the file).

// One row of MS_Config.
struct T_MS_Config {
    std::int32_t configid = 0;         // ConfigID
    std::optional<std::string> strval;  // ConfigValue
};

// One row of MS_ControlResponseInfo.
struct T_MS_ControlResponseInfo {
    std::int32_t infoID = 0;
    std::optional<std::string> loginName;
    std::optional<std::string> infoValue;
};

// One row of MS_ShortcutChannel.
struct T_MS_ShortcutChannel {
    std::int32_t channelID = 0;
    std::optional<std::string> JID;
    std::int32_t fOrder = 0;
};
