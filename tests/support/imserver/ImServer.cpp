/*
 * Runs a scripted XMPP-style server on loopback, for tests of a client's login, TLS upgrade and
 * message traffic. An accept thread gives each client a Connection with a thread of its own, which
 * reads bytes, cuts them into elements and passes each to handleElement; there it is recorded,
 * offered to the script and otherwise answered as a snapshot of the options says. Test threads
 * don't write to sockets: they change options under the server's mutex or queue work on a
 * Connection and wake its thread. The condition variable announces new records, open and close
 * events, finished script calls and stopping. start() comes first, and stop() joins the threads.
 */
#include "tests/support/imserver/ImServer.h"

#include "tests/support/PeerRecords.h"
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace kvtest {

namespace {
// Whether this thread is inside a call of the server's script.
thread_local bool tInsideScript = false;
}  // namespace

namespace {

// Serves both as the poll timeout of a connection's loop and as the quiet time after the last read
// before merged answers go out. In merge mode, answers to elements that arrive less than 100 ms
// apart therefore leave in one write.
constexpr std::chrono::milliseconds kMergeSilence{100};
constexpr const char* kTlsNs = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";

// Decodes %XX escapes (the client URL-encodes the login name).
std::string urlDecode(std::string_view text)
{
    // An escape counts only when two characters follow the percent sign and strtol consumes both,
    // so "user%40corp" gives "user@corp" (0x40 is 64, the at sign). A cut-off "%4" at the end or a
    // "%zz" is copied through unchanged instead of failing.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex(text.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                // Skips the two hex digits; the loop's own increment skips the percent sign.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Builds the address list that refusal() puts into redirect answers. A negative port means none is
// given and the attribute is left out, while port 0 is written. An empty list still yields the
// enclosing element.
std::string addressItems(const std::vector<ImServerAddress>& addresses)
{
    std::string out = "<eimserver>";
    for (const auto& a : addresses) {
        out += "<item proto='" + ImXmlScanner::encode(a.proto) + "' host='" + ImXmlScanner::encode(a.host) + "'";
        if (a.port >= 0)
            out += " port='" + std::to_string(a.port) + "'";
        out += "/>";
    }
    return out + "</eimserver>";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One accepted client. All socket and TLS I/O happens on the connection's own thread; other
// threads hand it work through the outbox and wake it with the eventfd.
class ImServer::Connection {
public:
    // Takes ownership of the accepted socket. The eventfd is non-blocking, so a thread that
    // signals it can't get stuck there.
    Connection(int fd, int number) : fd_(fd), number_(number), wake_(eventfd(0, EFD_NONBLOCK)) {}
    // After run() has ended, the TLS object and the socket are already gone and just the eventfd
    // is left to close. The other two branches cover a connection whose run() never got that far.
    ~Connection()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
        if (wake_ >= 0)
            ::close(wake_);
    }

    int number() const { return number_; }
    bool secure() const { return ssl_ != nullptr; }

    // Any thread: queue text for the connection thread to write. False once the connection is
    // being dropped or closed: the text would never be written.
    bool enqueue(std::string text)
    {
        {
            std::lock_guard lock(mutex_);
            // Checked under the same lock that sets the flags, so a text is either queued before
            // the drop or close request or refused.
            if (dropRequested_ || closeRequested_)
                return false;
            outbox_.push_back(std::move(text));
        }
        wake();
        return true;
    }
    // Asks the connection thread to write what merge mode holds back. merged_ belongs to that
    // thread, so the caller sets a flag and wakes it rather than touching the text.
    void requestFlush()
    {
        {
            std::lock_guard lock(mutex_);
            flushRequested_ = true;
        }
        wake();
    }
    // Any thread: ends the connection; shutting the socket down also unblocks a blocked read or
    // TLS handshake.
    void requestDrop()
    {
        // The lock is held across the shutdown because run() closes fd_ and sets it to -1 under
        // the same lock. Without it the descriptor number could already belong to another socket.
        std::lock_guard lock(mutex_);
        dropRequested_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        // The shutdown wakes a blocked read or handshake; the eventfd makes the poll in run()
        // return with work for serviceOutbox(), which then sees the drop flag.
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
        }
    }
    // Any thread: ends the connection after writing what is queued for it: its sending side is
    // shut, and what the client still sends (for up to a second) is read and handled.
    void requestClose()
    {
        {
            std::lock_guard lock(mutex_);
            closeRequested_ = true;
        }
        wake();
    }
    // Turns true once run() has released the socket. The server calls this while it holds its own
    // mutex, so the lock order is server first, then connection. Code in this class must therefore
    // not call into the server while holding its own mutex.
    bool closed() const
    {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Connection thread: reads, scans and hands each element to the server until the client
    // or a drop ends the connection.
    void run(ImServer& server)
    {
        ImXmlScanner scanner;
        char buffer[16384];
        auto lastRead = std::chrono::steady_clock::now();
        // Set once a close was asked for: the moment at which the loop stops even if the client
        // keeps its side open.
        std::optional<std::chrono::steady_clock::time_point> closingUntil;
        while (!finished_) {
            if (closingUntil && std::chrono::steady_clock::now() >= *closingUntil)
                break;
            // Bytes that OpenSSL has already decrypted are invisible to poll(), which looks at the
            // socket alone. Without this check, the rest of a TLS record larger than the buffer
            // would wait until the client sent something more.
            bool readable = ssl_ && SSL_pending(ssl_) > 0;
            if (!readable) {
                pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
                // The timeout lets the loop come round without traffic, to notice the merge
                // silence and the closing deadline.
                const int n = ::poll(fds, 2, static_cast<int>(kMergeSilence.count()));
                if (n < 0 && errno != EINTR)
                    break;
                if (n > 0 && (fds[1].revents & POLLIN)) {
                    std::uint64_t count = 0;
                    // Reading resets the eventfd's counter to zero, so several wakes collapse into
                    // one pass. It must happen before the outbox is served: a push that arrives
                    // afterwards raises the counter again and is not missed.
                    [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
                    const Outbox state = serviceOutbox(server);
                    if (state == Outbox::Drop)
                        break;
                    // closeRequested_ stays set, so later wakes report Close again. Testing
                    // closingUntil keeps them from pushing the one-second deadline further out.
                    if (state == Outbox::Close && !closingUntil) {
                        ::shutdown(fd_, SHUT_WR);
                        closingUntil = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    }
                }
                // A hang-up or socket error counts as readable too, so the read below returns zero
                // or less and ends the loop.
                readable = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
                // Reached on a poll timeout and also after a wake without input, hence the
                // separate check of the time since the last read.
                if (!readable && !merged_.empty()
                    && std::chrono::steady_clock::now() - lastRead >= kMergeSilence)
                    writeNow(std::exchange(merged_, {}), server.snapshot().writeMode);
            }
            if (!readable)
                continue;
            const int got = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                                 : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
            // Zero is the client's orderly end and a negative value a failure, such as the
            // shutdown made by requestDrop(). Both end the connection without a further answer,
            // and text held back by merge mode is discarded.
            if (got <= 0)
                break;
            lastRead = std::chrono::steady_clock::now();
            scanner.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            ImXmlScanner::Element element;
            // One read may complete several elements or none; the scanner keeps a partial one for
            // the next read. finished_ is tested for each element, so whatever follows a stream
            // end or a script's drop in the same read is not handled.
            while (!finished_ && scanner.next(element)) {
                ImStanza stanza;
                stanza.kind = element.kind == ImXmlScanner::Kind::Head ? ImStanza::Kind::StreamHead
                              : element.kind == ImXmlScanner::Kind::End ? ImStanza::Kind::StreamEnd
                                                                        : ImStanza::Kind::Stanza;
                stanza.connection = number_;
                stanza.secure = secure();
                stanza.name = std::move(element.name);
                stanza.attributes = std::move(element.attributes);
                stanza.text = std::move(element.text);
                server.handleElement(*this, stanza);
            }
            // Comes after the loop above, so complete elements ahead of the bad input have been
            // recorded and answered. Held-back answers are put in front of the error to keep the
            // order of the stream.
            if (scanner.malformed() || scanner.oversized()) {
                // As an XMPP server ends a stream it cannot read: a stream error, then the end.
                writeNow(std::exchange(merged_, {}) + "<stream:error><"
                             + (scanner.oversized() ? "policy-violation" : "xml-not-well-formed")
                             + " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>",
                         WriteMode::Normal);
                lingerBeforeClose();
                break;
            }
        }
        // The TLS object is freed before its socket is closed, and both happen under the lock so
        // that requestDrop() sees either a live descriptor or -1. The eventfd stays open until the
        // destructor, because other threads may still hold this connection and wake it.
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (ssl_) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Connection thread: writes (or, in merge mode, holds back) an answer.
    void send(const std::string& text, WriteMode mode)
    {
        // An empty answer means silence: refusal() returns one for LoginAnswer::None, and the
        // client then gets nothing.
        if (text.empty())
            return;
        if (mode == WriteMode::Merge)
            merged_ += text;
        else
            writeNow(text, mode);
    }
    // Connection thread: writes what merge mode held back.
    void flushMerged(WriteMode mode)
    {
        // The held text is moved out before it is written, so it can't go out twice. Merge is
        // turned into Normal since the point here is to write it now; with OneByte it still goes
        // out byte by byte.
        if (!merged_.empty())
            writeNow(std::exchange(merged_, {}), mode == WriteMode::Merge ? WriteMode::Normal : mode);
    }
    // Connection thread: the TLS handshake on this connection. False when it failed.
    bool startTls(SSL_CTX* context)
    {
        // The handshake runs without the lock, so that requestDrop() can take it and shut the
        // socket down under a client that never finishes. ssl_ is set only after success; from
        // then on reads and writes go through TLS. On failure the socket stays owned by the
        // connection, since SSL_free does not close a descriptor given by SSL_set_fd.
        SSL* ssl = SSL_new(context);
        if (!ssl)
            return false;
        SSL_set_fd(ssl, fd_);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return false;
        }
        std::lock_guard lock(mutex_);
        ssl_ = ssl;
        return true;
    }
    // Connection thread: ends the loop after the current element.
    void finish() { finished_ = true; }

    // Connection thread: ends the sending side and reads what the client still sends (for up
    // to a second), so that closing with unread bytes does not reset the connection before the
    // client has read the last answer.
    void lingerBeforeClose()
    {
        ::shutdown(fd_, SHUT_WR);
        // The deadline bounds a client that keeps sending, and the 100 ms poll lets the loop
        // notice it when the client is silent. The bytes are taken raw from the socket and thrown
        // away, even on a TLS connection.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char scratch[16384];
        pollfd readable{fd_, POLLIN, 0};
        while (std::chrono::steady_clock::now() < until && ::poll(&readable, 1, 100) >= 0) {
            if ((readable.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(fd_, scratch, sizeof scratch, 0) <= 0)
                return;
        }
    }

    std::string streamId;  // the id of the stream head sent on this connection (connection thread)

private:
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    enum class Outbox { Go, Drop, Close };
    // Writes queued pushes; Drop when a drop was asked for (nothing written), Close when a close
    // was (everything queued and held back written).
    Outbox serviceOutbox(ImServer& server)
    {
        std::deque<std::string> items;
        bool flush = false;
        bool closing = false;
        {
            std::lock_guard lock(mutex_);
            if (dropRequested_)
                return Outbox::Drop;
            // The queue is swapped out under the lock and written after it is released, so a
            // thread that pushes does not wait for a slow client. The queue's order is kept.
            items.swap(outbox_);
            flush = std::exchange(flushRequested_, false);
            closing = closeRequested_;
        }
        const WriteMode mode = server.snapshot().writeMode;
        for (const auto& item : items)
            send(item, mode);
        // Runs after the queued items, so in merge mode these are part of what gets flushed. A
        // close flushes too, because nothing can be written once the sending side is shut.
        if (flush || closing)
            flushMerged(mode);
        return closing ? Outbox::Close : Outbox::Go;
    }

    void writeNow(const std::string& text, WriteMode mode)
    {
        // Three characters in OneByte mode make three separate writes, and over TLS three records;
        // otherwise the text is a single step. An empty text gives a step of 0, but the loop
        // condition is then false from the start. A failed write abandons the rest, and the loop
        // in run() finds out about the dead socket when it next reads.
        const std::size_t step = mode == WriteMode::OneByte ? 1 : text.size();
        for (std::size_t at = 0; at < text.size(); at += step) {
            const std::size_t len = std::min(step, text.size() - at);
            if (!writeAll(text.data() + at, len))
                return;
        }
    }

    bool writeAll(const char* data, std::size_t len)
    {
        // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL covers the plain path alone; SSL_write has no such flag, which is why
        // start() ignores SIGPIPE.
        while (len > 0) {
            const int n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(len))
                               : static_cast<int>(::send(fd_, data, len, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            data += n;
            len -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Guards the queue, the request flags, closed_ and changes to fd_ and ssl_. The connection
    // thread is the only one that changes those two while it runs, so it reads them without the
    // lock.
    mutable std::mutex mutex_;
    int fd_;
    int number_;
    int wake_;
    SSL* ssl_ = nullptr;
    std::deque<std::string> outbox_;
    bool flushRequested_ = false;
    bool dropRequested_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
    // This flag and merged_ belong to the connection thread and are used without the lock.
    bool finished_ = false;
    std::string merged_;
};

// ---------------------------------------------------------------------------------------------

std::string ImStanza::attribute(const std::string& key) const
{
    // A missing attribute and an empty one look the same to the caller.
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

std::string ImStanza::childText(const std::string& tag) const
{
    return ImXmlScanner::childText(text, tag);
}

ImServer::ImServer() : ImServer(Options{}) {}

ImServer::ImServer(Options options) : options_(std::move(options)) {}

ImServer::~ImServer()
{
    stop();
}

void ImServer::start()
{
    // The setting holds for the whole process and stays in force after stop().
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not kill the test program
    CertificateFiles files;
    {
        std::lock_guard lock(mutex_);
        // A second start() while the server listens does nothing.
        if (listenFd_ >= 0)
            return;
        if (options_.certificate) {
            files = *options_.certificate;
        } else {
            ownCertificates_ = std::make_unique<TestCertificates>(options_.certificateHost);
            // Both certificates come from the same TestCertificates object, and caFile() returns
            // that object's CA file in either case.
            files = options_.certificateFromOtherCa ? ownCertificates_->otherServer()
                                                    : ownCertificates_->server();
        }
    }
    // The context is made even if no client ever asks for TLS, so a bad certificate shows up here
    // as an exception and not later as a failed handshake.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (context)
            SSL_CTX_free(context);
        throw std::runtime_error("ImServer: cannot load the TLS certificate " + files.certificate.string());
    }
    // Held as a void pointer with its own deleter, so handleElement() has to cast it back. It must
    // be in place before the accept thread starts, since connection threads read it without the
    // lock.
    tlsContext_ = std::shared_ptr<void>(context, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });

    const LoopbackListener::Socket listener = LoopbackListener::open(16, "ImServer", options_.preferredPort);
    {
        std::lock_guard lock(mutex_);
        listenFd_ = listener.fd;
        port_ = listener.port;
        // Lets a server that was stopped listen again; acceptLoop() would otherwise return at
        // once.
        stopping_ = false;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void ImServer::stop()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutting the listener down makes a blocked accept return. It is closed only after the
        // accept thread is joined, because that thread may still be using the descriptor number.
        if (listenFd_ >= 0)
            ::shutdown(listenFd_, SHUT_RDWR);
        connections = connections_;
    }
    // Ends the answer delay and stream head delay waits, so the joins below need not sit them out.
    changed_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        // Read after the accept thread has ended, so that a client accepted during the shutdown is
        // in the list as well and no further one can join it.
        connections = connections_;
    }
    for (auto& connection : connections)
        connection->requestDrop();
    connectionThreads_.joinAll();
}

std::uint16_t ImServer::port() const
{
    std::lock_guard lock(mutex_);
    return port_;
}

std::filesystem::path ImServer::caFile() const
{
    // Empty before start() and when the options supplied a certificate, since the server then made
    // no CA of its own.
    return ownCertificates_ ? ownCertificates_->caFile() : std::filesystem::path();
}

// Accept thread: one Connection and thread per client until stop() shuts the socket down.
void ImServer::acceptLoop()
{
    for (;;) {
        int listenFd;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // Copied under the lock because accept blocks and must not hold the mutex meanwhile.
            listenFd = listenFd_;
        }
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call, or a client that left before it was accepted, is no reason to
            // stop. Other errors end the thread, among them the one caused by the shutdown in
            // stop().
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        // stop() may have begun between the accept and this lock. The new socket has no owner yet,
        // so it is closed by hand.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Numbers start at 1 and are not reused after a connection closes, so a number held by a
        // test keeps meaning the same client.
        auto connection = std::make_shared<Connection>(fd, ++accepted_);
        // Counted before the thread starts, so the decrement in connectionClosed() can't come
        // first.
        ++open_;
        // Closed connections are forgotten (a long-lived server would pile them up).
        std::erase_if(connections_, [](const std::shared_ptr<Connection>& c) { return c->closed(); });
        connections_.push_back(connection);
        // The lambda holds a reference of its own, so the Connection outlives its removal from
        // connections_ for as long as its thread runs.
        connectionThreads_.start([this, connection] {
            connection->run(*this);
            connectionClosed();
        });
        changed_.notify_all();
    }
}

// Called after run() has returned, so by the time the open count drops the socket is closed and
// closed() is true.
void ImServer::connectionClosed()
{
    {
        std::lock_guard lock(mutex_);
        --open_;
    }
    changed_.notify_all();
}

void ImServer::record(const ImStanza& stanza)
{
    {
        // Recording precedes any answer, delay or script, so waitForStanza() also finds elements
        // that were never answered.
        std::lock_guard lock(mutex_);
        keepRecord(stanzas_, stanza);
    }
    changed_.notify_all();
}

// Hands out a copy, so one element is answered with settings that can't change halfway. A setter
// called meanwhile shows from the next snapshot on.
ImServer::Options ImServer::snapshot() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

// Connection thread: records the element and answers it as the options and the script say.
void ImServer::handleElement(Connection& connection, const ImStanza& stanza)
{
    record(stanza);
    if (const auto delay = snapshot().answerDelay; delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // The predicate makes other notifications, such as a new record, go back to waiting
        // instead of cutting the delay short. True means that the server is stopping, and the
        // element then goes unanswered.
        if (changed_.wait_for(lock, delay, [this] { return stopping_; }))
            return;
    }
    Script script;
    bool stalled;
    {
        std::lock_guard lock(mutex_);
        // Copying the script and counting the call under one lock is what setScript() relies on: a
        // call is either counted when it looks or uses the new script. The copy also keeps the
        // running callable alive if the script replaces itself.
        script = script_;
        if (script) ++scriptCalls_;
        stalled = stalled_;
    }
    // Taken before the script runs, as is the stalled flag, so what a script changes through the
    // setters applies from the next snapshot and not to the built-in answer for this element.
    const Options options = snapshot();
    if (script) {
        Reply reply;
        {
            tInsideScript = true;
            reply = script(stanza);
            tInsideScript = false;
            std::lock_guard lock(mutex_);
            --scriptCalls_;
        }
        // Wakes a setScript() that waits for running calls to end.
        changed_.notify_all();
        if (reply.action == Reply::Action::Drop) {
            connection.finish();
            return;
        }
        if (reply.action == Reply::Action::Answer) {
            // A stalled server still records elements and runs the script, and a script's drop
            // still works; just the text is withheld.
            if (!stalled)
                connection.send(reply.text, options.writeMode);
            return;
        }
    }
    if (stalled)
        return;

    switch (stanza.kind) {
    case ImStanza::Kind::StreamEnd:
        connection.send("</stream:stream>", options.writeMode);
        // In merge mode the closing tag was only held back, and finish() would lose it.
        connection.flushMerged(options.writeMode);
        connection.finish();
        return;
    case ImStanza::Kind::StreamHead: {
        if (options.streamHeadDelay.count() > 0) {
            std::unique_lock lock(mutex_);
            // Ends early on stop() or once releaseStreamHeads() was called. setStreamHeadDelay()
            // does not clear that flag, so a delay set after a release does not hold heads back.
            changed_.wait_for(lock, options.streamHeadDelay, [this] { return stopping_ || headsReleased_; });
            if (stopping_)
                return;
        }
        // Connection 3 gets "kvstream3" unless the options fix an id. The connection number does
        // not change with TLS, so the second stream head after the handshake gets the same default
        // id.
        const std::string id = options.streamId.empty() ? "kvstream" + std::to_string(connection.number())
                                                        : options.streamId;
        // Kept for authSetAnswer(), which mixes it into the expected digest. It is stored even in
        // the modes that send no id to the client.
        connection.streamId = id;
        std::string head = "<?xml version='1.0'?>";
        switch (options.streamHead) {
        case StreamHeadMode::None:
            // Sends neither a head nor features. WrongName, in contrast, goes on and sends the
            // features after the odd head.
            return;
        case StreamHeadMode::WrongName:
            head += "<session xmlns='jabber:client' from='" + ImXmlScanner::encode(options.serverName) + "' id='" + ImXmlScanner::encode(id) + "'>";
            break;
        case StreamHeadMode::WithId:
        case StreamHeadMode::WithoutId:
            head += "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' from='"
                    + ImXmlScanner::encode(options.serverName) + "'";
            if (options.streamHead == StreamHeadMode::WithId)
                head += " id='" + ImXmlScanner::encode(id) + "'";
            head += " version='1.0' xml:lang='zh_CN'>";
            break;
        }
        connection.send(head, options.writeMode);
        std::string features = "<stream:features>";
        // Offered on plain connections whatever options.startTls says; that setting decides the
        // reaction to the request, and under None the request is left unanswered.
        if (!connection.secure())
            features += std::string("<starttls xmlns='") + kTlsNs + "'/>";
        features += "<auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>";
        connection.send(features, options.writeMode);
        return;
    }
    case ImStanza::Kind::Stanza:
        break;
    }

    const std::string& name = stanza.name;
    if (name == "starttls") {
        if (options.startTls == StartTlsMode::None)
            return;
        if (options.startTls == StartTlsMode::Failure) {
            connection.send(std::string("<failure xmlns='") + kTlsNs + "'/></stream:stream>", options.writeMode);
            connection.flushMerged(options.writeMode);
            connection.finish();
            return;
        }
        // plainAfterProceed travels in the same write, still unencrypted, so a test can place
        // plain bytes directly behind the go-ahead.
        connection.send(std::string("<proceed xmlns='") + kTlsNs + "'/>" + options.plainAfterProceed, options.writeMode);
        connection.flushMerged(options.writeMode);  // the client waits for it before the handshake
        // Blocks this thread for the whole handshake. After success the loop in run() goes on over
        // TLS, and the client is expected to open a new stream.
        if (!connection.startTls(static_cast<SSL_CTX*>(tlsContext_.get())))
            connection.finish();
        return;
    }
    if (name == "iq") {
        const std::string type = stanza.attribute("type");
        if (stanza.contains("jabber:iq:auth")) {
            const LoginStep step = type == "get" ? LoginStep::AuthGet : LoginStep::AuthSet;
            if (type != "get" && type != "set")
                return;
            std::string answer;
            // The configured refusal applies only at the step named by refuseAt. With AuthSet, for
            // example, the get is answered normally and the set is refused.
            if (options.loginAnswer != LoginAnswer::Check && options.refuseAt == step)
                answer = refusal(stanza, options);
            else if (step == LoginStep::AuthGet)
                answer = authGetAnswer(stanza, options);
            else
                answer = authSetAnswer(connection, stanza, options);
            connection.send(answer, options.writeMode);
            return;
        }
        // With answerPings off, a ping falls through to the next block, which leaves pings out, so
        // it stays unanswered even when unknown requests are refused.
        if (stanza.contains("tavor:ping") && options.answerPings) {
            std::string answer = "<iq type='" + ImXmlScanner::encode(options.pingAnswerType) + "' id='"
                                 + ImXmlScanner::encode(stanza.attribute("id")) + "'";
            if (!stanza.attribute("from").empty())
                answer += " to='" + ImXmlScanner::encode(stanza.attribute("from")) + "'";
            answer += " from='" + ImXmlScanner::encode(options.serverName) + "'>";
            if (options.pingAnswerType == "error")
                answer += "<error code='503' type='cancel'/></iq>";
            else
                answer += "<query xmlns='tavor:ping'/></iq>";
            connection.send(answer, options.writeMode);
            return;
        }
        if (options.refuseUnknownRequests && (type == "get" || type == "set") && !stanza.contains("tavor:ping")) {
            std::string answer = "<iq type='error' id='" + ImXmlScanner::encode(stanza.attribute("id")) + "'";
            if (!stanza.attribute("from").empty())
                answer += " to='" + ImXmlScanner::encode(stanza.attribute("from")) + "'";
            // From the address asked, as a server answers for the addresses it serves.
            const std::string asked = stanza.attribute("to");
            answer += " from='" + ImXmlScanner::encode(asked.empty() ? options.serverName : asked)
                      + "'><error code='501' type='cancel'><feature-not-implemented "
                        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
            connection.send(answer, options.writeMode);
        }
        return;
    }
    if (name == "message") {
        // Same sends the element back exactly as received, addresses included. Error builds a new
        // one with the two addresses swapped, as if the addressee had bounced it, and leaves out
        // those that are missing.
        if (options.messageEcho == MessageEcho::Same) {
            connection.send(stanza.text, options.writeMode);
        } else if (options.messageEcho == MessageEcho::Error) {
            std::string answer = "<message id='" + ImXmlScanner::encode(stanza.attribute("id")) + "' type='error'";
            if (!stanza.attribute("to").empty())
                answer += " from='" + ImXmlScanner::encode(stanza.attribute("to")) + "'";
            if (!stanza.attribute("from").empty())
                answer += " to='" + ImXmlScanner::encode(stanza.attribute("from")) + "'";
            answer += "><error code='503' type='cancel'/></message>";
            connection.send(answer, options.writeMode);
        }
    }
}

// Answers the first login step: it returns the decoded login name and names the credential the
// second step must carry. An offer that is neither Digest nor Password names none.
std::string ImServer::authGetAnswer(const ImStanza& stanza, const Options& options) const
{
    std::string answer = "<iq type='result' id='" + ImXmlScanner::encode(stanza.attribute("id"))
                         + "'><query xmlns='jabber:iq:auth'><loginname>"
                         + ImXmlScanner::encode(urlDecode(stanza.childText("loginname"))) + "</loginname>";
    if (options.authOffer == AuthOffer::Digest)
        answer += "<digest/>";
    else if (options.authOffer == AuthOffer::Password)
        answer += "<password/>";
    if (options.offerResource)
        answer += "<resource/>";
    return answer + "</query></iq>";
}

namespace {

const ImAccount* findAccount(const std::vector<ImAccount>& accounts, const std::string& rawName)
{
    // Matches the decoded and the raw form, so an account whose name itself contains "%25" is
    // found when the client sends it unescaped. The first match wins, and the pointer stays valid
    // only as long as the caller's account list.
    const std::string decoded = urlDecode(rawName);
    for (const auto& account : accounts)
        if (account.loginName == decoded || account.loginName == rawName)
            return &account;
    return nullptr;
}

}  // namespace

std::string ImServer::authSetAnswer(Connection& connection, const ImStanza& stanza,
                                    const Options& options) const
{
    const std::string id = ImXmlScanner::encode(stanza.attribute("id"));
    const ImAccount* account = findAccount(options.accounts, stanza.childText("loginname"));
    bool ok = false;
    if (account) {
        // Only the kind of credential that was offered is accepted: a plain password fails while
        // Digest is on offer, and the reverse.
        if (options.authOffer == AuthOffer::Digest && stanza.contains("<digest>"))
            ok = stanza.childText("digest") == sha1Hex(connection.streamId + sha1Hex(account->password));
        else if (options.authOffer == AuthOffer::Password && stanza.contains("<password>"))
            ok = stanza.childText("password") == account->password;
    }
    // An unknown account and a wrong password get the same answer.
    if (!ok)
        return "<iq type='error' id='" + id + "'><error code='401' type='auth'><not-authorized "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
    std::string resource = stanza.childText("resource");
    // A resource chosen by the client takes precedence; the account's own is the fallback.
    if (resource.empty())
        resource = account->resource;
    return "<iq type='result' id='" + id + "' to='" + ImXmlScanner::encode(account->jid + "/" + resource)
           + "'><query xmlns='jabber:iq:auth'><account>" + ImXmlScanner::encode(account->account)
           + "</account></query></iq>";
}

std::string ImServer::refusal(const ImStanza& stanza, const Options& options) const
{
    const std::string id = ImXmlScanner::encode(stanza.attribute("id"));
    const ImAccount* account = findAccount(options.accounts, stanza.childText("loginname"));
    // The successful-looking answers need a JID even if the login name matches no account, hence
    // the fixed fallback.
    const std::string fullJid = account ? account->jid + "/" + account->resource : "user@company/pip";
    switch (options.loginAnswer) {
    case LoginAnswer::Check:
        return {};
    case LoginAnswer::IqError:
        return "<iq type='error' id='" + id + "'><error code='" + std::to_string(options.iqErrorCode)
               + "' type='cancel'/></iq>";
    case LoginAnswer::Redirect:
        return "<iq type='error' id='" + id + "'><error code='404' condition='item-not-found' type='cancel'>"
               + addressItems(options.redirectTo) + "</error></iq>";
    case LoginAnswer::SaslFailure: {
        const std::string condition = ImXmlScanner::encode(options.saslCondition);
        // The address list is sent both inside the condition element and beside it, so a client
        // that looks in either place finds it.
        if (options.saslCondition == "item-not-found") {
            const std::string items = addressItems(options.redirectTo);
            return std::string("<failure xmlns='") + kSaslNs + "'><item-not-found>" + items + "</item-not-found>"
                   + items + "</failure>";
        }
        return std::string("<failure xmlns='") + kSaslNs + "'><" + condition + "/></failure>";
    }
    case LoginAnswer::SaslFailureText:
        return std::string("<failure xmlns='") + kSaslNs + "'>" + ImXmlScanner::encode(options.saslCondition) + "</failure>";
    case LoginAnswer::ExistingSession:
        return "<iq type='result' id='" + id + "'><jid>" + ImXmlScanner::encode(fullJid) + "</jid></iq>";
    case LoginAnswer::BothToAndJid:
        return "<iq type='result' id='" + id + "' to='" + ImXmlScanner::encode(fullJid) + "'><jid>" + ImXmlScanner::encode(fullJid)
               + "</jid><query xmlns='jabber:iq:auth'><account>" + ImXmlScanner::encode(account ? account->account : "")
               + "</account></query></iq>";
    case LoginAnswer::None:
        return {};
    }
    return {};
}

// --- Setters. ---

void ImServer::setStreamHeadMode(StreamHeadMode mode)
{
    std::lock_guard lock(mutex_);
    options_.streamHead = mode;
}

void ImServer::setStreamHeadDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    options_.streamHeadDelay = delay;
}

void ImServer::releaseStreamHeads()
{
    {
        std::lock_guard lock(mutex_);
        headsReleased_ = true;
    }
    changed_.notify_all();
}

void ImServer::setStartTlsMode(StartTlsMode mode)
{
    std::lock_guard lock(mutex_);
    options_.startTls = mode;
}

void ImServer::setAuthOffer(AuthOffer offer, bool offerResource)
{
    std::lock_guard lock(mutex_);
    // Both values change under one lock, so no answer can pair the new offer with the old resource
    // setting.
    options_.authOffer = offer;
    options_.offerResource = offerResource;
}

void ImServer::setLoginAnswer(LoginAnswer answer, LoginStep at)
{
    std::lock_guard lock(mutex_);
    // The answer and the step it applies to are set together, so a login in progress can't see one
    // without the other.
    options_.loginAnswer = answer;
    options_.refuseAt = at;
}

void ImServer::setIqErrorCode(int code)
{
    std::lock_guard lock(mutex_);
    options_.iqErrorCode = code;
}

void ImServer::setSaslCondition(const std::string& condition)
{
    std::lock_guard lock(mutex_);
    options_.saslCondition = condition;
}

void ImServer::setRedirect(std::vector<ImServerAddress> addresses)
{
    std::lock_guard lock(mutex_);
    options_.redirectTo = std::move(addresses);
}

void ImServer::setAnswerPings(bool answer, const std::string& type)
{
    std::lock_guard lock(mutex_);
    options_.answerPings = answer;
    options_.pingAnswerType = type;
}

void ImServer::setMessageEcho(MessageEcho echo)
{
    std::lock_guard lock(mutex_);
    options_.messageEcho = echo;
}

void ImServer::setWriteMode(WriteMode mode)
{
    std::lock_guard lock(mutex_);
    // Takes effect with the next snapshot. Text that Merge already held back still waits in its
    // connection for a flush or for the quiet spell.
    options_.writeMode = mode;
}

void ImServer::addAccount(const ImAccount& account)
{
    std::lock_guard lock(mutex_);
    // Added at the end, so an earlier account with the same login name still wins in
    // findAccount().
    options_.accounts.push_back(account);
}

// Returns only when no script call is running, so a test may then destroy what the old script
// refers to. The caller must not hold a lock that a running script needs, or both would wait for
// each other.
void ImServer::setScript(Script script)
{
    std::unique_lock lock(mutex_);
    script_ = std::move(script);
    // A script that replaces itself would wait for its own call.
    if (!tInsideScript) changed_.wait(lock, [this] { return scriptCalls_ == 0; });
}

// --- Faults and pushes. ---

bool ImServer::push(const std::string& text)
{
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(mutex_);
        if (stalled_)
            return false;
        // Searches from the back because connections are appended as they are accepted: the target
        // is the newest one still open.
        for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
            if (!(*it)->closed()) {
                target = *it;
                break;
            }
    }
    if (!target)
        return false;
    // Done after the server's mutex is released; the shared pointer keeps the connection alive if
    // it closes meanwhile. The result is false if it is already being dropped or closed.
    return target->enqueue(text);
}

bool ImServer::pushTo(int connection, const std::string& text)
{
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(mutex_);
        if (stalled_)
            return false;
        for (const auto& c : connections_)
            if (c->number() == connection && !c->closed())
                target = c;
    }
    if (!target)
        return false;
    target->enqueue(text);
    return true;
}

bool ImServer::dropConnection(int connection)
{
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_)
            if (c->number() == connection && !c->closed())
                target = c;
    }
    if (!target)
        return false;
    // Only asks for the drop; the connection's thread ends a little later.
    // waitForOpenConnections() tells when it has.
    target->requestDrop();
    return true;
}

bool ImServer::closeConnection(int connection)
{
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_)
            if (c->number() == connection && !c->closed())
                target = c;
    }
    if (!target)
        return false;
    target->requestClose();
    return true;
}

bool ImServer::pushMalformedXml()
{
    // The closing tag does not match its opening tag. It goes through push(), so it needs an open
    // connection and a server that is not stalled.
    return push("<message id='bad'><body>x</bod></message>");
}

void ImServer::stall(bool on)
{
    std::lock_guard lock(mutex_);
    // Blocks built-in answers, script answers and new pushes. Switching it off does not send what
    // was withheld, and text queued before the stall is still written.
    stalled_ = on;
}

void ImServer::dropConnections()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections = connections_;
    }
    // Works on a copy outside the server's mutex. Connections that have closed already are
    // harmless here, since requestDrop() finds no socket to shut down.
    for (auto& connection : connections)
        connection->requestDrop();
}

void ImServer::flush()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections = connections_;
    }
    for (auto& connection : connections)
        connection->requestFlush();
}

// --- Records. ---

std::vector<ImStanza> ImServer::stanzas() const
{
    std::lock_guard lock(mutex_);
    return stanzas_;
}

int ImServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    // Counts each client accepted so far, including those that have gone.
    return accepted_;
}

int ImServer::openConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

std::optional<ImStanza> ImServer::waitForStanza(const Predicate& predicate,
                                                std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // Index of the first record not yet tested, so a wakeup tests just the new ones. The predicate
    // runs with the mutex held and must not call methods that lock it.
    std::size_t checked = 0;
    for (;;) {
        checked = std::min(checked, stanzas_.size());  // older records may have been dropped
        for (; checked < stanzas_.size(); ++checked)
            if (predicate(stanzas_[checked]))
                return stanzas_[checked];
        // A record may arrive just as the time runs out. The wait then gives up only if everything
        // recorded was tested; otherwise the loop goes round once more.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked == stanzas_.size())
            return std::nullopt;
    }
}

bool ImServer::waitForOpenConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Needs the exact number, not at least that many, so waiting for 0 means that the connection
    // threads have finished with their sockets.
    return changed_.wait_for(lock, timeout, [&] { return open_ == count; });
}

std::uint16_t ImServer::closedLoopbackPort()
{
    return LoopbackListener::freePort();
}

std::string ImServer::sha1Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    // Writes the high half of each byte first, so 0x3f becomes "3f". SHA-1's 20 bytes give 40
    // lower-case digits, with leading zeros kept.
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    return out;
}

}  // namespace kvtest
