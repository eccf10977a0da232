/*
 * Creates IPv4 TCP sockets bound to the loopback address and reports the port each one got, either
 * keeping the socket open and listening or releasing it to yield just a port number.
 */
#include "tests/support/imserver/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kvtest {

namespace {

// Binds `fd` to 127.0.0.1 on `port` (0: one the system picks); returns the port, 0 on failure.
std::uint16_t bindLoopback(int fd, std::uint16_t port = 0)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // Reads the address back after binding, because with port 0 the number is known only once the
    // system has chosen it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

LoopbackListener::Socket LoopbackListener::open(int backlog, const std::string& owner, std::uint16_t preferred)
{
    Socket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.fd < 0) throw std::runtime_error(owner + ": socket() failed");
    const int one = 1;
    ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A failed bind leaves the socket unbound, so the same descriptor can be tried again with a
    // port of the system's choice.
    s.port = preferred != 0 ? bindLoopback(s.fd, preferred) : 0;
    if (s.port == 0) s.port = bindLoopback(s.fd);
    if (s.port == 0 || ::listen(s.fd, backlog) != 0) {
        ::close(s.fd);
        // The descriptor is closed before throwing, as the caller never receives it.
        throw std::runtime_error(owner + ": cannot listen on 127.0.0.1");
    }
    return s;
}

std::uint16_t LoopbackListener::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const std::uint16_t port = bindLoopback(fd);
    ::close(fd);
    return port;
}

}  // namespace kvtest
