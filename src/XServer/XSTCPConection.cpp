/*
 * Drives one socket and lets a separate handler object receive its callbacks. connectServererror
 * must come first: it ties the handler to the owning shared_ptr, and until then callbacks are
 * dropped. Reports go from the socket through the handler to the connection delegate, and
 * didReadData then asks for the next chunk. The delegate is called without socketMutex_, so it may
 * write or disconnect from inside a report.
 */
#include "XServer/XSTCPConection.h"

#include "EIMOperat/CGlbParam.h"
#include "XServer/XSConnectionDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/TcpSocket.h"
#include "platform/net/TcpSocketDelegate.h"

// Passes the socket's callbacks to the transport's delegate. Holds the transport weakly, so a
// callback that arrives while the transport goes away reaches nobody.
class XSTCPConection::SocketHandler : public net::TcpSocketDelegate {
public:
    explicit SocketHandler(XSTCPConection* owner) : owner_(owner) {}

    // Called once the owner is held by a shared_ptr (a transport is always made shared).
    void bind(std::weak_ptr<XSConnection> owner) { weakOwner_ = std::move(owner); }

    void didConnectToHost(const std::string&, std::uint16_t) override
    {
        withDelegate([](XSConnection* c, XSConnectionDelegate& d) { d.xsconnectionDidConnectToServer(c); });
    }
    void didSecure() override
    {
        withDelegate([](XSConnection* c, XSConnectionDelegate& d) { d.xsconnectionDidSecure(c); });
    }
    void didWriteData(long tag) override
    {
        withDelegate([tag](XSConnection* c, XSConnectionDelegate& d) { d.xsconnectiondidWriteDataWithTag(c, tag); });
    }
    void didReadData(const std::vector<std::uint8_t>& bytes, long tag) override
    {
        withDelegate([&bytes, tag](XSConnection* c, XSConnectionDelegate& d) {
            d.xsconnectiondidReadDatawithTag(c, bytes, tag);
        });
        // Keep a read outstanding for whatever the server sends next.
        if (const auto owner = weakOwner_.lock()) {
            // The lock keeps this read from falling between another thread's write and the read
            // that belongs to it. The -1 sets no time limit.
            std::lock_guard lock(owner_->socketMutex_);
            owner_->asyncSocket_->readData(-1, 0);
        }
    }
    void didDisconnect(const net::SocketError& error) override
    {
        withDelegate([&error](XSConnection* c, XSConnectionDelegate& d) { d.xsconnectionDidDisconnectwithError(c, error); });
    }

private:
    template <class F>
    void withDelegate(F&& f)
    {
        // Both strong pointers last for the whole call, so neither the transport nor its delegate
        // can be destroyed while a report runs.
        const auto owner = weakOwner_.lock();
        if (!owner) return;
        if (const auto delegate = owner->connectionDelegate()) f(owner.get(), *delegate);
    }

    XSTCPConection* owner_;  // valid while weakOwner_ locks
    std::weak_ptr<XSConnection> weakOwner_;
};

// handler_ is declared before asyncSocket_ and so exists when the socket takes it. The handler
// gets a raw pointer because no shared_ptr owns the transport yet.
XSTCPConection::XSTCPConection()
    : XSConnection(1), handler_(std::make_shared<SocketHandler>(this)),
      asyncSocket_(std::make_unique<net::TcpSocket>(handler_, nullptr))
{
}

XSTCPConection::~XSTCPConection()
{
    asyncSocket_->setDelegate(nullptr);
    asyncSocket_->disconnectAfterWriting();
}

bool XSTCPConection::connectServererror(const std::string& address, net::SocketError* error)
{
    handler_->bind(std::static_pointer_cast<XSConnection>(shared_from_this()));
    setServerAddress(address);
    const XSAddress url = serverAddress();
    std::lock_guard lock(socketMutex_);
    // disconnect takes the handler away, so it is put back here for a further connection.
    asyncSocket_->setDelegate(handler_);
    return asyncSocket_->connectToHost(url.host, url.port, kConnectTimeout, error);
}

void XSTCPConection::writeDatatag(const std::string& data, long tag)
{
    std::lock_guard lock(socketMutex_);
    asyncSocket_->writeData(data, kWriteTimeout, tag);
    asyncSocket_->readData(-1, tag);
}

void XSTCPConection::startTLS()
{
    net::TcpSocket::TlsSettings settings;
    // The peer name is the host of the stored address, so the address must be set before TLS
    // starts.
    settings.peerName = serverAddress().host;
    settings.caFile = CGlbParam::instance().TrustedCAFile();
    std::lock_guard lock(socketMutex_);
    asyncSocket_->startTLS(settings);
}

bool XSTCPConection::isSecure() const
{
    return asyncSocket_->isSecure();  // the socket keeps its own snapshot under its lock
}

void XSTCPConection::disconnect()
{
    std::lock_guard lock(socketMutex_);
    // Removed first, so that the closing itself is not reported.
    asyncSocket_->setDelegate(nullptr);
    asyncSocket_->disconnectAfterWriting();
}
