#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace kvtest {

// The kovalt-sandbox program run as a child process for one test: started with --free-ports
// (unless told otherwise) and --ready on a data root of its own (a TempDir unless one is given), waited for until its
// ready file appears, and stopped by its pid (SIGTERM, then SIGKILL when it does not end in
// time). Its output goes to a log file that describe() shows when something fails.
class SandboxProcess {
public:
    struct Options {
        std::vector<std::string> arguments;          // more options ("--delay", "300", ...)
        std::optional<std::filesystem::path> dataRoot;  // kept across restarts when given
        std::chrono::milliseconds startLimit{60000};
        bool freePorts = true;   // false: the fixed ports of the bundle's Kovalt.plist
    };

    SandboxProcess();
    explicit SandboxProcess(Options options);
    ~SandboxProcess();   // stop()
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Starts the program and waits for its ready file. False when it did not come up in time
    // or ended first (describe() says why); the process is stopped then.
    bool start();
    // SIGTERM by pid and wait (5 s), then SIGKILL; the exit status as waitpid gave it, or
    // nothing when no process was running.
    std::optional<int> stop();
    // Sends `signal` to the process (SIGKILL for a crash, SIGSTOP for a hang).
    void signal(int signal) const;
    bool running() const { return pid_ > 0; }
    // How the last run ended (waitpid's status); nothing while running or before the first.
    std::optional<int> exitStatus() const { return lastStatus_; }
    pid_t pid() const { return pid_; }

    // A value of the ready file ("control", "im_tcp", "ca", "login", ...); "" when absent.
    std::string value(const std::string& name) const;
    // The port at the end of a value ("127.0.0.1:5222", "https://127.0.0.1:443/mgt/"); 0 when none.
    int port(const std::string& name) const;
    const std::map<std::string, std::string>& values() const { return values_; }
    std::filesystem::path caFile() const { return value("ca"); }
    const std::filesystem::path& dataRoot() const { return dataRoot_; }

    // The program's output so far and how it ended, for failure messages.
    std::string describe() const;

    // The program's path (set by the build).
    static std::filesystem::path program();

private:
    Options options_;
    TempDir dir_;
    std::filesystem::path dataRoot_;
    std::filesystem::path readyFile_;
    std::filesystem::path logFile_;
    pid_t pid_ = -1;
    std::optional<int> lastStatus_;
    std::map<std::string, std::string> values_;
};

}  // namespace kvtest
