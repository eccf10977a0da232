/*
 * Runs a real Prosody XMPP server as a child process on a loopback port for the lifetime of one
 * object. The constructor goes through fixed steps: certificates, port, configuration, account,
 * server start, and waiting until the port accepts. Each step relies on the ones before it, since
 * the configuration names the certificates and the port, and both prosodyctl and the server read
 * that configuration. A step that fails stores its reason through `fail` and ends the sequence
 * instead of throwing. `child_` holds the server's pid while it has not been reaped, and the
 * destructor stops it.
 */
#include "tests/support/imserver/ProsodyServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/imserver/LoopbackListener.h"

namespace kvtest {

namespace {

// The pause between two checks in the polling loops. The next two limit how long the server may
// take to end after SIGTERM and how long prosodyctl may run.
constexpr std::chrono::milliseconds kPollStep{50};
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::seconds kToolTimeout{20};

// The absolute path of an executable named `name` on PATH (or in /usr/bin), or "".
std::string findExecutable(const std::string& name)
{
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream stream(path);
        for (std::string dir; std::getline(stream, dir, ':');)
            if (!dir.empty())
                dirs.push_back(dir);
    }
    // Added last, so a match on PATH wins.
    dirs.push_back("/usr/bin");
    for (const auto& dir : dirs) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Probes with a real connection that is closed at once; success means that something is listening
// on the port.
bool portAccepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Starts `argv` as a child process (no shell) with stdin from /dev/null and stdout and stderr
// appended to `output`. Returns the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& output)
{
    // The argument array and the path string are built before the fork, because allocating in the
    // child could block on a heap lock that another thread held at that moment. The pointers
    // borrow from `argv`, which outlives the call.
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string outputPath = output.string();
    // The parent returns here with the pid or -1. A child whose execv fails ends with status 127,
    // as in a shell, and uses _exit so that the parent's exit handlers and copied stdio buffers
    // are not run or flushed twice.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test program
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Waits up to `timeout` for `pid` to exit; its exit status, or -1 when it did not exit in time
// (the child is then killed and reaped).
int waitFor(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A child ended by a signal is reported the way shells do it: SIGKILL, number 9, gives
        // 137.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // There is no such child to wait for, so polling on would be pointless.
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

// Writes a path as a quoted Lua string, with a backslash before each quote and backslash so that
// neither can end or alter the literal.
std::string lua(const std::filesystem::path& path)
{
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Keeps the last 600 bytes, where the cause of a failure usually stands. A file that cannot be
// opened gives an empty string.
std::string tail(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.size() > 600)
        text = "..." + text.substr(text.size() - 600);
    return text;
}

}  // namespace

ProsodyServer::ProsodyServer() : ProsodyServer(Options{}) {}

ProsodyServer::ProsodyServer(Options options) : options_(std::move(options))
{
    certificates_ = std::make_unique<TestCertificates>(options_.certificateHost);
    const std::string prosody = findExecutable("prosody");
    if (prosody.empty()) {
        fail("prosody is not installed (Debian package prosody)");
        return;
    }
    // Chosen before the configuration is written, because the number goes into it. The port is
    // released again at once so that Prosody can bind it.
    port_ = LoopbackListener::freePort();
    if (port_ == 0) {
        fail("no free loopback port");
        return;
    }
    if (!writeConfig()) {
        fail("cannot write the prosody configuration in " + dir_.path().string());
        return;
    }
    // This step and `waitForPort` have already stored their own reason when they return false.
    if (!registerAccount())
        return;
    // With -F Prosody stays in the foreground, so `child_` is the server itself and the signals
    // sent by `stop` reach it.
    child_ = spawn({prosody, "--config", configFile().string(), "-F"}, dir_ / "prosody.out");
    if (child_ < 0) {
        fail("fork failed");
        return;
    }
    if (!waitForPort())
        return;
    available_ = true;
}

ProsodyServer::~ProsodyServer()
{
    stop();
}

void ProsodyServer::fail(std::string reason)
{
    available_ = false;
    reason_ = "Prosody unavailable: " + std::move(reason);
}

// Writes the throw-away configuration: loopback only, c2s on port_, nothing else listening.
bool ProsodyServer::writeConfig()
{
    std::error_code error;
    std::filesystem::create_directories(dir_ / "data", error);
    std::filesystem::create_directories(dir_ / "certs", error);
    const auto& server = certificates_->server();
    std::ofstream out(configFile());
    // Prosody refuses to run as root unless run_as_root is set. The empty port lists switch off
    // the other listeners, so parallel servers do not compete for default ports. Clients must
    // negotiate TLS before they log in, which is why the certificate is set both globally and for
    // the virtual host. allow_registration concerns sign-up by clients and does not hinder
    // prosodyctl.
    out << "-- Throw-away configuration of a test run; only loopback, only client connections.\n"
        << "run_as_root = true\n"
        << "daemonize = false\n"
        << "pidfile = " << lua(dir_ / "prosody.pid") << "\n"
        << "data_path = " << lua(dir_ / "data") << "\n"
        << "certificates = " << lua(dir_ / "certs") << "\n"
        << "log = { debug = " << lua(logFile()) << "; error = " << lua(dir_ / "prosody.err") << " }\n"
        << "interfaces = { \"127.0.0.1\" }\n"
        << "local_interfaces = { \"127.0.0.1\" }\n"
        << "c2s_interfaces = { \"127.0.0.1\" }\n"
        << "c2s_ports = { " << port_ << " }\n"
        << "c2s_direct_tls_ports = { }\n"
        << "legacy_ssl_ports = { }\n"
        << "s2s_ports = { }\n"
        << "s2s_direct_tls_ports = { }\n"
        << "http_ports = { }\n"
        << "https_ports = { }\n"
        << "component_ports = { }\n"
        << "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; \"legacyauth\" }\n"
        << "modules_disabled = { \"s2s\"; \"s2s_auth_certs\"; \"offline\" }\n"
        << "allow_registration = false\n"
        << "c2s_require_encryption = true\n"
        << "s2s_require_encryption = false\n"
        << "authentication = \"internal_plain\"\n"
        << "storage = \"internal\"\n"
        << "ssl = { certificate = " << lua(server.certificate) << "; key = " << lua(server.key) << " }\n"
        << "VirtualHost \"" << options_.virtualHost << "\"\n"
        << "    ssl = { certificate = " << lua(server.certificate) << "; key = " << lua(server.key) << " }\n";
    // Closing first flushes the buffered text, so a write error at that point also shows in the
    // result.
    out.close();
    return static_cast<bool>(out);
}

// Creates the test account with prosodyctl and the same configuration.
bool ProsodyServer::registerAccount()
{
    const std::string prosodyctl = findExecutable("prosodyctl");
    if (prosodyctl.empty()) {
        fail("prosodyctl is not installed");
        return false;
    }
    // The arguments reach prosodyctl without a shell, so user name and password need no quoting.
    const pid_t pid = spawn({prosodyctl, "--config", configFile().string(), "register", options_.user,
                             options_.virtualHost, options_.password},
                            dir_ / "prosodyctl.out");
    if (pid < 0) {
        fail("fork failed");
        return false;
    }
    // Non-zero covers the tool's own errors, 127 when it could not be executed, 128 plus the
    // signal number, and -1 for a time-out.
    const int status = waitFor(pid, kToolTimeout);
    if (status != 0) {
        fail("prosodyctl register exited with " + std::to_string(status) + ": " + tail(dir_ / "prosodyctl.out"));
        return false;
    }
    return true;
}

bool ProsodyServer::waitForPort()
{
    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    for (;;) {
        if (portAccepts(port_))
            return true;
        // Noticing an early exit here reports the server's output at once instead of waiting for
        // the start time-out.
        if (!running()) {
            fail("prosody exited at start: " + tail(dir_ / "prosody.out") + tail(dir_ / "prosody.err"));
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The server is stopped before its error log is read, so the message includes what it
            // wrote while shutting down.
            stop();
            fail("port " + std::to_string(port_) + " did not accept within the start time-out: "
                 + tail(dir_ / "prosody.err"));
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

// Asks without blocking, and reaps the child if it has ended. Clearing `child_` then matters
// because the system may reuse the pid, and `stop` must not signal a stranger.
bool ProsodyServer::running()
{
    if (child_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return false;
    }
    return true;
}

void ProsodyServer::stop()
{
    // Makes repeated calls harmless, and keeps -1 from reaching kill, where it would address every
    // process the user may signal.
    if (child_ <= 0)
        return;
    ::kill(child_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    // waitpid returns 0 while the child still runs; the pid or an error ends the loop.
    while (::waitpid(child_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    child_ = -1;
}

}  // namespace kvtest
