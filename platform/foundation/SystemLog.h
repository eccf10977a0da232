#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace ns {

// Severity of a log line, in increasing order.
enum class LogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warning" or "error".
std::string_view logLevelName(LogLevel level);

// The process's system log: one line per message, "[level] message", written to stderr
// unless a sink is set.
//
// Never pass secrets. Passwords, password hashes, tokens, database keys and message bodies
// must not reach this log; log the operation and its result code instead. The log offers no
// call that takes such values and does not try to recognise them.
//
// Thread-safe: any thread may log; each line is delivered whole, one at a time, so lines from
// different threads never interleave. Control characters in a message (newline, carriage
// return, ...) are written as escapes, so one message is always exactly one line.
class SystemLog {
public:
    // Receives each line that passes the level filter, without the trailing newline. Called
    // under the log's lock, on the logging thread: it must not block for long. A message logged
    // from inside the sink goes straight to stderr instead of back into the sink.
    using Sink = std::function<void(LogLevel level, std::string_view line)>;

    SystemLog() = default;
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // The log used by ns::logInfo and friends; made on first use, kept until exit.
    static SystemLog& shared();

    // Messages below `level` are dropped before they are formatted. Default: Info.
    void setMinimumLevel(LogLevel level);
    LogLevel minimumLevel() const;
    bool isEnabled(LogLevel level) const;

    // Replaces where lines go; an empty sink restores stderr. Returns the previous sink
    // (empty if it was stderr) so that a test can put it back.
    Sink setSink(Sink sink);

    // Writes `message` as one line at `level`, if the level passes the filter.
    void write(LogLevel level, std::string_view message);

    // Formats and writes; the format is applied only when the level passes. A format error
    // (bad argument index, wrong type for a spec) writes the format text with a note instead
    // of throwing.
    void vwrite(LogLevel level, fmt::string_view format, fmt::format_args args);

private:
    void deliver(LogLevel level, std::string_view message);

    std::atomic<LogLevel> minimumLevel_{LogLevel::Info};
    mutable std::mutex mutex_;
    Sink sink_;
};

// fmt-style helpers on the shared log: ns::logInfo("login failed, code {}", rc).
template <typename... Args>
void logMessage(LogLevel level, fmt::format_string<Args...> format, Args&&... args)
{
    SystemLog& log = SystemLog::shared();
    if (log.isEnabled(level)) {
        log.vwrite(level, format, fmt::make_format_args(args...));
    }
}

template <typename... Args>
void logDebug(fmt::format_string<Args...> format, Args&&... args)
{
    logMessage(LogLevel::Debug, format, std::forward<Args>(args)...);
}

template <typename... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args)
{
    logMessage(LogLevel::Info, format, std::forward<Args>(args)...);
}

template <typename... Args>
void logWarning(fmt::format_string<Args...> format, Args&&... args)
{
    logMessage(LogLevel::Warning, format, std::forward<Args>(args)...);
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args)
{
    logMessage(LogLevel::Error, format, std::forward<Args>(args)...);
}

}  // namespace ns
