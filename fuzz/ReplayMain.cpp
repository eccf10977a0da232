// Replays a harness's corpus without libFuzzer: every file named on the command line, or found
// (recursively, in name order) under a folder named there, goes once to LLVMFuzzerTestOneInput.
// Built with the ordinary debug build, so the sanitizers of that build watch every input.
//
// A harness silences the system log (QuietLog.h): a fuzzer feeds mostly malformed input, and a
// log line per input floods the fuzzer's output and slows it. The replay counts the lines that
// reach the log while it runs and fails, naming the first, when any does.
//
// Nothing the code under test does may print to the standard error stream either (a library's
// own messages, libxml2's for one, go to the system log): while the inputs run, the stream is a
// temporary file, and the replay fails when anything was written there, naming the first input
// that wrote and the first line. The sanitizers report to the real stream all along.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/SystemLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// The sanitizers' runtime, when linked: where their reports go.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

// The real standard error stream and the temporary file standing in for it while the trap is
// set (-1 otherwise); read by the handlers below.
int gRealStderr = -1;
int gTrapFile = -1;

// Copies what the trap holds to the real stream. Async-signal-safe.
void spillTrap()
{
    if (gTrapFile < 0 || gRealStderr < 0) return;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(gTrapFile, buffer, sizeof buffer, at)) > 0; at += got) {
        if (::write(gRealStderr, buffer, static_cast<std::size_t>(got)) < 0) break;
    }
}

// A run that ends early (an abort, a failed assertion, an uncaught exception, exit) shows what
// it had written.
void spillOnAbort(int signal)
{
    spillTrap();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
void spillAtExit() { spillTrap(); }

// The standard error stream redirected into a temporary file from construction until release().
class StderrTrap {
public:
    StderrTrap()
    {
        std::fflush(stderr);
        const std::string pattern = (std::filesystem::temp_directory_path() / "kv_fuzz_replay_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        gRealStderr = ::dup(STDERR_FILENO);
        const int file = ::mkstemp(name.data());
        if (gRealStderr < 0 || file < 0) {
            std::fprintf(stderr, "cannot redirect the standard error stream\n");
            std::exit(1);
        }
        ::unlink(name.data());
        gTrapFile = file;
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(gRealStderr)));
        ::signal(SIGABRT, spillOnAbort);
        std::atexit(spillAtExit);
        ::dup2(file, STDERR_FILENO);
    }
    StderrTrap(const StderrTrap&) = delete;
    StderrTrap& operator=(const StderrTrap&) = delete;

    // Bytes written to the stream so far.
    long long written() const
    {
        std::fflush(stderr);
        struct stat status {};
        return ::fstat(gTrapFile, &status) == 0 ? static_cast<long long>(status.st_size) : 0;
    }
    // Puts the real stream back; answers what was written meanwhile.
    std::string release()
    {
        const long long size = written();
        ::dup2(gRealStderr, STDERR_FILENO);
        if (__sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(STDERR_FILENO)));
        ::signal(SIGABRT, SIG_DFL);
        std::string text(static_cast<std::size_t>(std::max(0LL, size)), '\0');
        const ssize_t got = ::pread(gTrapFile, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const int file = gTrapFile;
        gTrapFile = -1;
        ::close(file);
        ::close(gRealStderr);
        gRealStderr = -1;
        return text;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Replaced by the harness's own sink once it silences the log; counts what reaches it before.
    // Kept until exit: a harness's threads may still log while the process ends.
    struct Logged {
        std::mutex mutex;
        std::size_t lines = 0;
        std::string first;
    };
    static auto* const logged = new Logged;
    ns::SystemLog::shared().setSink([](ns::LogLevel, std::string_view line) {
        std::lock_guard lock(logged->mutex);
        if (logged->lines++ == 0) logged->first = line;
    });
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 1;
    }
    StderrTrap trap;
    std::filesystem::path firstPrinter;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const long long before = trap.written();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (firstPrinter.empty() && trap.written() != before) firstPrinter = file;
    }
    const std::string printed = trap.release();
    std::printf("%zu inputs replayed\n", files.size());
    int status = 0;
    if (!printed.empty()) {
        const std::string firstLine = printed.substr(0, printed.find('\n'));
        std::fprintf(stderr,
                     "the code under test wrote %zu bytes to the standard error stream (route them into the system "
                     "log); the first line, from %s: %s\n",
                     printed.size(), firstPrinter.empty() ? "after the inputs" : firstPrinter.c_str(), firstLine.c_str());
        status = 1;
    }
    std::lock_guard lock(logged->mutex);
    if (logged->lines > 0) {
        std::fprintf(stderr, "the harness let %zu lines reach the log (silence it, fuzz/QuietLog.h); the first: %s\n",
                     logged->lines, logged->first.c_str());
        status = 1;
    }
    return status;
}
