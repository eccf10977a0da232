#pragma once

#include <optional>
#include <string>

#include "platform/store/ManagedObject.h"

// One company's versions of the lists last merged into the channel store.
class MGTConfig : public store::ManagedObject {
public:
#define MGTConfig_FIELDS(F)                                                                    \
    F(std::optional<std::string>, company_id, {}, ns::Copy)                                    \
    F(std::optional<std::string>, channel_ver, {}, ns::Copy) /* the reply's channels_ver */    \
    F(std::optional<std::string>, ad_ver, {}, ns::Copy)      /* the advert reply's ver */
    NS_FIELDS(MGTConfig, store::ManagedObject, MGTConfig_FIELDS)
};
