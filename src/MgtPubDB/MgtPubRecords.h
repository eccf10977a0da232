#pragma once

// The two record classes of the management database.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

// One row of the management database's configuration table: the schema version (id 1) or one
// of the server's configuration addresses (ids 2 to 10).
class MgtPubConfigure : public ns::Object {
public:
#define MgtPubConfigure_FIELDS(F)                                                              \
    F(std::int32_t, configureID, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, value, {}, ns::Copy)
    NS_FIELDS(MgtPubConfigure, ns::Object, MgtPubConfigure_FIELDS)
};

// One shortcut channel of a user: `JID` is the user's JID (user id "@" company id).
class MgtPubShortcutChannel : public ns::Object {
public:
#define MgtPubShortcutChannel_FIELDS(F)                                                        \
    F(std::int32_t, channelID, 0, ns::Copy)                                                    \
    F(std::optional<std::string>, JID, {}, ns::Copy)                                           \
    F(std::int32_t, fOrder, 0, ns::Copy)
    NS_FIELDS(MgtPubShortcutChannel, ns::Object, MgtPubShortcutChannel_FIELDS)
};
