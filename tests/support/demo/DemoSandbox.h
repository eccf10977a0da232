#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/demo/DemoCompany.h"
#include "tests/support/demo/DemoImService.h"

namespace kvtest {
class FileServer;
class ImHttpServer;
class ImServer;
class ManagementSite;
}  // namespace kvtest

namespace kvdemo {

// The running peers the demo company is served on (any may be null but the TCP IM server).
struct DemoPeers {
    kvtest::ImServer* tcp = nullptr;
    kvtest::ImHttpServer* http = nullptr;
    kvtest::FileServer* files = nullptr;
    kvtest::ManagementSite* mgt = nullptr;
    std::string mgtBase = "/mgt/";   // the management site's path under which the client asks
};

// The demo company and everything that serves it, made from one seed: the IM service on the IM
// and file servers, and on the management site every user's management login and the channel
// pages. What the sandbox's start-up calls; nothing is written to disk.
class DemoSandbox {
public:
    DemoSandbox(int users, DemoServiceOptions options, std::uint32_t seed = kDemoSeed);
    ~DemoSandbox();

    // Attaches the service to the peers (once). The peers must outlive this object.
    void attach(const DemoPeers& peers);

    const DemoCompany& company() const { return *company_; }
    DemoImService& im() { return *im_; }
    // A few lines for a person: the demo login and password, and what there is to try.
    std::string summary() const;

private:
    std::shared_ptr<const DemoCompany> company_;
    std::unique_ptr<DemoImService> im_;
};

// Gives the management site every user's management login, the channel list and pages, and
// everyone's avatar below `base` ("/mgt/": "/mgt/channel/GetChannelDetailRequest.json",
// "/mgt/channels/N.html", "/mgt/common/GetUserHeadPic.json": the picture for a person with a
// photo, code 301 for anyone else).
void attachManagement(const DemoCompany& company, kvtest::ManagementSite& site, const std::string& base);

}  // namespace kvdemo
