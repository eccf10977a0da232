#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {
class ControlServer;
class FileServer;
class GroupHttpServer;
class GroupServer;
class ImHttpServer;
class ImServer;
class ManagementSite;
class MgtFileServer;
struct LocalAuthority;
}  // namespace kvtest

// The loopback sandbox: every peer of the service in one process, on 127.0.0.1, behind one
// certificate authority of its own:
// - the control server and the management site on the fixed ports the bundle's Kovalt.plist
//   names (its first control-server address and its release management site), or on free
//   ports with Options::freePorts;
// - the IM server over TCP with STARTTLS and over the HTTPS long poll, the file server (TCP and
//   HTTPS), the group server (TCP with TLS and the HTTPS long poll) and the management file
//   service, on free ports, announced through the control server's answers (the IM servers)
//   and the ready file (all of them).
// The CA and the server certificate (for 127.0.0.1, "localhost", the host's name and the
// service's domains) are kept in <data root>/sandbox/ and made on the first start. So are the
// ports the peers took ("ports", name=port lines): a later start on the same data root takes
// each peer's port again while it is free, so that clients that learnt the addresses before
// reach the peers again. Nothing else is written: the company lives in memory.
//
// A fixed port that another program listens on is refused at start, naming the port and, when
// it can be found, that program and its pid: the peers never share a port.
class Sandbox {
public:
    struct Options {
        std::filesystem::path dataRoot;     // the CA goes into dataRoot/sandbox/
        std::filesystem::path plist;        // Kovalt.plist, for the fixed ports
        bool freePorts = false;             // every port free (tests)
        int users = 0;                      // 0: the default company size
        bool quiet = false;                 // no users coming and going
        std::chrono::milliseconds delay{0}; // every peer answers this much later
    };
    // One line of the ready file and of the start-up listing: a name and its address.
    struct Endpoint {
        std::string name;
        std::string address;
    };

    explicit Sandbox(Options options);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Makes the certificates if needed and starts every peer. Throws std::runtime_error when a
    // peer cannot listen (a fixed port taken: the message names the port and, when it can be
    // found, the program that holds it) or the configuration is unusable.
    void start();

    const Options& options() const { return options_; }
    // Where each peer listens, and the CA file, in a fixed order.
    std::vector<Endpoint> endpoints() const;
    // Writes endpoints() as "name=address" lines (and "pid=") to `file`, atomically: a reader
    // never sees half of it.
    void writeReadyFile(const std::filesystem::path& file) const;

    // The CA file the client must trust.
    std::filesystem::path caFile() const;
    // Where the ports of the last start are kept.
    std::filesystem::path portsFile() const { return options_.dataRoot / "sandbox" / "ports"; }
    // The XMPP domain of the IM service ("es", the client's built-in domain).
    static constexpr const char* kDomain = "es";

    // The peers, for the company's IM service to attach to (valid after start()).
    kvtest::ControlServer& control();
    kvtest::ManagementSite& managementSite();
    kvtest::MgtFileServer& managementFiles();
    kvtest::ImServer& imTcp();
    kvtest::ImHttpServer& imHttp();
    kvtest::FileServer& files();
    kvtest::GroupServer& groupTcp();
    kvtest::GroupHttpServer& groupHttp();

    // The control server's answer to a location request: the IM servers' addresses and the
    // management site.
    std::string controlLocationXml() const;

    // The demo company's size unless Options::users says otherwise.
    static constexpr int kDemoUsers = 300;
    // Closes every IM session over TCP abruptly, as a broken network would (the clients log in
    // again by themselves); how many. Any thread.
    int dropImSessions();
    // The demo login and what there is to try, for a person (a few lines).
    std::string summary() const;

private:
    // Writes every peer's port to portsFile().
    void keepPorts() const;
    struct Peers;
    Options options_;
    std::unique_ptr<kvtest::LocalAuthority> authority_;
    std::unique_ptr<Peers> peers_;
};

// The fixed ports of the control server and the management site: the ports of the first
// control-server address and of the release management site of the "Configure" dictionary in
// `plist`. Throws std::runtime_error naming what is missing.
struct SandboxFixedPorts {
    int control = 0;
    int managementSite = 0;
    std::string managementPath;   // the site's base path ("/mgt/")
};
SandboxFixedPorts sandboxFixedPorts(const std::filesystem::path& plist);

// Who listens on 127.0.0.1:`port` (or on every address at that port): "pid N (name)" from the
// process table, "" when it cannot be told.
std::string sandboxPortHolder(int port);
