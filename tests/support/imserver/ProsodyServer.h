#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

namespace kvtest {

// A standard XMPP server (Debian's prosody) for the engine's tests, run as a child process on a
// free loopback port with a throw-away configuration in a TempDir:
//   interfaces 127.0.0.1 only, c2s on the chosen port, s2s and http unbound, no components,
//   daemonize false, data, pid file and logs in the TempDir, one VirtualHost named
//   Options::virtualHost with a certificate for Options::certificateHost from a fresh test CA,
//   c2s_require_encryption true, authentication internal_plain, and one account
//   (Options::user / Options::password) registered with prosodyctl and that same configuration.
// Prosody is never started with any other configuration.
//
// The constructor does everything and waits (bounded by Options::startTimeout) until the port
// accepts TCP connections. When prosody is missing or does not come up, available() is false and
// unavailableReason() says why (tests GTEST_SKIP with it). The destructor stops the child
// (SIGTERM, then SIGKILL after 5 s) and reaps it. Not thread-safe; use from the test's thread.
class ProsodyServer {
public:
    struct Options {
        std::string virtualHost = "es";              // the engine's server name
        std::string certificateHost = "es";         // name in the server certificate: the domain
        std::string user = "alice";
        std::string password = "secret";
        std::chrono::milliseconds startTimeout{20000};
    };

    ProsodyServer();  // default Options
    explicit ProsodyServer(Options options);
    ~ProsodyServer();  // stop()
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    bool available() const { return available_; }
    const std::string& unavailableReason() const { return reason_; }

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }
    const Options& options() const { return options_; }
    // The test CA (caFile()) that signed the server's certificate, and the other CA.
    const TestCertificates& certificates() const { return *certificates_; }
    std::filesystem::path configFile() const { return dir_ / "prosody.cfg.lua"; }
    std::filesystem::path logFile() const { return dir_ / "prosody.log"; }
    // Whether the child is still running.
    bool running();
    // Stops the child (SIGTERM, then SIGKILL after 5 s) and reaps it. Idempotent.
    void stop();

private:
    bool writeConfig();
    bool registerAccount();
    bool waitForPort();
    void fail(std::string reason);

    Options options_;
    TempDir dir_;
    std::unique_ptr<TestCertificates> certificates_;
    std::uint16_t port_ = 0;
    pid_t child_ = -1;
    bool available_ = false;
    std::string reason_;
};

}  // namespace kvtest
