#pragma once

#include <string>
#include <string_view>

namespace ns {
class Dictionary;
}

namespace net {

// The mobile carrier's identity, as the device's telephony reports it. A Linux machine has no
// carrier: every field is a setting, empty by default (as on a device without a SIM card).
struct CarrierInfo {
    std::string carrierName;
    std::string mobileCountryCode;
    std::string mobileNetworkCode;
    std::string isoCountryCode;
    std::string radioAccessTechnology;  // e.g. "CTRadioAccessTechnologyLTE"; empty when none
};

// The process-wide carrier settings. Thread-safe.
class Carrier {
public:
    static CarrierInfo current();
    static void setCurrent(CarrierInfo info);
    // Takes the fields from a configuration dictionary's "Carrier" dictionary, when present:
    // "CarrierName", "MobileCountryCode", "MobileNetworkCode", "ISOCountryCode",
    // "RadioAccessTechnology" (strings; a missing key leaves its field empty).
    static void configureFrom(const ns::Dictionary& configure);

    static constexpr std::string_view kConfigureKey = "Carrier";
};

}  // namespace net
