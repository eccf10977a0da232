#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "XServer/XSPing.h"
#include "XServer/XServerDelegate.h"
#include "platform/foundation/Object.h"

class CXmlParser;
class GSConnectionPool;
class GSServerConnectionDelegate;
class GSXMPPProcessor;
class XServer;
class XSEventInfo;
struct tagXmlState;

// The group service's connection to one group server: it turns the server's address into the
// facade's transport addresses, opens the link on the first request (TCP, TLS as soon as the
// server's stream opens, then the token authentication), holds requests until the
// authentication succeeded, feeds the received bytes through the XML reader to its stanza
// router (over TCP, bytes that arrive before the TLS handshake has succeeded are read only for
// the stream opening: nothing in them is routed), pings every 45 s, and decides what each
// finished request means for the group service (its delegate). It also keeps the groups it serves; the pool closes it when none is
// left.
//
// States: 0 closed, 1 connecting, 2 connected (not authenticated), 3 authenticating,
// 4 authenticated.
//
// How it stays consistent across threads. Requests enter on their callers' threads, transport
// events and answers arrive on the main thread, time-outs on the library's timer queue and the
// pool's closes on a global-queue worker. The state, the buffer, the group list, the token and
// the activation time are guarded by the connection's own mutex, which is never held while the
// facade, the pool or the delegate is called: every step decides under the lock and acts after
// it. The XML reader is touched only on the receive path (the main thread); a new link asks
// for a fresh reader, made before the next bytes are read.
//
// A request is reported once. A connection that closed itself after a time-out, or whose link
// failed, leaves its pending requests in the facade's table for the group service, which takes
// them out and sends them again elsewhere; a connection closed on purpose
// (disconnectWithTerminateTag) fails what it still holds and makes no disconnect report.
//
// Ownership: made by the pool (which owns it) through initWithAddr; it owns its facade, reader
// and router. The pool and the delegate are held weakly.
class GSServerConnection : public ns::Object, public XServerDelegate, public XSPingDataSourceDelegate {
public:
    static constexpr unsigned kStatusClosed = 0;
    static constexpr unsigned kStatusConnecting = 1;
    static constexpr unsigned kStatusConnected = 2;
    static constexpr unsigned kStatusAuthenticating = 3;
    static constexpr unsigned kStatusAuthenticated = 4;

    static constexpr int kAuthEventType = 0;
    static constexpr int kPingEventType = 10001;
    static constexpr int kPushedMessageType = 5;
    static constexpr int kMaxDelayTime = 10;
    static constexpr double kPingInterval = 45.0;

    // A connection for `addr` ("host:tcp:http:https", optionally after "http:") with its facade
    // and the facade's three addresses (Algorithms of the address: see processAddr).
    static std::shared_ptr<GSServerConnection> initWithAddr(const std::string& addr);
    ~GSServerConnection() override;
    const char* className() const override { return "GSServerConnection"; }

    // Configures the facade (server name "gs", protocol version "1.0", TCP), the pinger (45 s,
    // this connection as its source) and the router. The pool calls it once, at creation.
    void open();
    // Asks for a fresh reader and starts the transport (state 1). A facade that refuses at
    // once is logged; an address without its TCP port fails every buffered request (status 1)
    // at once, since nothing could ever connect it.
    void connect();
    // Sends or buffers one request according to the state (0: buffer and connect; 1 or 3:
    // buffer; 2: authenticate and buffer; 4: send, its time-out starting now). Any thread.
    void sendDatawithEventData(const std::string& data, const std::shared_ptr<XSEventInfo>& info);
    // Sends the authentication when a token is known (state 3). Any thread.
    void startCertification();
    // Fails the buffered and the pending requests (status 1), writes the terminate stanza when
    // asked, and closes the facade (state 0). Nothing is reported after it. Any thread.
    void disconnectWithTerminateTag(bool terminate);

    // Adds the group to the served groups unless it is there.
    void activeGroup(const std::string& gid);
    // Removes the group; when none is left asks the pool to close the connection. Returns the
    // group's pending requests, taken out of the facade's table with their time-outs stopped.
    std::vector<std::shared_ptr<XSEventInfo>> inActiveGroup(const std::string& gid);
    // A snapshot of the requests pending in the facade's table (not those whose time-out is
    // being reported).
    std::vector<std::shared_ptr<XSEventInfo>> unfinishEventArray() const;
    // The same requests, claimed and taken out of the table (they are about to be sent again
    // elsewhere): an answer or a time-out arriving meanwhile finds none of them.
    std::vector<std::shared_ptr<XSEventInfo>> takeUnfinishedEvents();
    // The requests waiting in the buffer for the authentication, in arrival order.
    std::vector<std::shared_ptr<XSEventInfo>> bufferedEvents() const;

    // XSPingDataSourceDelegate: a new ping record with a new event id.
    std::shared_ptr<XSEventInfo> xsPingEventData() override;

    // Fills host and ports from an address text.
    void processAddr(const std::string& addr);

    const std::string& addr() const { return addr_; }
    const std::string& host() const { return host_; }
    const std::vector<std::string>& ports() const { return ports_; }
    const std::shared_ptr<XServer>& server() const { return server_; }
    unsigned status() const;
    std::string jid() const;
    void setJid(const std::string& jid);
    std::string token() const;
    void setToken(const std::string& token);
    int authEventID() const;
    int pingEventID() const;
    // Clock time (dispatch::clock) of the last activity; none before the first.
    std::optional<double> activationTime() const;
    std::vector<std::string> activeGroupArray() const;
    std::shared_ptr<GSConnectionPool> pool() const;
    void setPool(std::weak_ptr<GSConnectionPool> pool);
    std::shared_ptr<GSServerConnectionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<GSServerConnectionDelegate> delegate);
    std::string code() const;
    void setCode(const std::string& code);
    // TLS is up on the link now (the TCP transport's handshake has succeeded, or the HTTP
    // transport talks to an https address): moves of a group announced over it may be
    // followed. False before the handshake, after a failed one and once the link is closed.
    bool isSecureLink() const;

    // XServerDelegate
    void xserverdidConnectToHost(XServer* server) override;
    void xserverDidDisconnectwithError(XServer* server, const net::SocketError* error) override;
    void xserverdidStartTLS(XServer* server) override;
    void xserverdidReceiveData(XServer* server, const std::vector<std::uint8_t>& data) override;
    void xserverdidFinishEvent(XServer* server, const std::shared_ptr<XSEventInfo>& info) override;

private:
    explicit GSServerConnection(std::string addr);
    std::weak_ptr<GSServerConnection> weakSelf();
    void touch();  // activationTime = now; lock held
    // What a finished request means (the facade's report, or a record failed by a close).
    void handleFinishedEvent(const std::shared_ptr<XSEventInfo>& info);
    // Passes a finished request on when its group is still served (or it is a pushed message).
    void passOn(const std::shared_ptr<XSEventInfo>& info, bool always);
    // Fails every record of `records` with status 1 and handles it as finished.
    void failRecords(const std::vector<std::shared_ptr<XSEventInfo>>& records);
    // Closes the facade after a failure and reports the connection's own error.
    void closeAfterFailure();
    void resetXmlParser();  // lock not held; receive path only
    // Claims the pending records that `gid` selects (all when empty) and takes them out of the
    // facade's table, in the order sent. A record whose answer or time-out is being reported
    // is not taken, so each request is reported once.
    std::vector<std::shared_ptr<XSEventInfo>> claimPending(const std::optional<std::string>& gid);

    const std::string addr_;
    std::string host_;
    std::vector<std::string> ports_;
    const std::shared_ptr<XServer> server_;

    mutable std::mutex mutex_;
    unsigned status_ = kStatusClosed;
    std::string jid_;
    std::string token_;
    int authEventID_ = 0;
    int pingEventID_ = -1;
    std::vector<std::shared_ptr<XSEventInfo>> sendataBuf_;
    std::vector<std::string> activeGroupArray_;
    std::optional<double> activationTime_;
    std::weak_ptr<GSConnectionPool> pool_;
    std::weak_ptr<GSServerConnectionDelegate> delegate_;
    std::string code_;
    bool closedOnPurpose_ = false;  // by disconnectWithTerminateTag: report nothing more
    bool readerStale_ = true;       // the next received bytes need a fresh reader
    bool tlsUp_ = false;            // the TCP link's handshake has been reported, in event order

    // Receive path only (the main thread): the reader, its element state and the router.
    std::unique_ptr<tagXmlState> xmlState_;
    std::unique_ptr<CXmlParser> xmlParser_;
    std::shared_ptr<GSXMPPProcessor> xmppProcessor_;
};
