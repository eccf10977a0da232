#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace kvdemo {

// Where a client's sanitizer report is told. The test binaries make it a failure of the test
// under way (tests/support/TestMain.cpp); elsewhere (the benchmarks) it is printed.
inline std::function<void(const std::string&)>& sanitizerReportSink()
{
    static std::function<void(const std::string&)> sink = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    return sink;
}

// One headless client (kv_e2e_client) as a child process: commands go to its standard input,
// its report lines are collected from its standard output. Asked to quit, and killed by its pid
// when it does not end in time, when stopped or destroyed.
//
// Its standard error goes to an in-memory file that is read once it has ended: a client that
// printed a sanitizer report (a memory error, undefined behaviour, a leak at its exit) fails the
// test under way (see sanitizerReportSink) when it is stopped, whatever the test checked
// meanwhile. The tests wait on the client's lines, not on how it ended: a report mixed into the
// test program's own output, a leak reported at the client's exit above all, went unnoticed.
class ClientProcess {
public:
    ClientProcess(const std::string& program, const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        errors_ = ::memfd_create("kv_e2e_client stderr", MFD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (errors_ >= 0) posix_spawn_file_actions_adddup2(&actions, errors_, STDERR_FILENO);
        // A command written to a child that has ended must not end the test program with
        // SIGPIPE: the write fails, and the test says how the child ended. The child gets the
        // default action back.
        static const bool pipeSignalIgnored = (::signal(SIGPIPE, SIG_IGN), true);
        (void)pipeSignalIgnored;
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        program_ = program;
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~ClientProcess()
    {
        stop();
        if (errors_ >= 0) ::close(errors_);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // The child's process id; -1 once stopped or when it could not start.
    pid_t pid() const { return pid_; }

    void command(const std::string& line)
    {
        const std::string text = line + "\n";
        (void)::write(toChild_, text.data(), text.size());
    }

    // Waits until a report line (read before or during the wait, after the last skipRead)
    // matches; the line, or nothing after `seconds` or when the client ended.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& match, double seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (std::size_t i = from_; i < lines_.size(); ++i) {
                if (match(lines_[i])) return lines_[i];
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            // With work to do meanwhile, the pipe is read in short slices between runs of it.
            const int slice = whileWaiting_ ? std::min<int>(static_cast<int>(left.count()), kWorkSliceMillis)
                                            : static_cast<int>(left.count());
            if (!readMore(slice)) return std::nullopt;
            if (whileWaiting_) whileWaiting_();
        }
    }
    // Work that every wait runs between reads, such as the waiting process's main queue, whose
    // connections are served only while it runs; empty: the waits only read.
    void setWhileWaiting(std::function<void()> work) { whileWaiting_ = std::move(work); }
    std::optional<std::string> waitForLine(const std::string& line, double seconds = 30)
    {
        return waitFor([&](const std::string& l) { return l == line; }, seconds);
    }
    std::optional<std::string> waitForPrefix(const std::string& prefix, double seconds = 30)
    {
        return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, seconds);
    }
    // How the child ended ("exited with N", "killed by signal N"), or "running"; for the
    // message of a failed wait.
    std::string ended()
    {
        if (pid_ <= 0) return "stopped";
        if (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return "running";
            status_ = status;
        }
        return endedAs(*status_);
    }

    // What the child wrote to its standard error so far.
    std::string errors() const
    {
        std::string text;
        if (errors_ < 0) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(errors_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }
    // The sanitizer report the child printed on its standard error, from its first line on; ""
    // when there is none. AddressSanitizer and LeakSanitizer open theirs with "ERROR: <name>",
    // UndefinedBehaviorSanitizer with "<file>:<line>:<column>: runtime error:". The Debug build's
    // directory lock check stops the child with a report of the same kind ("lock check: ...").
    std::string sanitizerReport() const
    {
        const std::string text = errors();
        std::size_t first = std::string::npos;
        for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                 "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer", "lock check: "}) {
            first = std::min(first, text.find(mark));
        }
        if (first == std::string::npos) return {};
        const std::size_t lineEnd = text.rfind('\n', first);
        return text.substr(lineEnd == std::string::npos ? 0 : lineEnd + 1);
    }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // The waits search only the lines read after this call.
    void skipRead() { from_ = lines_.size(); }

    // Asks the client to quit and waits for it (killed after `seconds`, or, once it has begun a
    // sanitizer report, after the time the report's stacks take to write on a loaded machine).
    void stop(double seconds = 10)
    {
        if (pid_ <= 0) return;
        command("quit");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool reportWaited = false;
        int status = 0;
        while (!status_ && ::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline && !reportWaited && !sanitizerReport().empty()) {
                reportWaited = true;
                deadline += std::chrono::seconds(kReportSeconds);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            (void)readMore(20);
            if (whileWaiting_) whileWaiting_();
        }
        if (!status_) status_ = status;
        pid_ = -1;
        ::close(toChild_);
        ::close(fromChild_);
        if (const std::string report = sanitizerReport(); !report.empty()) {
            std::string told = "the client (" + program_ + ", " + endedAs(*status_) + ") printed a sanitizer report:\n" +
                               report + "\nits last lines:";
            for (const std::string& line : lastLines(20)) told += "\n  " + line;
            sanitizerReportSink()(told);
        }
    }

private:
    static std::string endedAs(int status)
    {
        return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "exited with " + std::to_string(WEXITSTATUS(status));
    }
    std::vector<std::string> lastLines(std::size_t count) const
    {
        return {lines_.end() - static_cast<std::ptrdiff_t>(std::min(count, lines_.size())), lines_.end()};
    }

    bool readMore(int millis)
    {
        pollfd p{fromChild_, POLLIN, 0};
        if (::poll(&p, 1, millis) <= 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            lines_.push_back(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
        return true;
    }

    std::string program_;
    pid_t pid_ = -1;
    std::optional<int> status_;   // the wait status, once the child was reaped by ended()
    int toChild_ = -1;
    int fromChild_ = -1;
    int errors_ = -1;   // the child's standard error (an in-memory file)
    std::string pending_;
    std::vector<std::string> lines_;
    std::size_t from_ = 0;
    std::function<void()> whileWaiting_;
    static constexpr int kWorkSliceMillis = 10;
    static constexpr int kReportSeconds = 120;
};

}  // namespace kvdemo
