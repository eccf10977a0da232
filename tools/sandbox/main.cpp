// kovalt-sandbox: every peer of the service on 127.0.0.1, serving a company held in memory, until
// Ctrl-C or SIGTERM.
//
//   kovalt-sandbox [--data-dir DIR] [--resources DIR] [--free-ports] [--ready FILE] [--users N]
//                  [--quiet] [--delay MS]
//
//   --data-dir DIR   the data root (as the client's): the CA and certificate go into DIR/sandbox/
//   --resources DIR  the bundle whose Kovalt.plist names the fixed ports (default: the client's)
//   --free-ports     every peer on a free port, the fixed ones included (tests)
//   --ready FILE     once every peer listens, write "name=address" lines to FILE
//   --users N        a company of N users
//   --quiet          no users coming and going
//   --delay MS       every peer answers MS milliseconds late
//
// SIGUSR1 closes every IM session over TCP at once (the clients log in again by themselves).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LaunchOptions.h"
#include "tools/sandbox/Sandbox.h"

namespace {

constexpr const char* kUsage =
    "usage: kovalt-sandbox [--data-dir DIR] [--resources DIR] [--free-ports] [--ready FILE] [--users N] [--quiet]\n"
    "                      [--delay MS]\n";

// A whole decimal number in [low, high], or nothing.
std::optional<long> number(const std::string& text, long low, long high)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const long value = std::stol(text);
    if (value < low || value > high) return std::nullopt;
    return value;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "kovalt-sandbox: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const ns::LaunchOptions launch = ns::LaunchOptions::parse(argc, argv);
    if (launch.error) return usageError("option " + *launch.error + " needs a value");
    launch.apply();

    Sandbox::Options options;
    std::optional<std::string> readyFile;
    const std::vector<std::string>& args = launch.rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--free-ports") {
            options.freePorts = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--ready" && hasValue) {
            readyFile = args[++i];
        } else if (arg == "--users" && hasValue) {
            const auto users = number(args[++i], 1, 1000000);
            if (!users) return usageError("--users takes a number from 1 to 1000000");
            options.users = static_cast<int>(*users);
        } else if (arg == "--delay" && hasValue) {
            const auto delay = number(args[++i], 0, 600000);
            if (!delay) return usageError("--delay takes milliseconds from 0 to 600000");
            options.delay = std::chrono::milliseconds(*delay);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usageError("unknown option or missing value: " + arg);
        }
    }
    options.dataRoot = ns::FileManager::defaultManager().dataRoot();
    options.plist = ns::Bundle::mainBundle()->resourcePath() / "Kovalt.plist";

    // The signals that end the sandbox are taken by sigwait below, not by the peers' threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // SIGUSR1 does not stop it: it closes every IM session over TCP (the dropped-connection case).
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Sandbox sandbox(options);
        sandbox.start();
        std::printf("Kovalt sandbox on 127.0.0.1 (data root %s)\n", options.dataRoot.c_str());
        for (const Sandbox::Endpoint& endpoint : sandbox.endpoints()) {
            std::printf("  %-12s %s\n", endpoint.name.c_str(), endpoint.address.c_str());
        }
        std::fputs(sandbox.summary().c_str(), stdout);
        std::fflush(stdout);
        if (readyFile) sandbox.writeReadyFile(*readyFile);
        int signal = 0;
        while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
            std::printf("kovalt-sandbox: %d IM sessions closed\n", sandbox.dropImSessions());
            std::fflush(stdout);
        }
        std::printf("kovalt-sandbox: stopping\n");
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovalt-sandbox: %s\n", e.what());
        return 1;
    }
    return 0;
}
