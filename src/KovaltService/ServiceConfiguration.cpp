/*
 * Reads the Configure dictionary and spreads its settings over two kinds of receiver: the
 * KSNetworkConfig it returns, and process-wide settings of the login check, engine, HTTP client,
 * database key, carrier and reachability. KSApplyConfiguration only finds the dictionary;
 * KSApplyConfigureDictionary does the work. The shared settings change in place, so a second call
 * affects the whole process and not just the new config.
 */
#include "KovaltService/ServiceConfiguration.h"

#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseMan/DBKey.h"
#include "EIMOperat/CEIMProcess.h"
#include "KovaltService/ServiceStruct.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/net/Carrier.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"

namespace {

constexpr const char* kConfigure = "Configure";

// An empty string comes back as a value, not as nullopt, so callers that treat empty as absent
// test for it themselves.
std::optional<std::string> stringAt(const ns::Dictionary& d, std::string_view key)
{
    const ns::Value* v = d.find(key);
    if (v == nullptr || !v->isString()) return std::nullopt;
    return v->string();
}

// The control-server addresses: the values of a dictionary of named entries ("item1", ...) in
// their order, each string or number as text, or the strings of an array. Empty and other
// values are skipped.
std::vector<std::string> controlAddressesAt(const ns::Dictionary& d, std::string_view key)
{
    std::vector<std::string> out;
    const auto take = [&out](const ns::Value& item) {
        // Booleans are refused by a test of their own because isNumber alone may accept them.
        if (!item.isString() && !(item.isNumber() && !item.isBool())) return;
        if (std::string text = item.stringValue(); !text.empty()) out.push_back(std::move(text));
    };
    const ns::Value* v = d.find(key);
    if (v != nullptr && v->isDictionary()) {
        for (const ns::DictionaryEntry& entry : v->dictionary()) take(entry.value);
    } else if (v != nullptr && v->isArray()) {
        for (const ns::Value& item : v->array()) {
            if (item.isString()) take(item);
        }
    }
    return out;
}

// The forced network status of the "NetworkStatus" setting; nullopt: read the interfaces.
std::optional<int> forcedNetworkStatus(const std::optional<std::string>& setting)
{
    if (setting == "wifi") return net::ReachableViaWiFi;
    if (setting == "mobile") return net::ReachableViaWWAN;
    if (setting == "none") return net::NotReachable;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<KSNetworkConfig> KSApplyConfigureDictionary(const ns::Dictionary& configure, const ns::Bundle& bundle,
                                                            int clientRes)
{
    auto config = std::make_shared<KSNetworkConfig>();
    config->setcontrolList(controlAddressesAt(configure, "Controls"));
    if (auto query = stringAt(configure, "QueryService"); query && !query->empty()) config->setqueryServiceURL(query);
    config->setprotocol(stringAt(configure, "Protocol"));
    // An absent or non-boolean value leaves the config's own default in place.
    if (const ns::Value* release = configure.find("Release"); release != nullptr && release->isBool()) {
        config->setisReleaseVer(release->boolValue());
    }
    config->setclientRes(clientRes);
    if (const ns::Value* groups = configure.find("GroupService"); groups != nullptr && groups->isBool()) {
        config->setgroupService(groups->boolValue());
    }
    if (auto site = stringAt(configure, "MGTReleaseSite"); site && !site->empty()) config->setmgtReleaseSite(*site);
    if (auto site = stringAt(configure, "MGTTestSite"); site && !site->empty()) config->setmgtTestSite(*site);
    // Runs even without the setting: the empty string then replaces a gateway set by an earlier
    // call.
    CLoginCheckProcess::setDefaultWapProxy(stringAt(configure, "WapProxy").value_or(std::string()));

    std::string caFile = stringAt(configure, "TrustedCAFile").value_or(std::string());
    // An empty path also counts as relative, so without the first test an absent setting would
    // become the resource directory itself.
    if (!caFile.empty() && std::filesystem::path(caFile).is_relative()) {
        caFile = (bundle.resourcePath() / caFile).string();
    }
    CEIMProcess::setTrustedCAFile(caFile);
    net::HttpClient::shared().setDefaultCaFile(caFile);
    DBKey::configureFrom(configure);
    net::Carrier::configureFrom(configure);

    net::Reachability::setForcedStatus(forcedNetworkStatus(stringAt(configure, "NetworkStatus")));
    // Works on a copy, so adding the query address does not lengthen the config's control list:
    // two controls and a query address give three here.
    std::vector<std::string> addresses = config->controlList();
    if (config->queryServiceURL()) addresses.push_back(*config->queryServiceURL());
    net::Reachability::setServiceAddresses(std::move(addresses));
    return config;
}

std::shared_ptr<KSNetworkConfig> KSApplyConfiguration(const ns::Bundle& bundle, int clientRes)
{
    // Kept in a local because configure points into it.
    const ns::Dictionary info = bundle.infoDictionary();
    const ns::Value* configure = info.find(kConfigure);
    // Without a Configure dictionary the whole step still runs, on fallback values.
    static const ns::Dictionary kEmpty;
    return KSApplyConfigureDictionary(configure != nullptr && configure->isDictionary() ? configure->dictionary() : kEmpty,
                                      bundle, clientRes);
}
