/*
 * Plays a group server on loopback for tests: it takes a client's plain-text stream opening,
 * answers it, runs the TLS handshake on the same socket, then records and answers one XML stanza
 * after another. The accept thread gives each client its own thread running serve, which does all
 * reading and writing on that socket. Test threads steer it through shared state under the
 * server's mutex_ and queue pushed text in a connection's outbox. The condition variable changed_
 * announces changes of that state, and the wait methods and push sleep on it. Where both locks are
 * needed, the server's mutex_ is taken before a connection's own. stop ends accepting first, then
 * drops the connections and joins their threads.
 */
#include "tests/support/groupserver/GroupServer.h"

#include "tests/support/PeerRecords.h"
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <deque>
#include <stdexcept>
#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace kvtest {

namespace {

constexpr const char* kServerRootStart = "<?xml version='1.0'?><kovalt ver='1.0' from='gs'>";

// A scanner that sees each top-level element of the client as a stanza: the client writes its
// stanzas as separate documents, so the scanner is fed an invisible root first.
ImXmlScanner stanzaScanner()
{
    ImXmlScanner scanner;
    scanner.feed("<client>");
    // The root's own element is taken out and thrown away, so that the first element a caller gets
    // comes from the client.
    ImXmlScanner::Element root;
    (void)scanner.next(root);
    return scanner;
}

GroupStanza toStanza(ImXmlScanner::Element&& element, int connection, bool secure)
{
    GroupStanza stanza;
    stanza.connection = connection;
    stanza.secure = secure;
    stanza.name = std::move(element.name);
    stanza.attributes = std::move(element.attributes);
    stanza.text = std::move(element.text);
    return stanza;
}

}  // namespace

// An absent attribute and an empty one look the same to the caller.
std::string GroupStanza::attribute(const std::string& key) const
{
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

std::string GroupStanza::childText(const std::string& tag) const
{
    return ImXmlScanner::childText(text, tag);
}

std::string GroupStanza::childAttribute(const std::string& tag, const std::string& key) const
{
    // The space after the tag keeps a search for "item" from matching "<items ". An element
    // written without attributes is therefore not found, which gives the same empty result as a
    // missing key.
    const auto at = text.find("<" + tag + " ");
    if (at == std::string::npos) return {};
    const auto end = text.find('>', at);
    std::string name;
    std::map<std::string, std::string> found;
    // With "<query id='7'/>" the tag starts at 0 and its '>' is at 14, so 15 characters are
    // parsed. Without a '>' the rest of the text is handed over.
    ImXmlScanner::parseTag(std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at + 1),
                           name, found);
    const auto it = found.find(key);
    return it == found.end() ? std::string() : it->second;
}

// Takes the first single-quoted xmlns in the stanza's text, and tries double quotes only when
// there is none or it is not closed.
std::string GroupStanza::queryNamespace() const
{
    for (const char quote : {'\'', '"'}) {
        const std::string key = std::string("xmlns=") + quote;
        const auto at = text.find(key);
        if (at == std::string::npos) continue;
        const auto end = text.find(quote, at + key.size());
        // For "<query xmlns='tavor:ping'/>" the key is 7 long and found at 7, the closing quote is
        // at 24, so the value is the 24 - 7 - 7 = 10 characters from 14 on.
        if (end != std::string::npos) return text.substr(at + key.size(), end - at - key.size());
    }
    return {};
}

// Builds the built-in answer used when the script does not decide. An empty string means that
// nothing is sent back. The client's id is echoed so that it can match the answer to its request,
// and its "from" becomes the "to".
std::string GroupServerAnswers::answer(const GroupStanza& stanza) const
{
    if (stanza.name != "iq") return {};
    const std::string ns = stanza.queryNamespace();
    const std::string head = "<iq type='result' id='" + ImXmlScanner::encode(stanza.attribute("id")) + "' from='" +
                             serverName + "' to='" + ImXmlScanner::encode(stanza.attribute("from")) + "'>";
    if (ns == "tavor:gs:auth") {
        // With no token configured, whatever token the client sends is accepted. A refusal is
        // still an iq of type result, with the error inside the query element.
        if (!token.empty() && stanza.childText("token") != token) {
            return head + "<query xmlns='tavor:gs:auth'><error><not-authorized/></error></query></iq>";
        }
        return head + "<query xmlns='tavor:gs:auth'/></iq>";
    }
    if (ns == "tavor:ping" && answerPings) return head + "<query xmlns='tavor:ping'/></iq>";
    return {};
}

// One accepted client. Socket and TLS I/O happen on the connection's own thread; other
// threads hand it text through the outbox and wake it with the eventfd.
class GroupServer::Connection {
public:
    // Takes ownership of fd. The eventfd is non-blocking, so neither waking nor draining it can
    // hang a thread.
    Connection(int fd, int number) : fd_(fd), number_(number), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Connection()
    {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
        if (wake_ >= 0) ::close(wake_);
    }

    int number() const { return number_; }
    bool secure() const
    {
        std::lock_guard lock(mutex_);
        return ssl_ != nullptr;
    }

    // Called from other threads. The text is queued before the wake, so the connection's thread
    // finds it once poll returns.
    void enqueue(std::string text)
    {
        {
            std::lock_guard lock(mutex_);
            outbox_.push_back(std::move(text));
        }
        wake();
    }
    bool dropRequested() const
    {
        std::lock_guard lock(mutex_);
        return dropRequested_;
    }
    // Can be called from another thread while the connection's thread is blocked: the shutdown
    // ends a pending receive, send or handshake, and the eventfd ends a poll. The lock keeps
    // finish from closing fd_ in between, when its number could already belong to another file.
    void requestDrop()
    {
        std::lock_guard lock(mutex_);
        dropRequested_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    // The next bytes from the client (plain or TLS); empty at the end. Writes the outbox when
    // woken meanwhile; `stalled` holds those writes back.
    std::string read(const std::function<bool()>& stalled, WriteMode mode)
    {
        char buffer[16384];
        for (;;) {
            // OpenSSL may hold decrypted bytes that poll on the socket cannot see, so with bytes
            // pending the poll is skipped; waiting there could leave them unread until the client
            // sends more.
            if (!(ssl_ && SSL_pending(ssl_) > 0)) {
                pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
                // The timeout matters for stalling: lifting a stall does not write to the eventfd,
                // so held-back pushes go out when the loop comes round again, within about 100 ms.
                const int n = ::poll(fds, 2, 100);
                if (n < 0 && errno != EINTR) return {};
                if (n > 0 && (fds[1].revents & POLLIN)) {
                    std::uint64_t count = 0;
                    // Reading resets the eventfd's counter; otherwise each later poll would return
                    // at once.
                    [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
                }
                {
                    std::lock_guard lock(mutex_);
                    if (dropRequested_) return {};
                }
                // Queued text goes out only through TLS. While stalled it stays in the outbox and
                // keeps its order.
                if (ssl_ && !stalled()) flushOutbox(mode);
                // Hang-up and error count as readable here, so that the read below meets the end
                // of the connection.
                if (n <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            }
            const int got = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                                 : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
            // An orderly close and an error both become the empty string, which serve takes as the
            // end of the client.
            if (got <= 0) return {};
            return std::string(buffer, static_cast<std::size_t>(got));
        }
    }

    // Writes `text`, through TLS once it is up; false when the client has gone.
    bool write(const std::string& text, WriteMode mode)
    {
        // OneByte applies only under TLS: a text of 5 bytes then takes five SSL_write calls, while
        // in plain text it is handed to send whole.
        const std::size_t step = mode == WriteMode::OneByte && ssl_ ? 1 : std::max<std::size_t>(text.size(), 1);
        for (std::size_t at = 0; at < text.size(); at += step) {
            const char* data = text.data() + at;
            std::size_t len = std::min(step, text.size() - at);
            while (len > 0) {
                // A send may take fewer bytes than offered, so the loop goes on with the rest.
                // SSL_write has no counterpart to MSG_NOSIGNAL and depends on start() ignoring
                // SIGPIPE.
                const int n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(len))
                                   : static_cast<int>(::send(fd_, data, len, MSG_NOSIGNAL));
                if (n <= 0) return false;
                data += n;
                len -= static_cast<std::size_t>(n);
            }
        }
        return true;
    }

    // The handshake runs on a local SSL without the lock, so that requestDrop can still get in and
    // end it. ssl_ is set only after success, which makes secure() mean that the handshake is
    // complete.
    bool acceptTls(SSL_CTX* context)
    {
        SSL* ssl = SSL_new(context);
        if (!ssl) return false;
        SSL_set_fd(ssl, fd_);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            // OpenSSL's error queue belongs to the thread; clearing it keeps this failure from
            // being read as the result of a later call.
            ERR_clear_error();
            return false;
        }
        std::lock_guard lock(mutex_);
        ssl_ = ssl;
        return true;
    }

    // Runs on the connection's thread after serve. TLS is closed while the socket is still open,
    // and the cleared members keep requestDrop and the destructor from touching a closed
    // descriptor. The eventfd stays open until the destructor, because another thread holding the
    // connection may still enqueue.
    void finish()
    {
        std::lock_guard lock(mutex_);
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }
    void flushOutbox(WriteMode mode)
    {
        // The queue is swapped out under the lock and written without it, so a slow client does
        // not block threads that enqueue.
        std::deque<std::string> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(outbox_);
        }
        for (const auto& item : items) write(item, mode);
    }

    mutable std::mutex mutex_;
    int fd_;
    int number_;
    int wake_;
    // Changed only by the connection's own thread, and under mutex_. That thread may therefore
    // read it without the lock, while others go through secure().
    SSL* ssl_ = nullptr;
    std::deque<std::string> outbox_;
    bool dropRequested_ = false;
};

GroupServer::GroupServer() : GroupServer(Options{}) {}

GroupServer::GroupServer(Options options)
    : options_(std::move(options))
{
    // Test certificates are made only when the options bring none; with a certificate of its own
    // the server has no CA file to offer and caFile() is empty.
    if (!options_.certificate) certificates_ = std::make_unique<TestCertificates>("127.0.0.1");
}

GroupServer::~GroupServer()
{
    stop();
}

void GroupServer::start()
{
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not kill the test program
    {
        std::lock_guard lock(mutex_);
        // A second start while listening does nothing.
        if (listenFd_ >= 0) return;
    }
    // A certificate in the options wins over certificateFromOtherCa, which only chooses between
    // the generated ones.
    const CertificateFiles files = options_.certificate               ? *options_.certificate
                                   : options_.certificateFromOtherCa ? certificates_->otherServer()
                                                                     : certificates_->server();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (context) SSL_CTX_free(context);
        throw std::runtime_error("GroupServer: cannot load the TLS certificate");
    }
    // Set before the accept thread starts, since connection threads read it without the lock.
    tlsContext_ = std::shared_ptr<void>(context, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
    const LoopbackListener::Socket listener = LoopbackListener::open(16, "GroupServer", options_.preferredPort);
    {
        std::lock_guard lock(mutex_);
        listenFd_ = listener.fd;
        port_ = listener.port;
        // Cleared again so that the server can be started after a stop.
        stopping_ = false;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void GroupServer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutting the listening socket down makes the blocked accept return; it is closed only
        // after the join, so the accept thread never uses a descriptor number that has been given
        // away.
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    }
    changed_.notify_all();
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        // Copied after the accept thread has ended, so no connection can be added behind it. The
        // lock must be released before joinAll, because each connection thread takes it on its way
        // out.
        connections = connections_;
    }
    for (auto& connection : connections) connection->requestDrop();
    threads_.joinAll();
}

std::uint16_t GroupServer::port() const
{
    std::lock_guard lock(mutex_);
    return port_;
}

std::string GroupServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port());
}

std::filesystem::path GroupServer::caFile() const
{
    std::lock_guard lock(mutex_);
    return certificates_ ? certificates_->caFile() : std::filesystem::path();
}

void GroupServer::acceptLoop()
{
    for (;;) {
        int listenFd;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            listenFd = listenFd_;
        }
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        // stop may have begun while accept was returning; a client taken in now could miss its
        // drop request.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // The number is the running count of accepted clients; stanzas carry it and pushTo takes
        // it.
        auto connection = std::make_shared<Connection>(fd, ++accepted_);
        ++open_;
        // Connections whose thread has ended are forgotten (a long-lived server would pile them up).
        std::erase_if(connections_, [](const std::shared_ptr<Connection>& c) { return c.use_count() == 1; });
        connections_.push_back(connection);
        // The thread's copy of the pointer keeps the connection alive while it is served. The
        // socket is closed before open_ goes down, so a test that sees the lower count finds the
        // connection already finished.
        threads_.start([this, connection] {
            serve(connection);
            connection->finish();
            {
                std::lock_guard lock(mutex_);
                --open_;
            }
            changed_.notify_all();
        });
        changed_.notify_all();
    }
}

// Connection thread: the plain opening, the TLS handshake, then stanza after stanza.
void GroupServer::serve(const std::shared_ptr<Connection>& connection)
{
    const auto stalled = [this] {
        std::lock_guard lock(mutex_);
        return stalled_;
    };
    ImXmlScanner scanner = stanzaScanner();
    ImXmlScanner::Element element;
    bool opened = false;
    // Plain: everything up to the client's stream opening (anything else the client sends in
    // plain text is recorded, so that tests can see it crossed the wire unencrypted).
    while (!opened) {
        const std::string bytes = connection->read(stalled, snapshot().writeMode);
        if (bytes.empty()) return;
        scanner.feed(bytes);
        while (scanner.next(element)) {
            GroupStanza stanza = toStanza(std::move(element), connection->number(), false);
            // Elements that arrive in the same bytes after the opening are still recorded as plain
            // text, because the inner loop runs until the scanner has no more.
            opened = opened || stanza.name == "kovalt";
            record(stanza);
        }
        if (scanner.malformed()) return;
    }
    {
        std::unique_lock lock(mutex_);
        // A stall holds back the server's opening too. stall, stop and dropConnections notify
        // changed_, which is what ends this wait.
        changed_.wait(lock, [&] { return !stalled_ || stopping_ || connection->dropRequested(); });
        if (stopping_ || connection->dropRequested()) return;
    }
    const Options opening = snapshot();
    const std::string& plain = opening.plainTextAfterOpening;
    // With plainTextApart the extra text is a write of its own; otherwise it is joined to the
    // opening in a single write. Either way it precedes the handshake.
    if (plain.empty() || opening.plainTextApart) {
        if (!connection->write(kServerRootStart, WriteMode::Normal)) return;
        if (!plain.empty() && !connection->write(plain, WriteMode::Normal)) return;
    } else if (!connection->write(kServerRootStart + plain, WriteMode::Normal)) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++openingsWritten_;
    }
    changed_.notify_all();
    if (!connection->acceptTls(static_cast<SSL_CTX*>(tlsContext_.get()))) {
        {
            std::lock_guard lock(mutex_);
            ++failedHandshakes_;
        }
        changed_.notify_all();
        return;
    }
    // Wakes a push that is waiting for a secure connection.
    changed_.notify_all();
    // A new scanner, so that nothing left over from the plain-text phase is parsed together with
    // the encrypted stream.
    scanner = stanzaScanner();
    for (;;) {
        const std::string bytes = connection->read(stalled, snapshot().writeMode);
        if (bytes.empty()) return;
        scanner.feed(bytes);
        while (scanner.next(element)) {
            const GroupStanza stanza = toStanza(std::move(element), connection->number(), true);
            record(stanza);
            // The script is copied and then run without the lock, so it may call the server's own
            // methods, and setScript may replace it meanwhile.
            Script script;
            {
                std::lock_guard lock(mutex_);
                script = script_;
            }
            const Options options = snapshot();
            std::string answer;
            Reply reply = script ? script(stanza) : Reply{};
            if (reply.action == Reply::Action::Drop) return;
            // An answer from the script replaces the built-in one, even when its text is empty,
            // which sends nothing.
            answer = reply.action == Reply::Action::Answer ? reply.text : options.answers.answer(stanza);
            // The terminate also passes through the script, which can drop the connection, but a
            // text it returns is not sent: the closing tag is.
            if (stanza.name == "kovalt") {  // the client's terminate
                connection->write("</kovalt>", options.writeMode);
                return;
            }
            // Answers that fall into a stall are discarded, unlike pushes, which wait in the
            // outbox.
            if (!answer.empty() && !stalled() && !connection->write(answer, options.writeMode)) return;
        }
        if (scanner.malformed()) return;
    }
}

void GroupServer::record(const GroupStanza& stanza)
{
    {
        std::lock_guard lock(mutex_);
        keepRecord(stanzas_, stanza);
    }
    changed_.notify_all();
}

// Returns a copy, so that one step works with consistent options while setters change them.
GroupServer::Options GroupServer::snapshot() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

void GroupServer::setScript(Script script)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void GroupServer::setAnswerPings(bool answer)
{
    std::lock_guard lock(mutex_);
    options_.answers.answerPings = answer;
}

// A read takes the mode when it is called, so pushes written while it is already waiting still use
// the earlier mode.
void GroupServer::setWriteMode(WriteMode mode)
{
    std::lock_guard lock(mutex_);
    options_.writeMode = mode;
}

void GroupServer::stall(bool on)
{
    {
        std::lock_guard lock(mutex_);
        stalled_ = on;
    }
    changed_.notify_all();
}

// Waits up to 5 seconds for a connection with TLS up and picks the latest accepted. True means
// that the text is queued, not that the client has received it.
bool GroupServer::push(const std::string& text)
{
    // The client may see its handshake done a moment before this side does.
    std::shared_ptr<Connection> newest;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (auto it = connections_.rbegin(); it != connections_.rend() && !newest; ++it) {
                if ((*it)->secure()) newest = *it;
            }
            return newest != nullptr;
        });
    }
    if (!newest) return false;
    newest->enqueue(text);
    return true;
}

// Unlike push it does not wait: false comes back at once when that connection is not secure yet,
// has ended or is being dropped.
bool GroupServer::pushTo(int connection, const std::string& text)
{
    std::shared_ptr<Connection> target;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_) {
            if (c->number() == connection && c->secure() && !c->dropRequested()) target = c;
        }
    }
    if (!target) return false;
    target->enqueue(text);
    return true;
}

bool GroupServer::pushMalformedXml()
{
    // The closing tag does not match the opened body, which is what makes the XML malformed.
    return push("<message type='group' id='bad'><body>x</bod></message>");
}

// Sends only the closing tag; the socket stays open until the client ends it or it is dropped.
bool GroupServer::endStream()
{
    return push("</kovalt>");
}

void GroupServer::dropConnections()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        connections = connections_;
    }
    for (auto& connection : connections) connection->requestDrop();
    // Needed for a connection held at the stall wait in serve, which sleeps on changed_ and not on
    // its socket.
    changed_.notify_all();
}

std::vector<GroupStanza> GroupServer::stanzas() const
{
    std::lock_guard lock(mutex_);
    return stanzas_;
}

int GroupServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

int GroupServer::openConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

int GroupServer::failedHandshakeCount() const
{
    std::lock_guard lock(mutex_);
    return failedHandshakes_;
}

// Looks through the kept stanzas from the oldest, so one that arrived before the call counts too.
// The predicate runs with mutex_ held and must not call back into the server. Empty after the
// timeout.
std::optional<GroupStanza> GroupServer::waitForStanza(const Predicate& predicate,
                                                      std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    std::optional<GroupStanza> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& stanza : stanzas_) {
            if (predicate(stanza)) {
                found = stanza;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Waits for exactly this count, so a value that is passed through quickly can go unseen.
bool GroupServer::waitForOpenConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_ == count; });
}

// Satisfied by at least this count, since the number of openings written only rises.
bool GroupServer::waitForOpeningsWritten(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return openingsWritten_ >= count; });
}

}  // namespace kvtest
