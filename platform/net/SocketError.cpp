/*
 * Turns a socket error kind into a string literal, so the returned pointer stays valid for the
 * whole run and must not be freed.
 */
#include "platform/net/SocketError.h"

namespace net {

const char* toString(SocketError::Kind kind)
{
    switch (kind) {
    case SocketError::Kind::None: return "None";
    case SocketError::Kind::ConnectTimeout: return "ConnectTimeout";
    case SocketError::Kind::ReadTimeout: return "ReadTimeout";
    case SocketError::Kind::WriteTimeout: return "WriteTimeout";
    case SocketError::Kind::ConnectFailed: return "ConnectFailed";
    case SocketError::Kind::TlsFailed: return "TlsFailed";
    case SocketError::Kind::Other: return "Other";
    }
    // Reached only by a value outside the enumerators, such as Kind cast from 99; without it the
    // function would end with no return value.
    return "Unknown";
}

}  // namespace net
