#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

// One channel on a user's app panel. The places of one user are always 1..n without gaps.
class MGTShortcut : public store::ManagedObject {
public:
#define MGTShortcut_FIELDS(F)                                                                  \
    F(std::optional<std::string>, jid, {}, ns::Copy)        /* the management user's JID */   \
    F(std::optional<std::string>, channel_id, {}, ns::Copy) /* decimal text */                \
    F(std::int32_t, forder, 0, ns::Copy)                    /* 1-based place */
    NS_FIELDS(MGTShortcut, store::ManagedObject, MGTShortcut_FIELDS)
};
