#pragma once

#include <memory>

namespace ns {
class Bundle;
class Dictionary;
}  // namespace ns

class KSNetworkConfig;

// The start-up configuration step. The application bundle's Kovalt.plist holds the "Configure"
// dictionary:
//   "Controls"        the control-server base addresses: a dictionary of named entries
//                     ("item1", ...) taken in their order, or an array
//   "QueryService"    address of the service-status query
//   "Release"         YES: the release management site; NO: the test site
//   "Protocol"        "Default"/"tcp" or "http"/"https"
//   "MGTServiceSite"  the management site's base address
//   "MGTReleaseSite"  base address of the release management site, and of the test site
//   "MGTTestSite"     (absent or empty: the sandbox's site, kKSSandboxManagementSite)
//   "WapProxy"        the carrier's WAP gateway ("http://host:port") for control lookups over
//                     net type 2; absent or empty: none, such lookups go direct
//   "TrustedCAFile"   an extra CA file (PEM) trusted for TLS: absolute, or relative to the
//                     bundle when the bundle has that file, else to the data root (where the
//                     loopback sandbox keeps its CA); empty: the system trust store only
//   "DatabaseKey"     the database key (absent: the built-in default; never logged)
//   "Carrier"         the carrier's codes and name (absent: none)
//   "NetworkStatus"   forces the network status the service sees: "wifi", "mobile" or "none"
//                     (absent, empty or other: read from the interfaces), for set-ups where the
//                     interface rule does not fit (a loopback-only machine talking to outside
//                     servers, say)
//
// KSApplyConfiguration applies the settings to the layers that read them (the engine's and the
// HTTP client's trusted CA file, the database key, the carrier, the WAP gateway, the service
// addresses that the reachability rule looks at and its forced status) and answers the network configuration the
// application hands to the service. `clientRes` is the client kind (non-zero: the tablet client). Values of the
// wrong type are ignored as if absent. Call once at start-up, before the first login.
std::shared_ptr<KSNetworkConfig> KSApplyConfiguration(const ns::Bundle& bundle, int clientRes = 1);

// The same with a configuration dictionary in hand (the "Configure" dictionary itself);
// a relative CA file is taken relative to `bundle`.
std::shared_ptr<KSNetworkConfig> KSApplyConfigureDictionary(const ns::Dictionary& configure, const ns::Bundle& bundle,
                                                            int clientRes = 1);
