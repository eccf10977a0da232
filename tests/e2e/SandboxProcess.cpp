/*
 * Runs the sandbox program as a child process and follows it from spawn to exit. start() polls for
 * the ready file while watching for an early exit, then reads the file's name=value lines into the
 * map that value() and port() answer from. pid_ is positive from the spawn until stop() or a
 * failed start() puts it back to -1, so a child that ended by itself in between still counts as
 * running.
 */
#include "tests/e2e/SandboxProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kvtest {

namespace {

// waitpid without blocking; the status when the child ended.
std::optional<int> reaped(pid_t pid)
{
    int status = 0;
    // A child that still runs gives 0 and an error gives -1, and both read as not ended. The
    // status can be collected only once.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    return std::nullopt;
}

std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The child is checked before the deadline, so even a zero limit looks once.
    for (;;) {
        if (auto status = reaped(pid)) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

SandboxProcess::SandboxProcess() : SandboxProcess(Options{}) {}

SandboxProcess::SandboxProcess(Options options) : options_(std::move(options))
{
    dataRoot_ = options_.dataRoot.value_or(dir_.path() / "data");
    readyFile_ = dir_.path() / "ready";
    logFile_ = dir_.path() / "sandbox.log";
}

SandboxProcess::~SandboxProcess()
{
    stop();
}

std::filesystem::path SandboxProcess::program()
{
    return KV_SANDBOX_PROGRAM;
}

bool SandboxProcess::start()
{
    // A second start() on the same object ends the earlier child first. The old ready file must go
    // too, or the wait below would succeed before the new child is up.
    stop();
    std::error_code ec;
    std::filesystem::remove(readyFile_, ec);
    values_.clear();
    lastStatus_.reset();

    std::vector<std::string> args{program().string(), "--data-dir", dataRoot_.string(), "--ready", readyFile_.string()};
    if (options_.freePorts) args.push_back("--free-ports");
    args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
    // These pointers lead into the strings of args, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps the output of earlier runs in the log across restarts.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The test program may block signals on its threads; the sandbox must get them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above is ignored without this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return false;
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + options_.startLimit;
    while (!std::filesystem::exists(readyFile_, ec)) {
        if (auto status = reaped(pid_)) {
            // The child is already collected here, so its pid is dropped at once: the system may
            // give it to another process.
            lastStatus_ = status;
            pid_ = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(readyFile_);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first '=', so a value may hold more of them; lines without one are
        // skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return true;
}

std::optional<int> SandboxProcess::stop()
{
    // kill() with 0 or -1 would signal a whole group of processes.
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);   // a test may have stopped it
    // A stopped process acts on SIGTERM only once continued, hence the SIGCONT before this wait.
    std::optional<int> status = waitFor(pid_, std::chrono::seconds(5));
    if (!status) {
        ::kill(pid_, SIGKILL);
        status = waitFor(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
    lastStatus_ = status;
    return status;
}

void SandboxProcess::signal(int signal) const
{
    if (pid_ > 0) ::kill(pid_, signal);
}

std::string SandboxProcess::value(const std::string& name) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

int SandboxProcess::port(const std::string& name) const
{
    const std::string text = value(name);
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return 0;
    int port = 0;
    for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        port = port * 10 + (text[i] - '0');
        // Checked at each digit, so a long number cannot overflow the int.
        if (port > 65535) return 0;
    }
    return port;
}

std::string SandboxProcess::describe() const
{
    std::ostringstream out;
    out << program().string() << " (data root " << dataRoot_.string() << ")";
    if (pid_ > 0) out << " running as " << pid_;
    if (lastStatus_) {
        if (WIFEXITED(*lastStatus_)) out << " exited with " << WEXITSTATUS(*lastStatus_);
        if (WIFSIGNALED(*lastStatus_)) out << " killed by signal " << WTERMSIG(*lastStatus_);
    }
    out << "; its output:\n" << std::ifstream(logFile_).rdbuf();
    return out.str();
}

}  // namespace kvtest
