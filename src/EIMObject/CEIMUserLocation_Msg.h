#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

// The short copy of a location that a chat message keeps.
class CEIMUserLocation_Msg : public ns::Object {
public:
#define CEIMUserLocation_Msg_FIELDS(F)         \
    F(std::int32_t, locationType, 0, ns::Copy) \
    F(double, longitude, 0, ns::Copy)          \
    F(double, latitude, 0, ns::Copy)           \
    F(std::string, text, {}, ns::Copy)

    NS_FIELDS(CEIMUserLocation_Msg, ns::Object, CEIMUserLocation_Msg_FIELDS)
};
