#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

// Records of the control-server lookup: plain copyable values (a copy carries every field).

// The answer of a lookup: where the account's IM servers are, or the server's error.
struct ControlResultInfo {
    int code = 0;                                    // 0: addresses found; else the server's error code
    std::optional<std::string> Http_EimServerHost;   // for an error answer: the server's info text
    int Http_EimServerPort = 80;
    std::optional<std::string> Https_EimServerHost;
    int Https_EimServerPort = 0;
    std::optional<std::string> Tcp_EimServerHost;
    int Tcp_EimServerPort = 5222;
    std::optional<std::string> download_url;
    std::optional<std::string> product_link;
    std::optional<std::string> mgt_web_site;
    std::optional<std::string> mgt_wap_site;
};

// The answer of the service-status query.
struct QueryServiceResultInfo {
    int code = 0;
    int status = 0;                     // 1: maintenance announced
    std::optional<ns::Date> StartTime;  // local-shifted
    std::optional<ns::Date> EndTime;
    std::optional<std::string> URL;     // address of the notice
};

// One web-app channel of the version answer.
struct WapChannelItem {
    std::string ID;
    bool Auth = false;
    std::optional<std::string> Name;
    std::optional<std::string> Url;
    std::optional<std::string> Stamp;
    std::uint8_t moduleid = 0;
    std::uint8_t viewmode = 1;
};

// The answer of the version check.
struct VerUpdateResultInfo {
    std::optional<std::string> OSVersion;
    std::optional<std::string> ClientVersion;
    std::optional<std::string> DownloadUrl;
    std::vector<WapChannelItem> wapChannelList;
};

// Arguments and remaining server list of a lookup.
struct ControlThrdArg {
    std::vector<std::string> ControlURLList;
    std::string LoginName;
    int NetType = -1;
    std::string WapProxyIP;
    int WapProxyPort = 80;
};

struct QueryServiceThrdArg {
    std::string QueryServiceURL;
    int NetType = -1;
    std::string WapProxyIP;
    int WapProxyPort = 80;
};

// Arguments and remaining server list of a version check.
struct VerUpdateThrdArg {
    std::vector<std::string> VerUpdateURLList;
    std::string version;
    int NetType = 0;
    std::string WapProxyIP;
    int WapProxyPort = 80;
};

// The result record handed with an outcome: one of the three answers.
using LoginCheckResult = std::variant<ControlResultInfo, VerUpdateResultInfo, QueryServiceResultInfo>;
