#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/SystemLog.h"

namespace kvtest {

// Collects the system log's lines (whole, as the sink receives them) for the life of the
// object, then restores the previous sink.
class LogCapture {
public:
    LogCapture()
    {
        previous_ = ns::SystemLog::shared().setSink([this](ns::LogLevel, std::string_view line) {
            lines.emplace_back(line);
        });
    }
    ~LogCapture() { ns::SystemLog::shared().setSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    ns::SystemLog::Sink previous_;
};

}  // namespace kvtest
