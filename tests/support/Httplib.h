#pragma once

// cpp-httplib for the loopback test servers. The packaged library is compiled with these; its
// classes must be seen with the same layout.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kvtest {

// Listening sockets of the loopback servers reuse addresses in TIME_WAIT but never share a port
// (the library's default, SO_REUSEPORT, would let a second server bind a port that one already
// listens on, and split the connections between them).
inline void listenExclusively(httplib::Server& server)
{
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

// Binds `server` to 127.0.0.1: on `preferred` when it is not 0 and free, else on a port the
// system picks. The port, or -1 when nothing could be bound.
inline int bindLoopbackPreferring(httplib::Server& server, int preferred)
{
    if (preferred > 0 && server.bind_to_port("127.0.0.1", preferred)) return preferred;
    return server.bind_to_any_port("127.0.0.1");
}

// An HTTP header name in lower case (names are ASCII and compared without case), so that the
// loopback servers record and look up headers under one spelling.
inline std::string lowerCaseHeaderName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

}  // namespace kvtest
