#include "platform/foundation/SystemLog.h"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

namespace ns {
namespace {

// Set while this thread runs the sink, so that logging from the sink cannot deadlock on the
// log's own lock.
thread_local bool tInSink = false;

// "[level] message" with control characters escaped, so the result is exactly one line.
std::string makeLine(LogLevel level, std::string_view message)
{
    std::string line;
    line.reserve(message.size() + 12);
    line.push_back('[');
    line.append(logLevelName(level));
    line.append("] ");
    for (const char c : message) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            line.append("\\n");
        } else if (c == '\r') {
            line.append("\\r");
        } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
            fmt::format_to(std::back_inserter(line), "\\x{:02x}", u);
        } else {
            line.push_back(c);
        }
    }
    return line;
}

// One write of the whole line and its newline, so that nothing else lands inside it.
void writeToStderr(std::string line)
{
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "unknown";
}

SystemLog& SystemLog::shared()
{
    static SystemLog log;
    return log;
}

void SystemLog::setMinimumLevel(LogLevel level)
{
    minimumLevel_.store(level, std::memory_order_relaxed);
}

LogLevel SystemLog::minimumLevel() const
{
    return minimumLevel_.load(std::memory_order_relaxed);
}

bool SystemLog::isEnabled(LogLevel level) const
{
    return level >= minimumLevel();
}

SystemLog::Sink SystemLog::setSink(Sink sink)
{
    std::lock_guard lock(mutex_);
    Sink previous = std::move(sink_);
    sink_ = std::move(sink);
    return previous;
}

void SystemLog::write(LogLevel level, std::string_view message)
{
    if (isEnabled(level)) {
        deliver(level, message);
    }
}

void SystemLog::vwrite(LogLevel level, fmt::string_view format, fmt::format_args args)
{
    if (!isEnabled(level)) {
        return;
    }
    std::string message;
    try {
        message = fmt::vformat(format, args);
    } catch (const std::exception&) {
        // Only a format checked at run time can get here; keep the text rather than lose it.
        message = fmt::format("{} (unformattable arguments)", std::string_view(format.data(), format.size()));
    }
    deliver(level, message);
}

// Builds the line outside the lock, then hands it to the sink or stderr under the lock.
void SystemLog::deliver(LogLevel level, std::string_view message)
{
    std::string line = makeLine(level, message);
    if (tInSink) {
        // Already inside the sink on this thread, and holding the lock: bypass both.
        writeToStderr(std::move(line));
        return;
    }
    std::lock_guard lock(mutex_);
    if (!sink_) {
        writeToStderr(std::move(line));
        return;
    }
    tInSink = true;
    try {
        sink_(level, line);
    } catch (...) {
        // A throwing sink must not take the caller down or leave the flag set.
    }
    tInSink = false;
}

}  // namespace ns
