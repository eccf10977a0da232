#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "XServer/XSConnection.h"

namespace net {
class TcpSocket;
}

// The TCP transport of a group-server facade: one socket, upgraded to TLS in place as soon as
// the server's stream root has opened.
//
// - connect: the URL's host and port, 10 s time-out (the scheme plays no part);
// - each write: 10 s time-out and its tag, followed by a read without limit with the same tag;
//   each chunk read asks for the next with tag 0, so a read is always outstanding;
// - TLS: the chain and the host name are validated against the system store plus the
//   configured CA file (CGlbParam::TrustedCAFile), with the URL's host as the peer name;
// - disconnect: stops reporting, then closes once the queued writes are out.
//
// The socket's callbacks arrive on the main queue and are passed to the delegate as they come.
// When the transport is released the socket is closed after its queued writes, silently.
class XSTCPConection : public XSConnection {
public:
    XSTCPConection();
    ~XSTCPConection() override;
    const char* className() const override { return "XSTCPConection"; }

    // The time-outs of connecting and of each write, in seconds (10 by default).
    static constexpr double kConnectTimeout = 10.0;
    static constexpr double kWriteTimeout = 10.0;

    [[nodiscard]] bool connectServererror(const std::string& address, net::SocketError* error) override;
    void writeDatatag(const std::string& data, long tag) override;
    void startTLS() override;
    void disconnect() override;
    // True once the TLS handshake of the present connection has succeeded; false before it,
    // after a failed one and once the connection is closed.
    bool isSecure() const override;

private:
    class SocketHandler;

    std::mutex socketMutex_;  // a write and its read request go out together
    std::shared_ptr<SocketHandler> handler_;
    std::unique_ptr<net::TcpSocket> asyncSocket_;
};
