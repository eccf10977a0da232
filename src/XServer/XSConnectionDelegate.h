#pragma once

#include <cstdint>
#include <vector>

class XSConnection;
namespace net {
struct SocketError;
}

// What a group-server transport reports to its facade. Every method runs on the main queue
// (socket callbacks and HTTP completions are delivered there). The defaults do nothing.
class XSConnectionDelegate {
public:
    virtual ~XSConnectionDelegate() = default;

    virtual void xsconnectionDidConnectToServer(XSConnection* /*connection*/) {}
    virtual void xsconnectionDidSecure(XSConnection* /*connection*/) {}
    // A write made with `tag` is out (TCP only).
    virtual void xsconnectiondidWriteDataWithTag(XSConnection* /*connection*/, long /*tag*/) {}
    // Bytes as received (over HTTP one response body, possibly empty for a poll).
    virtual void xsconnectiondidReadDatawithTag(XSConnection* /*connection*/, const std::vector<std::uint8_t>& /*data*/,
                                                long /*tag*/) {}
    // The transport closed; `error` is the socket's reason (kind None for a clean end).
    virtual void xsconnectionDidDisconnectwithError(XSConnection* /*connection*/, const net::SocketError& /*error*/) {}
    // An HTTP request made with `tag` has completed, whatever its outcome: the request is no
    // longer in flight (the HTTP transport reports no completed writes as such).
    virtual void xsconnectiondidFinishRequestWithTag(XSConnection* /*connection*/, long /*tag*/) {}
};
