#pragma once

#include "KMPObject/KMPProtocolBase.h"

// Small records that other management bodies nest: the device that sends a feedback, a
// location fix and its address, a SIM card, and an address-book contact with its numbers.
// None travels on its own. Fields in declared order, which is their order in the JSON text;
// "empty" texts of the device description are absent (written as null).

class KMPPubDeviceScreen : public ns::Object {
public:
#define KMPPubDeviceScreen_FIELDS(F)                                                           \
    F(std::int32_t, width, 0, ns::Copy)                                                        \
    F(std::int32_t, height, 0, ns::Copy)
    NS_FIELDS(KMPPubDeviceScreen, ns::Object, KMPPubDeviceScreen_FIELDS)
};

// The device description of a feedback. The proxy port reads 80 unless set.
class KMPPubDeviceInfo : public ns::Object {
public:
#define KMPPubDeviceInfo_FIELDS(F)                                                             \
    F(MgtText, model, {}, ns::Copy)                                                            \
    F(MgtText, manufacturers, {}, ns::Copy)                                                    \
    F(MgtText, os_ver, {}, ns::Copy)                                                           \
    F(MgtText, network_carrier, {}, ns::Copy)                                                  \
    F(MgtText, network_type, {}, ns::Copy)                                                     \
    F(MgtText, proxy_address, {}, ns::Copy)                                                    \
    F(std::int32_t, proxy_port, 80, ns::Copy)                                                  \
    F(std::shared_ptr<KMPPubDeviceScreen>, screen, {}, ns::Share)
    NS_FIELDS(KMPPubDeviceInfo, ns::Object, KMPPubDeviceInfo_FIELDS)
};

// A location fix; `timestamp` is a time value, the other units are the page's.
class KMPPubLocation_Info : public ns::Object {
public:
#define KMPPubLocation_Info_FIELDS(F)                                                          \
    F(double, longitude, 0.0, ns::Copy)                                                        \
    F(double, latitude, 0.0, ns::Copy)                                                         \
    F(double, altitude, 0.0, ns::Copy)                                                         \
    F(double, horizontal_accuracy, 0.0, ns::Copy)                                              \
    F(double, vertical_accuracy, 0.0, ns::Copy)                                                \
    F(double, speed, 0.0, ns::Copy)                                                            \
    F(double, direction, 0.0, ns::Copy)                                                        \
    F(std::int64_t, timestamp, 0, ns::Copy)                                                    \
    F(std::int32_t, location_provider, 0, ns::Copy)
    NS_FIELDS(KMPPubLocation_Info, ns::Object, KMPPubLocation_Info_FIELDS)
};

// The address of a location: the codes of its parts, their names, the postal code and the
// whole address as one text.
class KMPPubLocation_Address : public ns::Object {
public:
#define KMPPubLocation_Address_FIELDS(F)                                                       \
    F(MgtText, country_code, {}, ns::Copy)                                                     \
    F(MgtText, province_code, {}, ns::Copy)                                                    \
    F(MgtText, city_code, {}, ns::Copy)                                                        \
    F(MgtText, district_code, {}, ns::Copy)                                                    \
    F(MgtText, tel_area_code, {}, ns::Copy)                                                    \
    F(MgtText, country, {}, ns::Copy)                                                          \
    F(MgtText, province, {}, ns::Copy)                                                         \
    F(MgtText, city, {}, ns::Copy)                                                             \
    F(MgtText, district, {}, ns::Copy)                                                         \
    F(MgtText, street, {}, ns::Copy)                                                           \
    F(MgtText, postal_code, {}, ns::Copy)                                                      \
    F(MgtText, text, {}, ns::Copy)
    NS_FIELDS(KMPPubLocation_Address, ns::Object, KMPPubLocation_Address_FIELDS)
};

class KMPPubMSIMInfo : public ns::Object {
public:
#define KMPPubMSIMInfo_FIELDS(F)                                                               \
    F(MgtText, imsi, {}, ns::Copy)                                                             \
    F(MgtText, imei, {}, ns::Copy)                                                             \
    F(MgtText, number, {}, ns::Copy)
    NS_FIELDS(KMPPubMSIMInfo, ns::Object, KMPPubMSIMInfo_FIELDS)
};

class KMPPubPhoneNumber : public ns::Object {
public:
#define KMPPubPhoneNumber_FIELDS(F)                                                            \
    F(MgtText, label, {}, ns::Copy)                                                            \
    F(MgtText, number, {}, ns::Copy)
    NS_FIELDS(KMPPubPhoneNumber, ns::Object, KMPPubPhoneNumber_FIELDS)
};

// An address-book contact with its phone numbers.
class KMPPubMContact : public KMPBase {
#define KMPPubMContact_FIELDS(F)                                                               \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(MgtList<KMPPubPhoneNumber>, phone_number, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPPubMContact, KMPBase, KMPPubMContact_FIELDS)
};
