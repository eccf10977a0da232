#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/SocketError.h"

namespace net {

// What a TcpSocket reports. Every method runs on the socket's delegate queue (the main queue
// unless another was named), in the order the events happened, and only while this object is
// still the socket's delegate at the moment of delivery. The defaults do nothing.
class TcpSocketDelegate {
public:
    virtual ~TcpSocketDelegate() = default;

    // The connection to `host` (as given to connectToHost) and `port` is up.
    virtual void didConnectToHost(const std::string& /*host*/, std::uint16_t /*port*/) {}

    // startTLS finished: the connection is now encrypted and the peer verified as asked.
    virtual void didSecure() {}

    // The bytes that answer the read request made with `tag` (any amount, at least one byte).
    virtual void didReadData(const std::vector<std::uint8_t>& /*bytes*/, long /*tag*/) {}

    // The write made with `tag` was handed to the network in full.
    virtual void didWriteData(long /*tag*/) {}

    // The connection ended; sent once per connection. Kind None for a clean end.
    virtual void didDisconnect(const SocketError& /*error*/) {}
};

}  // namespace net
