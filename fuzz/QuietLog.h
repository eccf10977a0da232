// Harnesses feed mostly malformed input, which the code under test logs line by line: the
// log is silenced once per process so that it neither floods the fuzzer's output nor slows it.
#pragma once

#include <string_view>

#include "platform/foundation/SystemLog.h"

namespace fuzzsupport {

inline void silenceLogOnce()
{
    static const bool silenced = [] {
        ns::SystemLog::shared().setSink([](ns::LogLevel, std::string_view) {});
        return true;
    }();
    (void)silenced;
}

}  // namespace fuzzsupport
