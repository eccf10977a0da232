#include "KovaltService/ServiceConfiguration.h"

#include <filesystem>
#include <string>
#include <vector>

#include "DatabaseMan/DBKey.h"
#include "EIMOperat/CEIMProcess.h"
#include "KovaltService/ServiceStruct.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/net/Carrier.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"

namespace {

constexpr const char* kConfigure = "Configure";

std::optional<std::string> stringAt(const ns::Dictionary& d, std::string_view key)
{
    const ns::Value* v = d.find(key);
    if (v == nullptr || !v->isString()) return std::nullopt;
    return v->string();
}

std::vector<std::string> stringsAt(const ns::Dictionary& d, std::string_view key)
{
    std::vector<std::string> out;
    const ns::Value* v = d.find(key);
    if (v == nullptr || !v->isArray()) return out;
    for (const ns::Value& item : v->array()) {
        if (item.isString() && !item.string().empty()) out.push_back(item.string());
    }
    return out;
}

}  // namespace

std::shared_ptr<KSNetworkConfig> KSApplyConfigureDictionary(const ns::Dictionary& configure, const ns::Bundle& bundle,
                                                            int clientRes)
{
    auto config = std::make_shared<KSNetworkConfig>();
    config->setcontrolList(stringsAt(configure, "Controls"));
    if (auto query = stringAt(configure, "QueryService"); query && !query->empty()) config->setqueryServiceURL(query);
    config->setprotocol(stringAt(configure, "Protocol"));
    if (const ns::Value* release = configure.find("Release"); release != nullptr && release->isBool()) {
        config->setisReleaseVer(release->boolValue());
    }
    config->setclientRes(clientRes);

    std::string caFile = stringAt(configure, "TrustedCAFile").value_or(std::string());
    if (!caFile.empty() && std::filesystem::path(caFile).is_relative()) {
        caFile = (bundle.resourcePath() / caFile).string();
    }
    CEIMProcess::setTrustedCAFile(caFile);
    net::HttpClient::shared().setDefaultCaFile(caFile);
    DBKey::configureFrom(configure);
    net::Carrier::configureFrom(configure);

    std::vector<std::string> addresses = config->controlList();
    if (config->queryServiceURL()) addresses.push_back(*config->queryServiceURL());
    net::Reachability::setServiceAddresses(std::move(addresses));
    return config;
}

std::shared_ptr<KSNetworkConfig> KSApplyConfiguration(const ns::Bundle& bundle, int clientRes)
{
    const ns::Dictionary info = bundle.infoDictionary();
    const ns::Value* configure = info.find(kConfigure);
    static const ns::Dictionary kEmpty;
    return KSApplyConfigureDictionary(configure != nullptr && configure->isDictionary() ? configure->dictionary() : kEmpty,
                                      bundle, clientRes);
}
