/*
 * Keeps one process-wide carrier record behind a mutex; readers get a copy, and writers replace
 * the whole record, so no reader sees a mix of two settings.
 */
#include "platform/net/Carrier.h"

#include <mutex>

#include "platform/foundation/Value.h"

namespace net {

namespace {

std::mutex& carrierMutex()
{
    static std::mutex m;
    return m;
}

// Returns the record itself, so callers must hold carrierMutex() while they use the reference.
CarrierInfo& carrierInfo()
{
    static CarrierInfo info;
    return info;
}

std::string stringAt(const ns::Dictionary& dictionary, std::string_view key)
{
    const ns::Value* value = dictionary.find(key);
    return value != nullptr && value->isString() ? value->string() : std::string();
}

}  // namespace

CarrierInfo Carrier::current()
{
    std::lock_guard lock(carrierMutex());
    return carrierInfo();
}

void Carrier::setCurrent(CarrierInfo info)
{
    std::lock_guard lock(carrierMutex());
    carrierInfo() = std::move(info);
}

void Carrier::configureFrom(const ns::Dictionary& configure)
{
    const ns::Value* carrier = configure.find(kConfigureKey);
    // Without a usable dictionary the current settings stay as they are.
    if (carrier == nullptr || !carrier->isDictionary()) return;
    const ns::Dictionary& d = carrier->dictionary();
    // A dictionary with only "CarrierName" clears the other four fields; a value that is not a
    // string counts as missing.
    setCurrent(CarrierInfo{stringAt(d, "CarrierName"), stringAt(d, "MobileCountryCode"), stringAt(d, "MobileNetworkCode"),
                           stringAt(d, "ISOCountryCode"), stringAt(d, "RadioAccessTechnology")});
}

}  // namespace net
