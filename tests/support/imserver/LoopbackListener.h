#pragma once

#include <cstdint>
#include <string>

namespace kvtest {

// TCP sockets on 127.0.0.1 with a port the system picks, for the loopback test servers.
class LoopbackListener {
public:
    struct Socket {
        int fd = -1;             // owned by the caller, who closes it
        std::uint16_t port = 0;  // host byte order
    };

    // Opens a close-on-exec socket with address reuse, bound to 127.0.0.1 (on `preferred` when
    // it is not 0 and free, else on a port the system picks) and listening with `backlog`.
    // Throws std::runtime_error "<owner>: cannot listen on 127.0.0.1" when it cannot.
    static Socket open(int backlog, const std::string& owner, std::uint16_t preferred = 0);

    // A port on 127.0.0.1 that was free a moment ago (bound to port 0, then released); 0 when
    // none could be had.
    static std::uint16_t freePort();
};

}  // namespace kvtest
