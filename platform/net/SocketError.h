#pragma once

#include <string>

namespace net {

// Why a TcpSocket connection ended, as handed to TcpSocketDelegate::didDisconnect.
struct SocketError {
    enum class Kind {
        None,            // a clean end: disconnect() was called or the peer closed the connection
        ConnectTimeout,  // resolution and connect did not finish within the connect time-out
        ReadTimeout,     // a read request got no bytes within its time-out
        WriteTimeout,    // a write was not fully handed to the network within its time-out
        ConnectFailed,   // refused, unreachable, or the host name did not resolve
        TlsFailed,       // TLS handshake failed, or the peer's certificate or name did not verify
        Other,           // any other network error on an established connection
    };

    Kind kind = Kind::None;
    std::string message;  // for logs; empty for a clean end

    bool isError() const { return kind != Kind::None; }
};

// A short stable name for the kind ("None", "ConnectTimeout", ...), for logs and test output.
const char* toString(SocketError::Kind kind);

}  // namespace net
