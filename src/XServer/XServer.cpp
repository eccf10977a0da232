/*
 * Joins a transport, a request queue, a pinger and an event processor behind one object. Outgoing
 * data becomes a request that the queue's worker writes to the transport; the transport's
 * callbacks come back here and go on to the current delegate. setSupportProtocol creates the
 * transport and must come before startLoginServerWithError. mutex_ guards the settings and is not
 * held while the delegate is called, so a delegate may call back into the facade.
 */
#include "XServer/XServer.h"

#include "XServer/XSEventInfo.h"
#include "XServer/XSHTTPConnection.h"
#include "XServer/XSPing.h"
#include "XServer/XSRequest.h"
#include "XServer/XSRequestQueue.h"
#include "XServer/XSTCPConection.h"
#include "XServer/XServerDelegate.h"
#include "platform/net/SocketError.h"

const char* const XServerTCPAddr = "XServerTCPAddr";
const char* const XServerHTTPAddr = "XServerHTTPAddr";
const char* const XServerHTTPSAddr = "XServerHTTPSAddr";

XServer::XServer()
    : ping_(std::make_shared<XSPing>()), eventProcessor_(std::make_shared<XSEventProcessor>()),
      requestQueue_(std::make_shared<XSRequestQueue>())
{
}

// The parts link back to the facade through weak pointers, which can be formed only once a
// shared_ptr owns it; the constructor is too early for that.
std::shared_ptr<XServer> XServer::make()
{
    std::shared_ptr<XServer> server(new XServer());
    server->requestQueue_->setServer(server);
    server->ping_->setServer(server);
    server->eventProcessor_->setDelegate(std::static_pointer_cast<XSEventProcessorDelegate>(server));
    return server;
}

XServer::~XServer()
{
    ping_->cancel();
    eventProcessor_->setDelegate({});
    // connection() hands out strong pointers, so the transport may outlive the facade and must
    // stop reporting to it.
    if (connection_) connection_->setConnectionDelegate({});
}

std::weak_ptr<XServer> XServer::weakSelf()
{
    return std::static_pointer_cast<XServer>(shared_from_this());
}

XServer::AddressDict XServer::serverAddr() const
{
    std::lock_guard lock(mutex_);
    return serverAddr_;
}

void XServer::setServerAddr(const AddressDict& addresses)
{
    std::shared_ptr<XSConnection> transport;
    std::string url;
    {
        std::lock_guard lock(mutex_);
        serverAddr_ = addresses;
        // Before a transport exists the addresses are only kept; setSupportProtocol looks up the
        // right one when it makes the transport.
        if (!connection_) return;
        transport = connection_;
        // The entry the transport was made for: an HTTPS transport keeps its HTTPS address
        // (its protocol number, 2, alone would name the plain HTTP one).
        const std::string& key = addressKey_;
        const auto it = serverAddr_.find(key);
        url = it == serverAddr_.end() ? std::string() : it->second;
    }
    transport->setServerAddress(url);
}

unsigned XServer::supportProtocol() const
{
    std::lock_guard lock(mutex_);
    return supportProtocol_;
}

// The first matching bit wins, in the order TCP, HTTPS, HTTP: a mask with both TCP and HTTP gives
// a TCP transport. A match makes a new transport even when one of the same kind exists. A mask
// with none of these bits keeps the present transport and its protocol number.
void XServer::setSupportProtocol(unsigned mask)
{
    std::shared_ptr<XSConnection> transport;
    {
        std::lock_guard lock(mutex_);
        supportProtocol_ = mask;
        if (mask & kProtocolTCP) {
            connection_ = std::make_shared<XSTCPConection>();
            addressKey_ = XServerTCPAddr;
            currentProtocol_ = 1;
        } else if (mask & kProtocolHTTPS) {
            connection_ = std::make_shared<XSHTTPConnection>();
            addressKey_ = XServerHTTPSAddr;
            currentProtocol_ = 2;
        } else if (mask & kProtocolHTTP) {
            connection_ = std::make_shared<XSHTTPConnection>();
            addressKey_ = XServerHTTPAddr;
            currentProtocol_ = 2;
        } else {
            transport = connection_;
        }
        // transport is still null only if a branch above made a new connection_ or there is none
        // at all. A kept transport is already wired up and skips this block.
        if (!transport && connection_) {
            transport = connection_;
            transport->setConnectionDelegate(std::static_pointer_cast<XSConnectionDelegate>(
                std::static_pointer_cast<XServer>(shared_from_this())));
            const auto it = serverAddr_.find(addressKey_);
            transport->setServerAddress(it == serverAddr_.end() ? std::string() : it->second);
        }
        if (transport && !serverName_.empty()) transport->setServerName(serverName_);
    }
    // With no transport this stores an empty link, and requests that run meanwhile write nothing.
    requestQueue_->setConnection(transport);
}

unsigned XServer::currentProtocol() const
{
    std::lock_guard lock(mutex_);
    return currentProtocol_;
}

std::string XServer::serverName() const
{
    std::lock_guard lock(mutex_);
    return serverName_;
}

// The name is only stored here; setSupportProtocol passes it to the transport, so set it before
// choosing the protocol.
void XServer::setServerName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    serverName_ = name;
}

std::string XServer::supportServerProtocolVersion() const
{
    std::lock_guard lock(mutex_);
    return supportServerProtocolVersion_;
}

void XServer::setSupportServerProtocolVersion(const std::string& version)
{
    std::lock_guard lock(mutex_);
    supportServerProtocolVersion_ = version;
}

std::shared_ptr<XServerDelegate> XServer::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void XServer::setDelegate(std::weak_ptr<XServerDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<XServerDelegate> XServer::cacheDelegate() const
{
    std::lock_guard lock(mutex_);
    return cacheDelegate_.lock();
}

std::shared_ptr<XSConnection> XServer::connection() const
{
    std::lock_guard lock(mutex_);
    return connection_;
}

bool XServer::startLoginServerWithError(net::SocketError* error)
{
    std::shared_ptr<XSConnection> transport;
    std::string url;
    {
        std::lock_guard lock(mutex_);
        transport = connection_;
        const auto it = serverAddr_.find(XServerTCPAddr);
        if (it != serverAddr_.end()) url = it->second;
    }
    if (!transport) {
        if (error) *error = {net::SocketError::Kind::Other, "no transport chosen"};
        return false;
    }
    // Called after mutex_ is released, because a report made during the call would need it in
    // delegate().
    return transport->connectServererror(url, error);
}

// Over HTTP (protocol 2) "<a/>" goes out as "<body><a/></body>"; over TCP it goes out unchanged.
// requestWithBody stores the request before add queues it, so the entry is there when the
// transport reports the write and remove looks for it.
void XServer::sendData(const std::string& data)
{
    const std::string body = currentProtocol() == 2 ? "<body>" + data + "</body>" : data;
    requestQueue_->add(requestQueue_->requestWithBody(body));
}

void XServer::sendDatawithEventData(const std::string& data, const std::shared_ptr<XSEventInfo>& info)
{
    // The event is handed over before the data is queued, so a quick answer cannot get ahead of
    // it.
    eventProcessor_->addEvent(info);
    sendData(data);
}

// Skips the queue and the "<body>" wrapping: the text goes out ahead of requests still waiting,
// and no sendDict entry is made.
void XServer::sendDirectlyWithData(const std::string& data)
{
    if (const auto transport = connection()) transport->writeDatatag(data, 0);
}

void XServer::startTLS()
{
    if (const auto transport = connection()) transport->startTLS();
}

void XServer::disconnect()
{
    ping_->cancel();
    const auto transport = connection();
    if (transport) {
        // The delegate goes first, so that closing the transport is not reported as a lost
        // connection.
        transport->setConnectionDelegate({});
        transport->disconnect();
    }
    eventProcessor_->setDelegate({});
}

// Puts a certifier step in front of the delegate until xserverCertifierDidFinished restores the
// saved one. If the step is not an XServerDelegate the cast gives null, and reports reach nobody
// in the meantime. Attach one step at a time: a second attach before the first has finished would
// overwrite the saved delegate.
void XServer::attachCertifier(const std::shared_ptr<XServerCertifier>& certifier)
{
    if (!certifier) return;
    {
        std::lock_guard lock(mutex_);
        cacheDelegate_ = delegate_;
        certifier_ = certifier;
        // The step becomes the delegate only when it also hears the facade's reports.
        delegate_ = std::dynamic_pointer_cast<XServerDelegate>(certifier);
    }
    certifier->setServer(weakSelf());
    certifier->setDelegate(std::static_pointer_cast<XServerCertifierDelegate>(
        std::static_pointer_cast<XServer>(shared_from_this())));
}

void XServer::xserverCertifierDidFinished(XServerCertifier* /*certifier*/)
{
    std::lock_guard lock(mutex_);
    delegate_ = cacheDelegate_;
    cacheDelegate_.reset();
    certifier_.reset();
}

std::string XServer::sessionid() const
{
    const auto transport = connection();
    return transport ? transport->sessionid() : std::string();
}

void XServer::setSessionid(const std::string& sessionid)
{
    const auto transport = connection();
    // Keeping the id also starts the poll, which only the HTTP transports have; over TCP the call
    // does nothing.
    if (transport && transport->protocol() == 2) transport->setSessionid(sessionid);
}

void XServer::xsconnectionDidConnectToServer(XSConnection* /*connection*/)
{
    if (const auto receiver = delegate()) receiver->xserverdidConnectToHost(this);
}

void XServer::xsconnectionDidSecure(XSConnection* /*connection*/)
{
    if (const auto receiver = delegate()) receiver->xserverdidStartTLS(this);
}

void XServer::xsconnectiondidWriteDataWithTag(XSConnection* /*connection*/, long tag)
{
    // The receiver is told first, so the body of this tag can still be looked up during the call.
    // The entry is dropped even when there is no receiver.
    if (const auto receiver = delegate()) receiver->xserverdidSentData(this);
    requestQueue_->remove(tag);
}

void XServer::xsconnectiondidReadDatawithTag(XSConnection* /*connection*/, const std::vector<std::uint8_t>& data,
                                             long /*tag*/)
{
    if (const auto receiver = delegate()) receiver->xserverdidReceiveData(this, data);
}

void XServer::xsconnectionDidDisconnectwithError(XSConnection* /*connection*/, const net::SocketError& error)
{
    // The receiver gets a pointer to the caller's error and must copy what it wants to keep.
    if (const auto receiver = delegate()) receiver->xserverDidDisconnectwithError(this, &error);
}

// Clears the stored request without telling the delegate, unlike a reported write.
void XServer::xsconnectiondidFinishRequestWithTag(XSConnection* /*connection*/, long tag)
{
    requestQueue_->remove(tag);
}

void XServer::xsEventProcessordidFinishEvent(XSEventProcessor* /*processor*/, const std::shared_ptr<XSEventInfo>& info)
{
    if (const auto receiver = delegate()) receiver->xserverdidFinishEvent(this, info);
}
