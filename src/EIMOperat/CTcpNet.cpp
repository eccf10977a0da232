#include "EIMOperat/CTcpNet.h"

#include <exception>
#include <limits>

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/TcpSocket.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The server's stream as it stands after its TLS go-ahead, for a reader that starts there.
constexpr char kStreamInside[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

}  // namespace

// One stream's reader with its tree, handlers and the login record given to them as user
// data. Parsing holds a reference, so tearing down during a parse frees it only afterwards.
struct CTcpNet::Stream {
    tagXmlState state;
    CProcessStreamOpen streamOpen;
    CProcessStreamClose streamClose;
    std::shared_ptr<CNetDataProcess> router;
    std::shared_ptr<CEIMLoginInfo> loginInfo;
    std::unique_ptr<CXmlParser> parser;

    ~Stream()
    {
        parser.reset();
        CXmlNodeOperat::XmlDestroyState(&state);
    }
};

std::shared_ptr<CTcpNet> CTcpNet::create()
{
    std::shared_ptr<CTcpNet> tcp(new CTcpNet());
    tcp->queue_ = dispatch::Queue::makeSerial("engine.tcp");
    std::lock_guard<std::mutex> lock(tcp->socketMutex_);
    tcp->newSocketLocked();
    return tcp;
}

CTcpNet::~CTcpNet()
{
    freeSocket();
    // The queue's thread ends with the queue (joined here, unless this is its own thread).
}

void CTcpNet::newSocketLocked()
{
    socket_ = std::make_shared<net::TcpSocket>(weak_from_this(), queue_);
}

void CTcpNet::post(std::function<void()> task)
{
    queue_->async(std::move(task));
}

int CTcpNet::ConnectEIMServer()
{
    auto login = CGlbParam::instance().LoginInfo();
    if (!login) return 1;
    const int port = login->Tcp_ServerPort();
    if (port <= 0 || port > std::numeric_limits<std::uint16_t>::max()) return 1;
    // The new connection's state is ready before its connect starts: a connect refused at once
    // is handled on another thread, maybe before connectToHost has returned, and its loss must
    // be reported (not taken for the previous connection's, already reported) and leave the
    // connection paused.
    // The login's state of the connection before goes with it (cleared before the new number is
    // taken, so that whoever sees the number sees the state clear): a reopen of the stream or a
    // handshake of an ended connection says nothing of this one.
    tslStarted_.store(false);
    secondResetStream_.store(false);
    lossReported_.store(false);
    streamEnded_.store(false);
    runState_.store(1);
    connection_.fetch_add(1);
    InitXmlParser();
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!socket_) newSocketLocked();
    socket_->setDelegate(weak_from_this());  // a lost connection before may have detached it
    net::SocketError error;
    if (!socket_->connectToHost(login->Tcp_ServerHost(), static_cast<std::uint16_t>(port),
                                CGlbParam::instance().TcpConnectTimeout(), &error)) {
        ns::logWarning("[EIMOperat] connect not started: {}", error.message);
        return 1;
    }
    return 0;
}

int CTcpNet::SendDataIqId(const std::string& text, int /*iqId*/)
{
    if (text.empty()) return 1;
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!socket_) return 1;
    socket_->writeData(std::string_view(text), kWriteTimeout, 0);
    return 0;
}

void CTcpNet::EndStream()
{
    // Marked first: the server may close as soon as it has read the end.
    streamEnded_.store(true);
    (void)SendDataIqId("</stream:stream>", kIqIdNone);
}

long CTcpNet::keepAfterWrite(std::function<void()> then)
{
    std::lock_guard<std::mutex> lock(thenMutex_);
    const long tag = ++nextThenTag_;
    afterWrite_[tag] = std::move(then);
    return tag;
}

bool CTcpNet::writeTagged(const std::string& text, long tag)
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!socket_ || text.empty()) return false;
    socket_->writeData(std::string_view(text), kWriteTimeout, tag);
    return true;
}

int CTcpNet::SendDataIqIdThen(const std::string& text, std::function<void()> written)
{
    const long tag = keepAfterWrite(std::move(written));
    if (writeTagged(text, tag)) return 0;
    std::lock_guard<std::mutex> lock(thenMutex_);
    afterWrite_.erase(tag);
    return 1;
}

void CTcpNet::SendDataThen(const std::string& text, std::function<void()> then)
{
    const long tag = keepAfterWrite(std::move(then));
    if (!writeTagged(text, tag)) didWriteData(tag);
}

void CTcpNet::didWriteData(long tag)
{
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> lock(thenMutex_);
        auto it = afterWrite_.find(tag);
        if (it == afterWrite_.end()) return;
        then = std::move(it->second);
        afterWrite_.erase(it);
    }
    if (then) then();
}

std::string CTcpNet::TlsPeerName()
{
    CGlbParam& glb = CGlbParam::instance();
    // As XMPP clients do: the certificate names the service, whatever address reached it (an IP
    // address, or a host that differs from the domain).
    std::string domain = glb.ServerName();
    if (!domain.empty()) return domain;
    auto login = glb.LoginInfo();
    return login ? login->Tcp_ServerHost() : std::string();
}

void CTcpNet::startTLS()
{
    // The go-ahead ends the plain part of the stream: what the server wrote after it in the same
    // read, whole elements or the start of one, did not come over TLS and is never read. The
    // reader in use stops once the element being handled returns; the bytes that come over TLS
    // go to a fresh reader that already stands inside the stream (the stream is not opened
    // again after the handshake).
    std::shared_ptr<Stream> plain;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        plain = stream_;
    }
    if (plain && plain->parser) plain->parser->StopParse();
    InitXmlParser(true);

    CGlbParam& glb = CGlbParam::instance();
    net::TcpSocket::TlsSettings settings;
    settings.peerName = TlsPeerName();
    settings.caFile = glb.TrustedCAFile();
    settings.trustSystemStore = true;
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_) socket_->startTLS(settings);
}

void CTcpNet::InitXmlParser(bool insideStream)
{
    auto stream = std::make_shared<Stream>();
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&stream->state, true);
    stream->router = CGlbParam::instance().NetProcess();
    stream->loginInfo = CGlbParam::instance().LoginInfo();
    stream->parser = std::make_unique<CXmlParser>();
    stream->parser->SetXmlProState(&stream->state);
    if (insideStream) {
        // Read before any handler is set: this opening is the reader's, not the server's.
        (void)stream->parser->ParseData(std::string_view(kStreamInside));
    }
    void* user = stream->loginInfo.get();
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &stream->state, 1, CXmlNodeOperat::kXmlCallbackOpen, &stream->streamOpen, user);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &stream->state, 1, CXmlNodeOperat::kXmlCallbackClose, &stream->streamClose, user);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &stream->state, 2, CXmlNodeOperat::kXmlCallbackClose, stream->router.get(), user);
    std::lock_guard<std::mutex> lock(streamMutex_);
    stream_ = std::move(stream);
}

void CTcpNet::UnInitXmlParser()
{
    std::shared_ptr<Stream> old;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        old.swap(stream_);
    }
    if (old && old->parser) old->parser->StopParse();
}

void CTcpNet::resetXmlParser()
{
    UnInitXmlParser();
    InitXmlParser();
}

void CTcpNet::removeSocketDelegate()
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_) socket_->setDelegate(nullptr);
}

void CTcpNet::freeSocket()
{
    std::shared_ptr<net::TcpSocket> socket;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket.swap(socket_);
    }
    if (socket) {
        socket->setDelegate(nullptr);
        // The socket may outlive this object on the network thread: it keeps no queue of ours.
        socket->setDelegateQueue(nullptr);
        socket->disconnect();
    }
}

void CTcpNet::Pause()
{
    if (runState_.exchange(2) == 2) return;
    // The connection ends here: what was posted for it finds another number from now on.
    connection_.fetch_add(1);
    UnInitXmlParser();
    tslStarted_.store(false);
    secondResetStream_.store(false);
    freeSocket();
    // What the ended connection had not written never will be.
    std::lock_guard<std::mutex> lock(thenMutex_);
    afterWrite_.clear();
}

void CTcpNet::Close()
{
    Pause();
}

void CTcpNet::Resume()
{
    Close();
    // A new number even when already paused: work posted for the paused transport (a reopen of
    // its stream, say) finds another connection once it is running again.
    connection_.fetch_add(1);
    runState_.store(1);
    InitXmlParser();
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!socket_) newSocketLocked();
}

void CTcpNet::requestRead()
{
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_) socket_->readData(-1, 0);
}

void CTcpNet::didConnectToHost(const std::string& /*host*/, std::uint16_t /*port*/)
{
    // One read stays outstanding from now on (renewed after every read).
    requestRead();
    if (auto login = CGlbParam::instance().EIMLogin()) login->TcpLogin_OpenStream();
}

void CTcpNet::didSecure()
{
    tslStarted_.store(true);
    if (auto login = CGlbParam::instance().EIMLogin()) login->StartLogin_NonSASL();
}

void CTcpNet::parseBytes(const std::uint8_t* data, std::size_t size)
{
    // Declared first, so the events the handlers report reach the delegate only after the parse
    // lock is released and the stream reference dropped: a delegate may then close the engine.
    EIMDeferredReports deferred;
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        stream = stream_;
    }
    if (!stream || !stream->parser) return;
    std::lock_guard<std::mutex> parseLock(parseMutex_);
    try {
        const int rc = stream->parser->ParseData(std::span<const std::uint8_t>(data, size));
        if (rc == kXmlParseMalformed) {
            // A broken stream cannot be read further: end the connection like a lost one.
            ns::logWarning("[EIMOperat] malformed XML from the server (error {})", stream->parser->lastXmlError());
            stream->parser->StopParse();
            reportLoss();
        }
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] parse failed: {}", e.what());
    }
}

void CTcpNet::didReadData(const std::vector<std::uint8_t>& bytes, long /*tag*/)
{
    parseBytes(bytes.data(), bytes.size());
    if (runState_.load() != 2) requestRead();
}

void CTcpNet::reportLoss(int errorCode)
{
    if (lossReported_.exchange(true)) return;
    removeSocketDelegate();
    dispatch::globalQueue().async([weak = weak_from_this(), connection = connection_.load(), errorCode] {
        CGlbParam& glb = CGlbParam::instance();
        auto tcp = weak.lock();
        if (!tcp || glb.TcpNet() != tcp || tcp->connection_.load() != connection) return;
        if (glb.ConnectType() == kConnectTypeTcp) glb.disconnect(errorCode);
    });
}

void CTcpNet::didDisconnect(const net::SocketError& error)
{
    CGlbParam& glb = CGlbParam::instance();
    if (error.kind == net::SocketError::Kind::ConnectTimeout) {
        ns::logInfo("[EIMOperat] connect timed out");
        // Nothing is connected: the login may be started again.
        if (glb.EIMStatus() == kEIMStatusConnecting || glb.EIMStatus() == kEIMStatusLoggingIn) {
            glb.setEIMStatus(kEIMStatusOpen);
        }
        glb.reportEvent(kEventTcpLogin, nullptr, kEventStatusTimedOut, kEventErrorNone, nullptr);
        return;
    }
    if (streamEnded_.load()) {
        ns::logInfo("[EIMOperat] connection ended after the client's stream end");
        removeSocketDelegate();
        return;
    }
    // A refused certificate is reported as a lost connection, like any other end; the log says
    // why, so that a user can tell it from a network fault.
    if (error.kind == net::SocketError::Kind::TlsFailed) {
        ns::logWarning("[EIMOperat] TLS refused: {}", error.message);
    } else {
        ns::logInfo("[EIMOperat] connection ended: {}", net::toString(error.kind));
    }
    // A read or write time-out ends the connection too (the socket closes it), so every end
    // other than the connect time-out is reported as a lost connection; one that never came up
    // says so, for the service to ask where the server is now.
    reportLoss(error.kind == net::SocketError::Kind::ConnectFailed ? kEventErrorConnectFailed : kEventErrorPaused);
}
