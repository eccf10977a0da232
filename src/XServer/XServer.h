#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "XServer/XSConnectionDelegate.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServerCertifier.h"
#include "platform/foundation/Object.h"

class XSConnection;
class XSEventInfo;
class XSPing;
class XSRequestQueue;
class XServerDelegate;

// Keys of the address dictionary (their values are their own names).
extern const char* const XServerTCPAddr;
extern const char* const XServerHTTPAddr;
extern const char* const XServerHTTPSAddr;

// The facade of one client connection to one group server: a transport (TCP with TLS, or an
// HTTP(S) long poll), a queue of outgoing stanza texts written one at a time, a table of
// pending requests with a time-out each, and a keep-alive pinger. It reports transport events,
// received bytes and finished requests to one delegate; it knows nothing of groups.
//
// Made with make() (it hands weak references of itself to its parts). The delegate is held
// weakly. Threads: sendData and the registering calls may come from any thread; transport
// events arrive on the main queue; reports of finished requests come on the thread that
// finished them. After disconnect nothing more is reported and the pinger is stopped; pending
// records stay in the table and their later time-outs reach nobody. Releasing the facade drops
// the queued requests that have not run yet.
class XServer : public ns::Object,
                public XSConnectionDelegate,
                public XSEventProcessorDelegate,
                public XServerCertifierDelegate {
public:
    using AddressDict = std::map<std::string, std::string>;

    static constexpr unsigned kProtocolTCP = 1;
    static constexpr unsigned kProtocolHTTP = 2;
    static constexpr unsigned kProtocolHTTPS = 4;

    // A facade with its request queue, pinger and event processor (the `init` of the facade).
    static std::shared_ptr<XServer> make();
    ~XServer() override;
    const char* className() const override { return "XServer"; }

    AddressDict serverAddr() const;
    // Stores the addresses; a transport that exists gets the URL of its protocol's entry.
    void setServerAddr(const AddressDict& addresses);
    unsigned supportProtocol() const;
    // Stores the mask and creates the transport: TCP wins over HTTPS, HTTPS over HTTP; a mask
    // with none of the three bits creates nothing and keeps currentProtocol.
    void setSupportProtocol(unsigned mask);
    // The transport in use: 1 TCP, 2 HTTP or HTTPS, 0 before one is chosen.
    unsigned currentProtocol() const;
    std::string serverName() const;
    void setServerName(const std::string& name);
    std::string supportServerProtocolVersion() const;
    void setSupportServerProtocolVersion(const std::string& version);

    std::shared_ptr<XServerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<XServerDelegate> delegate);
    std::shared_ptr<XServerDelegate> cacheDelegate() const;

    const std::shared_ptr<XSPing>& ping() const { return ping_; }
    const std::shared_ptr<XSEventProcessor>& eventProcessor() const { return eventProcessor_; }
    const std::shared_ptr<XSRequestQueue>& requestQueue() const { return requestQueue_; }
    std::shared_ptr<XSConnection> connection() const;

    // Asks the transport to connect to the XServerTCPAddr entry; false, with `error` filled
    // when given, when the transport refuses (no transport: refused too).
    [[nodiscard]] bool startLoginServerWithError(net::SocketError* error);
    // Queues a stanza text (wrapped as "<body>%@</body>" over HTTP). Any thread.
    void sendData(const std::string& data);
    // Registers the record as pending (its time-out starts now), then queues the text.
    void sendDatawithEventData(const std::string& data, const std::shared_ptr<XSEventInfo>& info);
    // Writes a text to the transport at once with tag 0, bypassing the queue and the wrapping.
    void sendDirectlyWithData(const std::string& data);
    void startTLS();
    void disconnect();
    // Hands the delegate role to an authentication step until it finishes.
    void attachCertifier(const std::shared_ptr<XServerCertifier>& certifier);

    // The transport's HTTP session id; setting it reaches only an HTTP transport, where it
    // starts the poll.
    std::string sessionid() const;
    void setSessionid(const std::string& sessionid);

    // XSConnectionDelegate
    void xsconnectionDidConnectToServer(XSConnection* connection) override;
    void xsconnectionDidSecure(XSConnection* connection) override;
    void xsconnectiondidWriteDataWithTag(XSConnection* connection, long tag) override;
    void xsconnectiondidReadDatawithTag(XSConnection* connection, const std::vector<std::uint8_t>& data,
                                        long tag) override;
    void xsconnectionDidDisconnectwithError(XSConnection* connection, const net::SocketError& error) override;
    void xsconnectiondidFinishRequestWithTag(XSConnection* connection, long tag) override;
    // XSEventProcessorDelegate
    void xsEventProcessordidFinishEvent(XSEventProcessor* processor, const std::shared_ptr<XSEventInfo>& info) override;
    // XServerCertifierDelegate
    void xserverCertifierDidFinished(XServerCertifier* certifier) override;

private:
    XServer();
    std::weak_ptr<XServer> weakSelf();

    mutable std::mutex mutex_;
    AddressDict serverAddr_;
    unsigned supportProtocol_ = 0;
    unsigned currentProtocol_ = 0;
    std::string addressKey_;  // the address entry of the current transport
    std::string serverName_;
    std::string supportServerProtocolVersion_;
    std::weak_ptr<XServerDelegate> delegate_;
    std::weak_ptr<XServerDelegate> cacheDelegate_;
    std::shared_ptr<XServerCertifier> certifier_;
    std::shared_ptr<XSConnection> connection_;

    const std::shared_ptr<XSPing> ping_;
    const std::shared_ptr<XSEventProcessor> eventProcessor_;
    const std::shared_ptr<XSRequestQueue> requestQueue_;
};
