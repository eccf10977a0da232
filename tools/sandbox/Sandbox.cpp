#include "tools/sandbox/Sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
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
#include "tests/support/groupserver/GroupServerModel.h"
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

// The ports of the last start ("name=port" lines); empty when there are none.
std::map<std::string, int> readPorts(const std::filesystem::path& file)
{
    std::map<std::string, int> ports;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        try {
            const int port = std::stoi(line.substr(equals + 1));
            if (port > 0 && port < 65536) ports[line.substr(0, equals)] = port;
        } catch (const std::exception&) {
        }
    }
    return ports;
}

// Whether something listens on 127.0.0.1:`port` already: a bind without address sharing fails.
bool portTaken(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

// Refuses a fixed port another program listens on, naming it and that program.
void requireFree(int port, const std::string& peer)
{
    if (!portTaken(port)) return;
    const std::string holder = sandboxPortHolder(port);
    throw std::runtime_error("the " + peer + "'s port 127.0.0.1:" + std::to_string(port) + " is taken" +
                             (holder.empty() ? std::string(" by another program") : " by " + holder) +
                             " (is another sandbox running? stop it, or start this one with --free-ports)");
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

std::string sandboxPortHolder(int port)
{
    // The socket's inode from the kernel's table of TCP sockets, listening (state 0A) on
    // 127.0.0.1 or on every address at that port.
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string inode;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);   // the header
    while (inode.empty() && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        if (state != "0A" || local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) continue;
        const std::string address = local.substr(0, local.size() - 5);
        if (address == "0100007F" || address == "00000000") inode = node;
    }
    if (inode.empty()) return {};
    const std::string target = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() != target) continue;
            std::string name;
            std::getline(std::ifstream(process.path() / "comm"), name);
            return "pid " + pid + (name.empty() ? std::string() : " (" + name + ")");
        }
    }
    return {};
}

struct Sandbox::Peers {
    std::unique_ptr<kvtest::MgtFileServer> managementFiles;
    std::unique_ptr<kvtest::ManagementSite> managementSite;
    std::string managementPath = "/mgt/";
    std::unique_ptr<kvtest::FileServer> files;
    std::unique_ptr<kvtest::GroupServer> groupTcp;
    std::unique_ptr<kvtest::GroupHttpServer> groupHttp;
    // The groups the group server serves: those made through the IM service.
    std::shared_ptr<kvtest::GroupServerModel> groupModel = std::make_shared<kvtest::GroupServerModel>();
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
    // The group server first (its model reaches into the company's IM service), then the
    // company: it holds scripts that reach into the peers.
    if (peers_->groupTcp) peers_->groupTcp->stop();
    // The file server reports finished uploads to the group model, whose hooks reach the group
    // server: both links go before the peers do.
    if (peers_->files) peers_->files->setUploadComplete({});
    peers_->groupModel->setHooks({});
    peers_->company.reset();
    if (peers_->imTcp) peers_->imTcp->stop();
    if (peers_->imHttp) peers_->imHttp->stop();
}

void Sandbox::start()
{
    SandboxFixedPorts fixed;
    if (!options_.freePorts) {
        fixed = sandboxFixedPorts(options_.plist);
        requireFree(fixed.control, "control server");
        requireFree(fixed.managementSite, "management site");
    }
    // Each peer's port of the last start, taken again while it is free.
    std::map<std::string, int> kept = readPorts(portsFile());
    const auto keptPort = [&](const char* name) { return kept[name]; };

    // The peers keep a bounded record of what they received: the sandbox runs for hours.
    kvtest::peerRecordLimit() = kRecordLimit;

    std::vector<std::string> hosts{kLoopback, "localhost", kDomain, "gs"};
    if (const std::string host = hostName(); !host.empty() && host != "localhost") hosts.push_back(host);
    authority_ = std::make_unique<kvtest::LocalAuthority>(
        kvtest::ensureLocalAuthority(options_.dataRoot / "sandbox", "Kovalt Sandbox CA", hosts));
    const kvtest::CertificateFiles& certificate = authority_->server;

    auto peers = std::make_unique<Peers>();
    peers->managementFiles = std::make_unique<kvtest::MgtFileServer>(keptPort("mgt_files"));
    kvtest::ManagementSite::Options site;
    site.tls = true;
    site.certificate = certificate.certificate;
    site.key = certificate.key;
    site.port = fixed.managementSite;
    site.preferredPort = keptPort("mgt");
    site.answerDelaySeconds = std::chrono::duration<double>(options_.delay).count();
    peers->managementSite = std::make_unique<kvtest::ManagementSite>(site);
    if (!fixed.managementPath.empty()) peers->managementPath = fixed.managementPath;

    kvtest::FileServer::Options files;
    files.https = true;
    files.certificate = certificate.certificate;
    files.key = certificate.key;
    files.preferredTcpPort = static_cast<std::uint16_t>(keptPort("file_tcp"));
    files.preferredHttpPort = keptPort("file_https");
    peers->files = std::make_unique<kvtest::FileServer>(files);

    kvtest::GroupServer::Options group;
    group.certificate = certificate;
    group.preferredPort = static_cast<std::uint16_t>(keptPort("group_tcp"));
    peers->groupTcp = std::make_unique<kvtest::GroupServer>(group);
    peers->groupTcp->setScript(peers->groupModel->script());
    peers->groupTcp->start();
    kvtest::GroupHttpServer::Options groupHttp;
    groupHttp.tls = true;
    groupHttp.certificate = certificate;
    groupHttp.preferredPort = keptPort("group_https");
    peers->groupHttp = std::make_unique<kvtest::GroupHttpServer>(groupHttp);

    kvtest::ImServer::Options im;
    im.certificate = certificate;
    im.certificateHost = kDomain;
    im.serverName = kDomain;
    im.answerDelay = options_.delay;
    im.preferredPort = static_cast<std::uint16_t>(keptPort("im_tcp"));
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
    imHttp.preferredPort = static_cast<std::uint16_t>(keptPort("im_https"));
    // Every client signed in over the long poll has a session of its own; one whose client
    // stopped polling without signing out ends once it has been quiet for longer than the
    // client's idle and wait times together.
    imHttp.manySessions = true;
    imHttp.sessionExpiry = std::chrono::seconds(imHttp.idle + imHttp.wait);
    peers->imHttp = std::make_unique<kvtest::ImHttpServer>(imHttp);
    peers->imHttp->start();

    kvtest::ControlServer::Options control;
    control.tls = true;
    control.certificate = certificate.certificate;
    control.key = certificate.key;
    control.port = fixed.control;
    control.preferredPort = keptPort("control");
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
    // The group list names the group server: host, TCP port, HTTP port and HTTPS port (the
    // sandbox's group server speaks HTTPS only, so that port stands for both).
    const std::string groupHttps = std::to_string(addressParts(peers_->groupHttp->url()).port);
    demo.groupServerAddress =
        std::string(kLoopback) + ":" + std::to_string(peers_->groupTcp->port()) + ":" + groupHttps + ":" + groupHttps;
    peers_->company = std::make_unique<kvdemo::DemoSandbox>(options_.users > 0 ? options_.users : kDemoUsers, demo);
    peers_->company->attach({peers_->imTcp.get(), peers_->imHttp.get(), peers_->files.get(),
                             peers_->managementSite.get(), peers_->managementPath});
    // A group made through the IM service is served by the group server from then on.
    std::weak_ptr<kvtest::GroupServerModel> model = peers_->groupModel;
    const kvdemo::DemoCompany& company = peers_->company->company();
    peers_->company->im().setGroupCreated([model, &company](const kvdemo::DemoGroup& made) {
        const auto served = model.lock();
        if (!served) return;
        kvtest::GroupServerModel::Group group;
        group.name = made.name;
        group.title = made.title;
        group.ownerJID = made.ownerJid;
        for (const std::string& jid : made.memberJids) {
            const kvdemo::DemoUser* user = company.byJid(jid);
            group.members[jid] = jid == made.ownerJid ? "owner" : "member";
            if (user != nullptr) group.memberNames[jid] = user->name;
            if (jid == made.ownerJid && user != nullptr) group.ownerName = user->name;
        }
        served->addGroup(made.id, std::move(group));
    });
    // The group server knows each connection's user by the token the IM service gave it, routes
    // group messages between the members' connections, and has the IM service tell an invitee
    // of its invitation and list the group for it once it joined.
    kvdemo::DemoImService* service = &peers_->company->im();
    kvtest::GroupServer* groupServer = peers_->groupTcp.get();
    kvtest::GroupServerModel::Hooks hooks;
    hooks.tokenOf = [service](const std::string& jid) { return service->groupToken(jid); };
    hooks.push = [groupServer](int connection, const std::string& text) { return groupServer->pushTo(connection, text); };
    hooks.invited = [service](const std::string& gid, const std::string& inviter, const std::string& invitee) {
        service->inviteToGroup(gid, inviter, invitee);
    };
    hooks.joined = [service](const std::string& gid, const std::string& jid) { service->joinGroup(gid, jid); };
    // A picture of a group message travels through the file server; once its upload is whole
    // the group server offers it to the other members.
    hooks.files = peers_->files.get();
    peers_->files->setUploadComplete([model](const std::string& fid) {
        if (const auto served = model.lock()) served->fileUploaded(fid);
    });
    peers_->groupModel->setHooks(std::move(hooks));
    keepPorts();
}

void Sandbox::keepPorts() const
{
    // The peers' addresses end in their ports ("127.0.0.1:PORT", "https://127.0.0.1:PORT/path").
    std::vector<std::pair<std::string, int>> ports;
    for (const Endpoint& endpoint : endpoints()) {
        if (endpoint.name == "ca" || endpoint.name == "login" || endpoint.name == "password" || endpoint.name == "users")
            continue;
        const auto colon = endpoint.address.rfind(':');
        if (colon == std::string::npos) continue;
        int port = 0;
        for (std::size_t i = colon + 1; i < endpoint.address.size() && std::isdigit(static_cast<unsigned char>(endpoint.address[i])); ++i)
            port = port * 10 + (endpoint.address[i] - '0');
        if (port > 0 && port < 65536) ports.emplace_back(endpoint.name, port);
    }
    const std::filesystem::path file = portsFile();
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        for (const auto& [name, port] : ports) out << name << "=" << port << "\n";
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::error_code ec;
    std::filesystem::rename(partial, file, ec);
    if (ec) throw std::runtime_error("cannot write " + file.string() + ": " + ec.message());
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
