#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class XServer;
class XSEventInfo;
namespace net {
struct SocketError;
}

// What a group-server facade reports to its user. Transport events arrive on the main queue;
// finished requests arrive on the thread that finished them (the main thread for answers, the
// library's timer queue for time-outs, the caller's thread for posted events). The defaults do
// nothing.
class XServerDelegate {
public:
    virtual ~XServerDelegate() = default;

    // The transport is connected (no host is given).
    virtual void xserverdidConnectToHost(XServer* /*server*/) {}
    // The transport closed; `error` is null when the server ended its stream.
    virtual void xserverDidDisconnectwithError(XServer* /*server*/, const net::SocketError* /*error*/) {}
    virtual void xserverdidStartTLS(XServer* /*server*/) {}
    virtual void xserverdidSentData(XServer* /*server*/) {}
    // Bytes as received, unchanged.
    virtual void xserverdidReceiveData(XServer* /*server*/, const std::vector<std::uint8_t>& /*data*/) {}
    // A pending request finished or timed out, or an event was posted.
    virtual void xserverdidFinishEvent(XServer* /*server*/, const std::shared_ptr<XSEventInfo>& /*info*/) {}
};
