#pragma once

#include <sys/types.h>

#include <string>

namespace kvtest {

// A virtual X display started for one test: Xvfb picks a free display number and reports it
// on a pipe (-displayfd); killed and reaped at the end. display() is empty when Xvfb is
// missing or did not start (tests then skip with a message).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kvtest
