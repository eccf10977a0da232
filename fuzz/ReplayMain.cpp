// Replays a harness's corpus without libFuzzer: every file named on the command line, or found
// (recursively, in name order) under a folder named there, goes once to LLVMFuzzerTestOneInput.
// Built with the ordinary debug build, so the sanitizers of that build watch every input.
//
// A harness silences the system log (QuietLog.h): a fuzzer feeds mostly malformed input, and a
// log line per input floods the fuzzer's output and slows it. The replay counts the lines that
// reach the log while it runs and fails, naming the first, when any does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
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
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    std::lock_guard lock(logged->mutex);
    if (logged->lines > 0) {
        std::fprintf(stderr, "the harness let %zu lines reach the log (silence it, fuzz/QuietLog.h); the first: %s\n",
                     logged->lines, logged->first.c_str());
        return 1;
    }
    return 0;
}
