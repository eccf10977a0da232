#include "tools/sandbox/Sandbox.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "tests/support/PeerRecords.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/groupserver/GroupHttpServer.h"
#include "tests/support/groupserver/GroupServer.h"
#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"
#include "tests/support/mgtsite/MgtFileServer.h"
#include "tests/support/demo/DemoSandbox.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr std::size_t kRecordLimit = 2000;

// The port and path of "scheme://host:port/path"; port 0 when the address names none.
struct AddressParts {
    int port = 0;
    std::string path;
};

AddressParts addressParts(const std::string& address)
{
    AddressParts parts;
    const auto scheme = address.find("://");
    if (scheme == std::string::npos) return parts;
    const auto hostStart = scheme + 3;
    const auto pathStart = address.find('/', hostStart);
    const std::string authority = address.substr(hostStart, pathStart == std::string::npos ? std::string::npos
                                                                                           : pathStart - hostStart);
    parts.path = pathStart == std::string::npos ? "/" : address.substr(pathStart);
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) return parts;
    try {
        std::size_t used = 0;
        const int port = std::stoi(authority.substr(colon + 1), &used);
        if (used == authority.size() - colon - 1 && port > 0 && port < 65536) parts.port = port;
    } catch (const std::exception&) {
    }
    return parts;
}

const ns::Value* entry(const ns::Value* dictionary, std::string_view key)
{
    return dictionary != nullptr && dictionary->isDictionary() ? dictionary->dictionary().find(key) : nullptr;
}

// The first string of a dictionary of named entries or of an array.
std::string firstString(const ns::Value* value)
{
    if (value == nullptr) return {};
    if (value->isString()) return value->string();
    if (value->isDictionary()) {
        for (const ns::DictionaryEntry& item : value->dictionary()) {
            if (item.value.isString() && !item.value.string().empty()) return item.value.string();
        }
    }
    if (value->isArray()) {
        for (const ns::Value& item : value->array()) {
            if (item.isString() && !item.string().empty()) return item.string();
        }
    }
    return {};
}

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

SandboxFixedPorts sandboxFixedPorts(const std::filesystem::path& plist)
{
    ns::Value root;
    if (ns::PropertyList::readFromFile(plist, root) != ns::PropertyList::Status::Ok) {
        throw std::runtime_error("cannot read " + plist.string());
    }
    const ns::Value* configure = entry(&root, "Configure");
    SandboxFixedPorts ports;
    ports.control = addressParts(firstString(entry(configure, "Controls"))).port;
    if (ports.control == 0) throw std::runtime_error(plist.string() + ": no control-server address with a port");
    const AddressParts site = addressParts(firstString(entry(configure, "MGTReleaseSite")));
    if (site.port == 0) throw std::runtime_error(plist.string() + ": no management site address with a port");
    ports.managementSite = site.port;
    ports.managementPath = site.path;
    return ports;
}

struct Sandbox::Peers {
    std::unique_ptr<kvtest::MgtFileServer> managementFiles;
    std::unique_ptr<kvtest::ManagementSite> managementSite;
    std::string managementPath = "/mgt/";
    std::unique_ptr<kvtest::FileServer> files;
    std::unique_ptr<kvtest::GroupServer> groupTcp;
    std::unique_ptr<kvtest::GroupHttpServer> groupHttp;
    std::unique_ptr<kvtest::ImServer> imTcp;
    std::unique_ptr<kvtest::ImHttpServer> imHttp;
    std::unique_ptr<kvtest::ControlServer> control;
    // The demo company and its IM service (tests/support/demo) on these peers.
    std::unique_ptr<kvdemo::DemoSandbox> company;
};

Sandbox::Sandbox(Options options) : options_(std::move(options)) {}

Sandbox::~Sandbox()
{
    if (!peers_) return;
    // The company first: it holds scripts that reach into the peers.
    peers_->company.reset();
    if (peers_->imTcp) peers_->imTcp->stop();
    if (peers_->imHttp) peers_->imHttp->stop();
    if (peers_->groupTcp) peers_->groupTcp->stop();
}

void Sandbox::start()
{
    SandboxFixedPorts fixed;
    if (!options_.freePorts) fixed = sandboxFixedPorts(options_.plist);

    // The peers keep a bounded record of what they received: the sandbox runs for hours.
    kvtest::peerRecordLimit() = kRecordLimit;

    std::vector<std::string> hosts{kLoopback, "localhost", kDomain, "gs"};
    if (const std::string host = hostName(); !host.empty() && host != "localhost") hosts.push_back(host);
    authority_ = std::make_unique<kvtest::LocalAuthority>(
        kvtest::ensureLocalAuthority(options_.dataRoot / "sandbox", "Kovalt Sandbox CA", hosts));
    const kvtest::CertificateFiles& certificate = authority_->server;

    auto peers = std::make_unique<Peers>();
    peers->managementFiles = std::make_unique<kvtest::MgtFileServer>();
    kvtest::ManagementSite::Options site;
    site.tls = true;
    site.certificate = certificate.certificate;
    site.key = certificate.key;
    site.port = fixed.managementSite;
    site.answerDelaySeconds = std::chrono::duration<double>(options_.delay).count();
    peers->managementSite = std::make_unique<kvtest::ManagementSite>(site);
    if (!fixed.managementPath.empty()) peers->managementPath = fixed.managementPath;

    kvtest::FileServer::Options files;
    files.https = true;
    files.certificate = certificate.certificate;
    files.key = certificate.key;
    peers->files = std::make_unique<kvtest::FileServer>(files);

    kvtest::GroupServer::Options group;
    group.certificate = certificate;
    peers->groupTcp = std::make_unique<kvtest::GroupServer>(group);
    peers->groupTcp->start();
    kvtest::GroupHttpServer::Options groupHttp;
    groupHttp.tls = true;
    groupHttp.certificate = certificate;
    peers->groupHttp = std::make_unique<kvtest::GroupHttpServer>(groupHttp);

    kvtest::ImServer::Options im;
    im.certificate = certificate;
    im.certificateHost = kDomain;
    im.serverName = kDomain;
    im.answerDelay = options_.delay;
    // Messages go where the company's service routes them, never back to their sender; a
    // request nobody answers is refused, as the service's own server does.
    im.messageEcho = kvtest::ImServer::MessageEcho::None;
    im.refuseUnknownRequests = true;
    peers->imTcp = std::make_unique<kvtest::ImServer>(im);
    peers->imTcp->start();
    kvtest::ImHttpServer::Options imHttp;
    imHttp.tls = true;
    imHttp.certificate = certificate;
    imHttp.answerDelay = options_.delay;
    peers->imHttp = std::make_unique<kvtest::ImHttpServer>(imHttp);
    peers->imHttp->start();

    kvtest::ControlServer::Options control;
    control.tls = true;
    control.certificate = certificate.certificate;
    control.key = certificate.key;
    control.port = fixed.control;
    peers->control = std::make_unique<kvtest::ControlServer>(control);
    peers_ = std::move(peers);

    kvtest::ControlReply location{200, controlLocationXml(), 0};
    location.delaySeconds = std::chrono::duration<double>(options_.delay).count();
    peers_->control->setDefaultLocationReply(location);
    peers_->control->setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));

    // ---- The company the peers serve: the seeded demo company (users, partners, rooms,
    // offline messages, the assistant) and its IM service on the IM, file and management
    // peers. The answer delay is the peers' own. ----
    kvdemo::DemoServiceOptions demo;
    demo.serverName = kDomain;
    demo.quiet = options_.quiet;
    peers_->company = std::make_unique<kvdemo::DemoSandbox>(options_.users > 0 ? options_.users : kDemoUsers, demo);
    peers_->company->attach({peers_->imTcp.get(), peers_->imHttp.get(), peers_->files.get(),
                             peers_->managementSite.get(), peers_->managementPath});
}

int Sandbox::dropImSessions() { return peers_ && peers_->company ? peers_->company->im().dropSessions() : 0; }

std::string Sandbox::summary() const { return peers_ && peers_->company ? peers_->company->summary() : std::string(); }

std::string Sandbox::controlLocationXml() const
{
    const std::string tcp = std::to_string(peers_->imTcp->port());
    const std::string https = std::to_string(peers_->imHttp->port());
    return kvtest::ControlReply::servers(0, {{"tcp", kLoopback, tcp}, {"http", kLoopback, https}, {"https", kLoopback, https}},
                                         peers_->managementSite->url(peers_->managementPath))
        .body;
}

std::vector<Sandbox::Endpoint> Sandbox::endpoints() const
{
    const auto tcp = [](int port) { return std::string(kLoopback) + ":" + std::to_string(port); };
    std::vector<Endpoint> out{
        {"control", peers_->control->url()},
        {"mgt", peers_->managementSite->url(peers_->managementPath)},
        {"mgt_files", peers_->managementFiles->url()},
        {"im_tcp", tcp(peers_->imTcp->port())},
        {"im_https", "https://" + tcp(peers_->imHttp->port())},
        {"file_tcp", tcp(peers_->files->tcpPort())},
        {"file_https", peers_->files->httpUrl()},
        {"group_tcp", tcp(peers_->groupTcp->port())},
        {"group_https", peers_->groupHttp->url()},
        {"ca", caFile().string()},
    };
    const kvdemo::DemoUser& login = peers_->company->company().demoUser();
    out.push_back({"login", login.login});
    out.push_back({"password", login.password});
    out.push_back({"users", std::to_string(peers_->company->company().users.size())});
    return out;
}

void Sandbox::writeReadyFile(const std::filesystem::path& file) const
{
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "pid=" << ::getpid() << "\n";
        for (const Endpoint& endpoint : endpoints()) out << endpoint.name << "=" << endpoint.address << "\n";
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::error_code ec;
    std::filesystem::rename(partial, file, ec);
    if (ec) throw std::runtime_error("cannot write " + file.string() + ": " + ec.message());
}

std::filesystem::path Sandbox::caFile() const
{
    return authority_ ? authority_->caFile : std::filesystem::path();
}

kvtest::ControlServer& Sandbox::control() { return *peers_->control; }
kvtest::ManagementSite& Sandbox::managementSite() { return *peers_->managementSite; }
kvtest::MgtFileServer& Sandbox::managementFiles() { return *peers_->managementFiles; }
kvtest::ImServer& Sandbox::imTcp() { return *peers_->imTcp; }
kvtest::ImHttpServer& Sandbox::imHttp() { return *peers_->imHttp; }
kvtest::FileServer& Sandbox::files() { return *peers_->files; }
kvtest::GroupServer& Sandbox::groupTcp() { return *peers_->groupTcp; }
kvtest::GroupHttpServer& Sandbox::groupHttp() { return *peers_->groupHttp; }
