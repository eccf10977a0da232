#include "platform/net/TcpSocket.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "platform/dispatch/Dispatch.h"

namespace net {

namespace {

using asio::ip::tcp;
using Kind = SocketError::Kind;

// Bytes kept for read requests that have not been made yet; past this the socket stops
// reading and the peer is held back by TCP itself.
constexpr std::size_t kMaxBuffered = 1 << 20;
constexpr std::size_t kChunkSize = 16 * 1024;

// The network thread shared by every socket: one io_context, run by one detached thread (both
// deliberately never destroyed, so that work posted late still has somewhere to go). The thread
// stops once the process begins to exit: its handlers compare and describe errors with asio's
// error categories, statics of the process that the exit destroys, and a handler run after them
// would read destroyed objects. The categories are made before the stop is registered, so the
// stop runs before any of them is destroyed; the exit waits a moment for a handler under way.
// Before it reports its end the thread releases its OpenSSL state (the per-thread random
// generators of its handshakes): left to the thread's own exit, the release raced OpenSSL's
// exit clean-up, and a release that came after it left the generators unreachable, reported as
// leaks by the exit's leak check (exit status 1, buffered output lost). OpenSSL is set up
// before the stop is registered, so its clean-up runs after the stop and its wait.
struct NetworkThread {
    asio::io_context io{1};
    std::mutex mutex;
    std::condition_variable ended;
    bool running = true;
    std::thread::id id;
};

NetworkThread* networkThread()
{
    static NetworkThread* network = [] {
        (void)asio::system_category();
        (void)asio::error::get_netdb_category();
        (void)asio::error::get_addrinfo_category();
        (void)asio::error::get_misc_category();
        (void)asio::error::get_ssl_category();
        (void)asio::ssl::error::get_stream_category();
        OPENSSL_init_ssl(0, nullptr);
        auto* made = new NetworkThread;
        std::thread thread([made] {
            {
                auto work = asio::make_work_guard(made->io);
                made->io.run();
            }
            OPENSSL_thread_stop();
            {
                std::lock_guard lock(made->mutex);
                made->running = false;
            }
            made->ended.notify_all();
        });
        made->id = thread.get_id();
        thread.detach();
        std::atexit([] {
            NetworkThread* stopping = networkThread();
            stopping->io.stop();
            if (std::this_thread::get_id() == stopping->id) return;  // an exit from a handler
            std::unique_lock lock(stopping->mutex);
            stopping->ended.wait_for(lock, std::chrono::seconds(2), [stopping] { return !stopping->running; });
        });
        return made;
    }();
    return network;
}

asio::io_context& ioContext()
{
    return networkThread()->io;
}

bool hasTimeout(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

std::chrono::steady_clock::duration toDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// The TLS client contexts, one per trust setting, each with its trust store loaded once and
// kept for the life of the process. An SSL_CTX may be shared by connections on any thread once
// it is set up; only the per-connection SSL object carries the peer name. A CA file that
// cannot be loaded is not cached, so a later upgrade tries it again.
std::shared_ptr<asio::ssl::context> sharedTlsContext(const TcpSocket::TlsSettings& settings, std::string& error)
{
    static std::mutex mutex;
    static auto* contexts = new std::map<std::pair<std::string, bool>, std::shared_ptr<asio::ssl::context>>();
    const auto key = std::make_pair(settings.caFile, settings.trustSystemStore);
    std::lock_guard lock(mutex);
    if (auto it = contexts->find(key); it != contexts->end()) return it->second;
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    asio::error_code ec;
    if (settings.trustSystemStore) context->set_default_verify_paths(ec);
    if (!settings.caFile.empty()) {
        context->load_verify_file(settings.caFile, ec);
        if (ec) {
            error = "cannot load CA file " + settings.caFile + ": " + ec.message();
            return nullptr;
        }
    }
    context->set_verify_mode(asio::ssl::verify_peer);
    contexts->emplace(key, context);
    return context;
}

// Why a handshake failed, in words a user can act on.
std::string handshakeFailure(long verifyResult, const asio::error_code& ec)
{
    if (verifyResult == X509_V_OK) return "TLS handshake failed: " + ec.message();
    const char* reason = X509_verify_cert_error_string(verifyResult);
    if (verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return std::string("name mismatch: ") + reason;
    }
    return std::string("certificate not trusted: ") + reason;
}

}  // namespace

// The state shared by the public object, the connections it makes and the callbacks queued for
// its delegate. The mutex guards the delegate, the queue and the snapshot fields.
class TcpSocket::Impl : public std::enable_shared_from_this<Impl> {
public:
    class Connection;

    // Queues `call` on the delegate queue; it runs only if a delegate is set at that moment.
    // Any thread.
    void deliver(std::function<void(TcpSocketDelegate&)> call);

    mutable std::mutex mutex_;
    std::weak_ptr<TcpSocketDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Connection> current_;  // the connection up or under way, if any
    bool connected_ = false;
    bool secure_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::uint16_t localPort_ = 0;
};

// One connection attempt and its life. Everything below runs on the network thread; every
// asio handler holds the connection by shared_ptr, so it outlives the public object if need be.
// `closed_` is set once, by fail(), and makes every later handler a no-op.
class TcpSocket::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::weak_ptr<Impl> owner, std::string host, std::uint16_t port, double timeout)
        : owner_(std::move(owner)), host_(std::move(host)), port_(port), connectTimeout_(timeout),
          resolver_(ioContext()), socket_(ioContext()), connectTimer_(ioContext()),
          readTimer_(ioContext()), writeTimer_(ioContext())
    {
    }

    void start();
    void addRead(double timeout, long tag);
    void addWrite(std::vector<std::uint8_t> bytes, double timeout, long tag);
    void addStartTls(const TlsSettings& settings);
    // Queues the close after the writes queued so far.
    void addClose();
    // Ends the connection once: closes everything and reports `kind` to the delegate.
    void fail(Kind kind, std::string message);

private:
    struct Read {
        double timeout;
        long tag;
        std::uint64_t serial;
    };
    struct Write {
        std::vector<std::uint8_t> bytes;
        double timeout;
        long tag;
        std::uint64_t serial;
        std::optional<TlsSettings> tls;  // set on the marker where the TLS upgrade starts
        bool close = false;              // the marker where the connection is to close
    };

    void onResolved(const asio::error_code& ec, const tcp::resolver::results_type& results);
    void onConnected(const asio::error_code& ec);
    void pumpRead();
    void onRead(const asio::error_code& ec, std::size_t n);
    void serveReads();
    void pumpWrite();
    void onWritten(const asio::error_code& ec);
    void beginTls(TlsSettings settings);
    void continueTls();
    void onHandshake(const asio::error_code& ec);

    // Calls `f` with the stream to read and write: the TLS stream once the upgrade began.
    template <class F>
    void withStream(F&& f)
    {
        if (tls_) {
            f(*tls_);
        } else {
            f(socket_);
        }
    }

    std::weak_ptr<Impl> owner_;
    std::string host_;
    std::uint16_t port_;
    double connectTimeout_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    std::shared_ptr<asio::ssl::context> tlsContext_;  // shared, see sharedTlsContext
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
    std::optional<TlsSettings> pendingTls_;
    asio::steady_timer connectTimer_;  // the connect, then the TLS handshake
    asio::steady_timer readTimer_;
    asio::steady_timer writeTimer_;
    std::deque<Read> reads_;
    std::deque<Write> writes_;
    std::vector<std::uint8_t> received_;
    std::array<std::uint8_t, kChunkSize> chunk_{};
    std::uint64_t nextSerial_ = 1;
    std::uint64_t armedRead_ = 0;  // serial of the read request whose timer runs
    bool connected_ = false;
    bool closed_ = false;
    bool readInFlight_ = false;
    bool writeInFlight_ = false;
    bool tlsRequested_ = false;
    bool handshaking_ = false;  // from the TLS marker until the handshake ends
    bool peerClosed_ = false;
    bool closing_ = false;  // the close marker is queued: later writes are ignored
};

void TcpSocket::Impl::deliver(std::function<void(TcpSocketDelegate&)> call)
{
    std::shared_ptr<dispatch::Queue> queue;
    {
        std::lock_guard lock(mutex_);
        if (delegate_.expired()) return;
        queue = queue_;
    }
    auto task = [self = shared_from_this(), call = std::move(call)] {
        std::shared_ptr<TcpSocketDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) call(*delegate);
    };
    if (queue) {
        queue->async(std::move(task));
    } else {
        dispatch::mainQueue().async(std::move(task));
    }
}

void TcpSocket::Impl::Connection::start()
{
    if (closed_) return;
    if (hasTimeout(connectTimeout_)) {
        connectTimer_.expires_after(toDuration(connectTimeout_));
        connectTimer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec && !self->connected_) self->fail(Kind::ConnectTimeout, "connect timed out");
        });
    }
    resolver_.async_resolve(host_, std::to_string(port_),
                            [self = shared_from_this()](const asio::error_code& ec,
                                                        const tcp::resolver::results_type& r) {
                                self->onResolved(ec, r);
                            });
}

void TcpSocket::Impl::Connection::onResolved(const asio::error_code& ec,
                                             const tcp::resolver::results_type& results)
{
    if (closed_) return;
    if (ec) {
        fail(Kind::ConnectFailed, "cannot resolve " + host_ + ": " + ec.message());
        return;
    }
    asio::async_connect(socket_, results,
                        [self = shared_from_this()](const asio::error_code& e, const tcp::endpoint&) {
                            self->onConnected(e);
                        });
}

void TcpSocket::Impl::Connection::onConnected(const asio::error_code& ec)
{
    if (closed_) return;
    if (ec) {
        fail(Kind::ConnectFailed, "cannot connect to " + host_ + ": " + ec.message());
        return;
    }
    connected_ = true;
    connectTimer_.cancel();
    asio::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    const std::uint16_t local = socket_.local_endpoint(ignored).port();

    const auto owner = owner_.lock();
    if (!owner) return;
    bool detached = false;
    {
        std::lock_guard lock(owner->mutex_);
        if (owner->current_.get() != this) {
            // disconnect() has detached us and queued our end; report nothing but that end.
            // disconnectAfterWriting() has detached us too, but the writes queued before it
            // still go out before the close.
            detached = true;
        } else {
            owner->connected_ = true;
            owner->host_ = host_;
            owner->port_ = port_;
            owner->localPort_ = local;
        }
    }
    if (detached) {
        if (closing_) pumpWrite();
        return;
    }
    owner->deliver([host = host_, port = port_](TcpSocketDelegate& d) {
        d.didConnectToHost(host, port);
    });
    serveReads();
    pumpRead();
    pumpWrite();
}

void TcpSocket::Impl::Connection::addRead(double timeout, long tag)
{
    if (closed_) return;
    reads_.push_back({timeout, tag, nextSerial_++});
    serveReads();
}

void TcpSocket::Impl::Connection::addWrite(std::vector<std::uint8_t> bytes, double timeout, long tag)
{
    if (closed_) return;
    if (closing_) return;
    writes_.push_back({std::move(bytes), timeout, tag, nextSerial_++, std::nullopt});
    pumpWrite();
}

void TcpSocket::Impl::Connection::addStartTls(const TlsSettings& settings)
{
    if (closed_ || tlsRequested_) return;
    tlsRequested_ = true;
    writes_.push_back({{}, 0, 0, nextSerial_++, settings});
    pumpWrite();
}

void TcpSocket::Impl::Connection::addClose()
{
    if (closed_ || closing_) return;
    closing_ = true;
    writes_.push_back({{}, 0, 0, nextSerial_++, std::nullopt, true});
    pumpWrite();
}

// Keeps one read running while connected, so that the peer's close is seen even when no read
// request waits; stops while the TLS upgrade runs and while the buffer is full.
void TcpSocket::Impl::Connection::pumpRead()
{
    if (closed_ || !connected_ || readInFlight_ || handshaking_ || peerClosed_ ||
        received_.size() >= kMaxBuffered) {
        return;
    }
    readInFlight_ = true;
    withStream([this](auto& stream) {
        stream.async_read_some(asio::buffer(chunk_),
                               [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                   self->onRead(ec, n);
                               });
    });
}

void TcpSocket::Impl::Connection::onRead(const asio::error_code& ec, std::size_t n)
{
    readInFlight_ = false;
    if (closed_) return;
    received_.insert(received_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(n));
    if (handshaking_ && !tls_) {
        // The plain read was cancelled to make way for the TLS upgrade.
        continueTls();
        return;
    }
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        peerClosed_ = true;
    } else if (ec) {
        fail(Kind::Other, "read failed: " + ec.message());
        return;
    }
    serveReads();
    pumpRead();
}

// Hands buffered bytes to waiting read requests, arms the time-out of the request now at the
// head, and ends the connection once the peer has closed and every byte has been handed out.
void TcpSocket::Impl::Connection::serveReads()
{
    if (closed_ || !connected_) return;
    const auto owner = owner_.lock();
    while (!reads_.empty() && !received_.empty()) {
        const long tag = reads_.front().tag;
        reads_.pop_front();
        if (owner) {
            owner->deliver([bytes = std::move(received_), tag](TcpSocketDelegate& d) {
                d.didReadData(bytes, tag);
            });
        }
        received_.clear();
    }
    if (peerClosed_ && received_.empty()) {
        fail(Kind::None, "closed by peer");
        return;
    }
    if (!reads_.empty() && armedRead_ != reads_.front().serial) {
        const Read& head = reads_.front();
        armedRead_ = head.serial;
        if (hasTimeout(head.timeout)) {
            readTimer_.expires_after(toDuration(head.timeout));
            readTimer_.async_wait([self = shared_from_this(), serial = head.serial](const asio::error_code& e) {
                if (e || self->closed_) return;
                if (!self->reads_.empty() && self->reads_.front().serial == serial) {
                    self->fail(Kind::ReadTimeout, "read timed out");
                }
            });
        } else {
            readTimer_.cancel();
        }
    }
    pumpRead();
}

void TcpSocket::Impl::Connection::pumpWrite()
{
    while (!closed_ && connected_ && !writeInFlight_ && !handshaking_ && !writes_.empty()) {
        Write& head = writes_.front();
        if (head.close) {
            // Everything before the marker is out: the FIN follows the data, then the close.
            asio::error_code ignored;
            withStream([&ignored](auto& stream) {
                stream.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
            });
            fail(Kind::None, {});
            return;
        }
        if (head.tls) {
            TlsSettings settings = std::move(*head.tls);
            writes_.pop_front();
            beginTls(std::move(settings));
            return;
        }
        if (head.bytes.empty()) {
            const long tag = head.tag;
            writes_.pop_front();
            if (const auto owner = owner_.lock()) {
                owner->deliver([tag](TcpSocketDelegate& d) { d.didWriteData(tag); });
            }
            continue;
        }
        writeInFlight_ = true;
        if (hasTimeout(head.timeout)) {
            writeTimer_.expires_after(toDuration(head.timeout));
            writeTimer_.async_wait([self = shared_from_this(), serial = head.serial](const asio::error_code& e) {
                if (e || self->closed_) return;
                if (self->writeInFlight_ && self->writes_.front().serial == serial) {
                    self->fail(Kind::WriteTimeout, "write timed out");
                }
            });
        }
        withStream([this, &head](auto& stream) {
            asio::async_write(stream, asio::buffer(head.bytes),
                              [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                  self->onWritten(ec);
                              });
        });
        return;
    }
}

void TcpSocket::Impl::Connection::onWritten(const asio::error_code& ec)
{
    writeInFlight_ = false;
    if (closed_) return;
    writeTimer_.cancel();
    if (ec) {
        fail(Kind::Other, "write failed: " + ec.message());
        return;
    }
    const long tag = writes_.front().tag;
    writes_.pop_front();
    if (const auto owner = owner_.lock()) {
        owner->deliver([tag](TcpSocketDelegate& d) { d.didWriteData(tag); });
    }
    pumpWrite();
}

// Every write before the marker is out. Stops the plain read (its handler then continues the
// upgrade) or continues at once.
void TcpSocket::Impl::Connection::beginTls(TlsSettings settings)
{
    handshaking_ = true;
    pendingTls_ = std::move(settings);
    if (readInFlight_) {
        asio::error_code ignored;
        socket_.cancel(ignored);
        return;
    }
    continueTls();
}

// Takes the shared TLS context of the settings' trust store, wraps the same TCP socket in a TLS
// stream with the peer name to verify and starts the client handshake, bounded by the connect
// time-out.
void TcpSocket::Impl::Connection::continueTls()
{
    const TlsSettings settings = std::move(*pendingTls_);
    pendingTls_.reset();
    // Bytes the peer sent in plain text that no read request has taken yet: whatever follows
    // the peer's go-ahead for the upgrade and precedes the handshake is not the peer's to
    // send, and must never be handed out after didSecure as if it had come over TLS.
    received_.clear();
    // The same for plain text that has arrived but was not read yet (the plain read was
    // cancelled, or its data came after it ended): a TLS server says nothing before the
    // client's hello, so whatever is readable now is plain text, and read by the handshake it
    // would fail it. Only what arrives after this point can still reach the handshake.
    asio::error_code pending;
    for (std::size_t n = socket_.available(pending); !pending && n > 0; n = socket_.available(pending)) {
        socket_.read_some(asio::buffer(chunk_.data(), std::min(n, chunk_.size())), pending);
    }
    const std::string name = settings.peerName.empty() ? host_ : settings.peerName;

    std::string error;
    tlsContext_ = sharedTlsContext(settings, error);
    if (!tlsContext_) {
        fail(Kind::TlsFailed, std::move(error));
        return;
    }

    tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(socket_), *tlsContext_);
    SSL* ssl = tls_->native_handle();
    asio::error_code notIp;
    asio::ip::make_address(name, notIp);
    const bool isIp = !notIp;
    if (!isIp && !name.empty()) SSL_set_tlsext_host_name(ssl, name.c_str());
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    int ok = 0;
    if (isIp) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else if (!name.empty()) {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = X509_VERIFY_PARAM_set1_host(param, name.data(), name.size());
    }
    if (ok != 1) {
        fail(Kind::TlsFailed, "name mismatch: no usable peer name to verify");
        return;
    }

    if (hasTimeout(connectTimeout_)) {
        connectTimer_.expires_after(toDuration(connectTimeout_));
        connectTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
            if (!e && self->handshaking_) self->fail(Kind::TlsFailed, "TLS handshake timed out");
        });
    }
    tls_->async_handshake(asio::ssl::stream_base::client,
                          [self = shared_from_this()](const asio::error_code& e) { self->onHandshake(e); });
}

void TcpSocket::Impl::Connection::onHandshake(const asio::error_code& ec)
{
    if (closed_) return;
    connectTimer_.cancel();
    if (ec) {
        fail(Kind::TlsFailed, handshakeFailure(SSL_get_verify_result(tls_->native_handle()), ec));
        return;
    }
    handshaking_ = false;
    const auto owner = owner_.lock();
    if (owner) {
        {
            std::lock_guard lock(owner->mutex_);
            if (owner->current_.get() == this) owner->secure_ = true;
        }
        owner->deliver([](TcpSocketDelegate& d) { d.didSecure(); });
    }
    serveReads();
    pumpRead();
    pumpWrite();
}

void TcpSocket::Impl::Connection::fail(Kind kind, std::string message)
{
    if (closed_) return;
    closed_ = true;
    connected_ = false;
    asio::error_code ignored;
    connectTimer_.cancel();
    readTimer_.cancel();
    writeTimer_.cancel();
    resolver_.cancel();
    if (tls_) {
        tls_->next_layer().close(ignored);
    } else {
        socket_.close(ignored);
    }
    reads_.clear();
    // The write in flight still refers to its bytes until its handler runs.
    if (writeInFlight_) {
        writes_.erase(writes_.begin() + 1, writes_.end());
    } else {
        writes_.clear();
    }
    received_.clear();

    const auto owner = owner_.lock();
    if (!owner) return;
    {
        std::lock_guard lock(owner->mutex_);
        if (owner->current_.get() == this) {
            owner->current_.reset();  // our caller's handler still holds us
            owner->connected_ = false;
            owner->secure_ = false;
            owner->host_.clear();
            owner->port_ = 0;
            owner->localPort_ = 0;
        }
    }
    owner->deliver([error = SocketError{kind, kind == Kind::None ? std::string() : std::move(message)}](
                       TcpSocketDelegate& d) { d.didDisconnect(error); });
}

// ---- the public object -------------------------------------------------------------------

TcpSocket::TcpSocket(std::weak_ptr<TcpSocketDelegate> delegate,
                     std::shared_ptr<dispatch::Queue> delegateQueue)
    : impl_(std::make_shared<Impl>())
{
    impl_->delegate_ = std::move(delegate);
    impl_->queue_ = std::move(delegateQueue);
}

TcpSocket::~TcpSocket()
{
    setDelegate(nullptr);
    disconnect();
}

void TcpSocket::setDelegate(std::weak_ptr<TcpSocketDelegate> delegate)
{
    std::lock_guard lock(impl_->mutex_);
    impl_->delegate_ = std::move(delegate);
}

void TcpSocket::setDelegateQueue(std::shared_ptr<dispatch::Queue> queue)
{
    std::lock_guard lock(impl_->mutex_);
    impl_->queue_ = std::move(queue);
}

bool TcpSocket::connectToHost(const std::string& host, std::uint16_t port, double timeoutSeconds,
                              SocketError* error)
{
    auto refuse = [error](std::string message) {
        if (error) *error = {Kind::Other, std::move(message)};
        return false;
    };
    if (host.empty()) return refuse("empty host");
    if (port == 0) return refuse("port 0");
    std::shared_ptr<Impl::Connection> connection;
    {
        std::lock_guard lock(impl_->mutex_);
        if (impl_->current_) return refuse("already connected or connecting");
        connection = std::make_shared<Impl::Connection>(impl_, host, port, timeoutSeconds);
        impl_->current_ = connection;
    }
    asio::post(ioContext(), [connection] { connection->start(); });
    if (error) *error = {};
    return true;
}

void TcpSocket::writeData(std::span<const std::uint8_t> bytes, double timeoutSeconds, long tag)
{
    std::lock_guard lock(impl_->mutex_);  // held while posting: calls keep their order
    if (!impl_->current_) return;
    asio::post(ioContext(), [c = impl_->current_, data = std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                             timeoutSeconds, tag]() mutable { c->addWrite(std::move(data), timeoutSeconds, tag); });
}

void TcpSocket::writeData(std::string_view bytes, double timeoutSeconds, long tag)
{
    writeData(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), timeoutSeconds, tag);
}

void TcpSocket::readData(double timeoutSeconds, long tag)
{
    std::lock_guard lock(impl_->mutex_);
    if (!impl_->current_) return;
    asio::post(ioContext(), [c = impl_->current_, timeoutSeconds, tag] { c->addRead(timeoutSeconds, tag); });
}

void TcpSocket::startTLS(const TlsSettings& settings)
{
    std::lock_guard lock(impl_->mutex_);
    if (!impl_->current_) return;
    asio::post(ioContext(), [c = impl_->current_, settings] { c->addStartTls(settings); });
}

// Takes the connection up or under way out of the socket and clears the snapshot, then posts
// its end to the network thread under the lock, after every call posted before (so the writes
// queued before are queued first). Nothing when no connection is up or under way.
void TcpSocket::detach(bool afterWriting)
{
    std::lock_guard lock(impl_->mutex_);
    std::shared_ptr<Impl::Connection> connection = std::move(impl_->current_);
    impl_->current_.reset();
    impl_->connected_ = false;
    impl_->secure_ = false;
    impl_->host_.clear();
    impl_->port_ = 0;
    impl_->localPort_ = 0;
    if (!connection) return;
    asio::post(ioContext(), [connection, afterWriting] {
        if (afterWriting) {
            connection->addClose();
        } else {
            connection->fail(Kind::None, {});
        }
    });
}

void TcpSocket::disconnect()
{
    detach(false);
}

void TcpSocket::disconnectAfterWriting()
{
    detach(true);
}

bool TcpSocket::isConnected() const
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->connected_;
}

bool TcpSocket::isSecure() const
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->secure_;
}

std::string TcpSocket::connectedHost() const
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->host_;
}

std::uint16_t TcpSocket::connectedPort() const
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->port_;
}

std::uint16_t TcpSocket::localPort() const
{
    std::lock_guard lock(impl_->mutex_);
    return impl_->localPort_;
}

}  // namespace net
