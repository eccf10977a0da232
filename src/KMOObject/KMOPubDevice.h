/*
 * Declares two plain model records on KMOBase, with their fields held in list macros. An F entry
 * gives a field's type, name, starting value and copy policy; NS_FIELDS expands the list inside
 * the class, and the source file hands the same list to NS_FIELDS_IMPL. A field is therefore added
 * or changed in one place, and both expansions follow it.
 */
#pragma once

#include "KMOObject/KMOBase.h"

// The device that sends a feedback, as the feedback screen describes it. The proxy is never
// set, so a feedback reports no proxy address and port 80.
class KMOPubDeviceInfo : public KMOBase {
public:
// The texts start absent, so an unset one can be told from one set to an empty text. The screen
// sizes have no such state: 0 is simply their starting value.
#define KMOPubDeviceInfo_FIELDS(F)                                                             \
    F(std::optional<std::string>, model, {}, ns::Copy)                                         \
    F(std::optional<std::string>, manufacturers, {}, ns::Copy)                                 \
    F(std::optional<std::string>, osVersion, {}, ns::Copy)                                     \
    F(std::optional<std::string>, networkCarrier, {}, ns::Copy)                                \
    F(std::optional<std::string>, networkType, {}, ns::Copy)                                   \
    F(std::optional<std::string>, proxyAddress, {}, ns::Copy)                                  \
    F(std::int32_t, proxyPort, 80, ns::Copy)                                                   \
    F(std::int32_t, screenWidth, 0, ns::Copy)                                                  \
    F(std::int32_t, screenHeight, 0, ns::Copy)
    NS_FIELDS(KMOPubDeviceInfo, KMOBase, KMOPubDeviceInfo_FIELDS)
};

// A position with the name of its address; nothing uses it.
class KMOPubPosition : public KMOBase {
public:
// The numbers start at 0, so a position never filled in reads the same as one at longitude 0,
// latitude 0.
#define KMOPubPosition_FIELDS(F)                                                               \
    F(std::int32_t, posType, 0, ns::Copy)                                                      \
    F(double, longitude, 0.0, ns::Copy)                                                        \
    F(double, latitude, 0.0, ns::Copy)                                                         \
    F(double, altitude, 0.0, ns::Copy)                                                         \
    F(double, speed, 0.0, ns::Copy)                                                            \
    F(std::optional<std::string>, addrName, {}, ns::Copy)                                      \
    F(std::int32_t, time, 0, ns::Copy)
    NS_FIELDS(KMOPubPosition, KMOBase, KMOPubPosition_FIELDS)
};
