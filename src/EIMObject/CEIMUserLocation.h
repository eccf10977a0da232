/*
 * Holds one location record as plain values: the kind of fix, the position and movement figures,
 * the time, the provider and the address from country down to text. A single field table lists
 * every value with its type, default and copy policy, and NS_FIELDS turns that table into the
 * class's members. The record checks nothing itself, so whoever reads it tests locationType
 * against kNoLocation before using the position.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Date.h"

// locationType of a record whose message carried no location.
inline constexpr std::int32_t kNoLocation = -1;

// A location fix and its address. The fields follow, in order, the location element of chat
// messages ("type", then the children of "info" from longitude to text).
class CEIMUserLocation : public ns::Object {
public:
// The number fields start at 0 and the plain strings empty, so a fresh record has locationType 0,
// not kNoLocation (-1), and must be marked explicitly to mean that there was no location. A
// latitude or longitude of 0 cannot be told from one that was not set; only timestamp and
// locationProvider, being optional, can say that they are absent. Keep the rows in the order of
// the message element. Notes inside the table have to be block comments, because the backslash
// joins the lines first and a line comment would swallow the rows after it.
#define CEIMUserLocation_FIELDS(F)                                                                                               \
    F(std::int32_t, locationType, 0, ns::Copy) /* kind of fix; kNoLocation on the reader's prepared record */                    \
    F(double, longitude, 0, ns::Copy)                                                                                            \
    F(double, latitude, 0, ns::Copy)                                                                                             \
    F(double, altitude, 0, ns::Copy)                                                                                             \
    F(double, horizontalAccuracy, 0, ns::Copy)                                                                                   \
    F(double, verticalAccuracy, 0, ns::Copy)                                                                                     \
    F(double, speed, 0, ns::Copy)                                                                                                \
    F(double, direction, 0, ns::Copy)                                                                                            \
    F(std::optional<ns::Date>, timestamp, {}, ns::Share)                                                                         \
    F(std::optional<std::string>, locationProvider, {}, ns::Copy) /* the message writer sends 0 for nil; nil and empty differ */ \
    F(std::string, countryCode, {}, ns::Copy)                                                                                    \
    F(std::string, provinceCode, {}, ns::Copy)                                                                                   \
    F(std::string, cityCode, {}, ns::Copy)                                                                                       \
    F(std::string, districtCode, {}, ns::Copy)                                                                                   \
    F(std::string, telAreaCode, {}, ns::Copy)                                                                                    \
    F(std::string, country, {}, ns::Copy)                                                                                        \
    F(std::string, province, {}, ns::Copy)                                                                                       \
    F(std::string, city, {}, ns::Copy)                                                                                           \
    F(std::string, district, {}, ns::Copy)                                                                                       \
    F(std::string, street, {}, ns::Copy)                                                                                         \
    F(std::string, postalCode, {}, ns::Copy)                                                                                     \
    F(std::string, text, {}, ns::Copy)

    NS_FIELDS(CEIMUserLocation, ns::Object, CEIMUserLocation_FIELDS)
};
