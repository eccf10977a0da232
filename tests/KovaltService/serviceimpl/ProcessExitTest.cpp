// A process that exits right after its login through the facade, while the data store's login
// download still runs on worker threads, exits cleanly: no sanitizer report (the shared database
// object used to be destroyed by the exit handlers under a step still using it) and no hang (the
// exit waits a bounded time for the work under way). Each run is a whole login of a sanitized
// process, so the helper runs a few times, side by side; the exit raced the login's tail and the
// store's download in nearly every run before.
//
// A process whose network thread made a TLS handshake exits cleanly too: the thread releases its
// OpenSSL state (per-thread random generators) before the exit goes on to OpenSSL's clean-up;
// released after it, the state was reported as leaked (exit status 1, the buffered output lost).
// That helper run is short, so it runs many times side by side, under the slower unwinding of
// every allocation that widened the window.
//
// A process that exits while its engine, logged in over TCP, is still sending texts (the engine
// open, its threads running) exits cleanly as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

constexpr int kRuns = 4;
constexpr int kAtOnce = 4;
constexpr int kTlsRuns = 20;
constexpr int kTlsAtOnce = 5;
constexpr const char* kTlsSanitizerOptions = "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0";
// A helper whose login did not complete (a loaded machine can time it out) never reached the
// exit this test watches: the run is made again, up to kMaxStarts helpers in all.
constexpr int kNoLogin = 2;
constexpr const char* kNoLoginOutcome = "no login";
constexpr int kMaxStarts = 3 * kRuns;
// Far more than a login and an exit take, even sanitized on a busy machine.
constexpr auto kRunLimit = std::chrono::seconds(180);

struct Child {
    pid_t pid = -1;
    kvtest::TempDir root;
    std::string output;  // the child's standard output and error, files in its root
    std::string errors;
    std::chrono::steady_clock::time_point started;
};

// Starts the helper with the login's data root in the child's folder, or with the `mode` option
// (--tls, --engine-send) and `sanitizerOptions` added to the environment.
bool spawn(Child& child, const char* mode = nullptr, const char* sanitizerOptions = nullptr)
{
    child.output = (child.root / "stdout.txt").string();
    child.errors = (child.root / "stderr.txt").string();
    const std::string dataRoot = (child.root / "data").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (sanitizerOptions == nullptr || std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=") environment.push_back(*e);
    }
    if (sanitizerOptions != nullptr) environment.push_back(const_cast<char*>(sanitizerOptions));
    environment.push_back(nullptr);
    char* args[] = {const_cast<char*>(KV_EXIT_HELPER), const_cast<char*>(mode != nullptr ? mode : dataRoot.c_str()), nullptr};
    const int rc = posix_spawn(&child.pid, KV_EXIT_HELPER, &actions, nullptr, args, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    child.started = std::chrono::steady_clock::now();
    return rc == 0;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits for the child within kRunLimit (killing it after); "" when it exited 0 without a report.
std::string outcome(Child& child)
{
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (std::chrono::steady_clock::now() - child.started > kRunLimit) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            return "hung at exit";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string errors = contents(child.errors);
    if (errors.find("Sanitizer") != std::string::npos) return errors;
    if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + "\n" + errors;
    if (WEXITSTATUS(status) == kNoLogin) return kNoLoginOutcome;
    if (WEXITSTATUS(status) != 0) return "exit code " + std::to_string(WEXITSTATUS(status)) + "\n" + errors;
    if (contents(child.output) != "exiting\n") return "standard output lost: \"" + contents(child.output) + "\"";
    return "";
}

// Runs kRuns helpers in `mode` (nullptr: the facade's login), kAtOnce side by side, each logging
// in and exiting; every exit must be clean. A helper that did not log in is made again.
void expectCleanExitsAfterLogin(const char* mode)
{
    int watched = 0;
    int started = 0;
    while (watched < kRuns && started < kMaxStarts) {
        std::vector<Child> children(static_cast<std::size_t>(std::min(kAtOnce, kRuns - watched)));
        for (Child& c : children) ASSERT_TRUE(spawn(c, mode));
        for (Child& c : children) {
            ++started;
            const std::string failure = outcome(c);
            if (failure == kNoLoginOutcome) continue;
            ASSERT_EQ(failure, "") << "helper " << started;
            ++watched;
        }
    }
    EXPECT_EQ(watched, kRuns) << "only " << watched << " of " << started << " helpers logged in";
}

}  // namespace

TEST(ProcessExit, ExitDuringTheLoginDownloadIsClean)
{
    expectCleanExitsAfterLogin(nullptr);
}

TEST(ProcessExit, ExitAfterATlsHandshakeOnTheNetworkThreadIsClean)
{
    int started = 0;
    while (started < kTlsRuns) {
        std::vector<Child> children(static_cast<std::size_t>(std::min(kTlsAtOnce, kTlsRuns - started)));
        for (Child& c : children) ASSERT_TRUE(spawn(c, "--tls", kTlsSanitizerOptions));
        for (Child& c : children) {
            ++started;
            EXPECT_EQ(outcome(c), "") << "helper " << started;
        }
    }
}

TEST(ProcessExit, ExitWhileTheEngineSendsIsClean)
{
    expectCleanExitsAfterLogin("--engine-send");
}
