#pragma once

#include <memory>
#include <optional>
#include <string>

class GSServerConnection;
class XSEventInfo;

// The error with which a group-server connection reports its end.
struct GSConnectionError {
    // The connection closed itself (a request or the authentication failed or timed out).
    static constexpr const char* kGroupServiceDomain = "GroupServiceErrorDomain";
    static constexpr int kClosedCode = 2;
    // The transport failed; `code` is the net::SocketError kind.
    static constexpr const char* kTransportDomain = "XSConnectionErrorDomain";

    std::string domain;
    int code = 0;
    std::string message;  // for logs only
};

// What a group-server connection reports to the group service. Called without any lock of the
// connection held, on the thread that finished the request or saw the transport event (the
// main thread, the library's timer queue, or a global-queue worker while the pool closes the
// connection).
class GSServerConnectionDelegate {
public:
    virtual ~GSServerConnectionDelegate() = default;

    // The authentication succeeded; the requests that waited for it have been sent.
    virtual void gsServerConnectionDidAuthSuccess(GSServerConnection* connection) = 0;
    // A request finished (status 0), failed (1) or timed out (2), or an event was pushed.
    virtual void gsServerConnectiondidFinishEventInfo(GSServerConnection* connection,
                                                      const std::shared_ptr<XSEventInfo>& info) = 0;
    // The connection is down: with the transport's error, the connection's own error (it closed
    // itself), or none (the server ended its stream).
    virtual void gsServerConnectionDidDisconnectWithError(GSServerConnection* connection,
                                                          const std::optional<GSConnectionError>& error) = 0;
    // The server refused the token (code 1); requests keep waiting for a new one.
    virtual void gsServerConnectiondidFailedToAuthWithErrorCode(GSServerConnection* connection, int code) = 0;
};
