/*
 * Serves an instant-messaging protocol over HTTP or HTTPS on loopback, where clients sign in, send
 * stanzas and fetch theirs with long polls. start() opens the listener and an accept thread, which
 * gives each connection a thread running serve(): read a request, pass it to answer(), write the
 * reply. answer() classifies and records the request, offers it to the script, then falls back to
 * the built-in behaviour. Sessions, records and counters are shared under mutex_; code that
 * changes what a waiter looks at notifies changed_, which wakes held polls and the waitFor
 * methods. stop() ends and joins all threads.
 */
#include "tests/support/imserver/ImHttpServer.h"

#include "tests/support/PeerRecords.h"
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <random>
#include <stdexcept>
#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace kvtest {

namespace {

// Slice of the wait of a held poll: how soon a client that gave up is noticed.
constexpr std::chrono::milliseconds kHoldSlice{20};
// Applied separately to the head and to the declared body length.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A status not listed gets the neutral phrase "Status", so a script may answer with other codes.
const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// readRequest() stores header names in lower case, so the lookup lowers its argument too. An
// absent header and an empty one both give an empty string.
std::string ImHttpRequest::header(const std::string& name) const
{
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// One accepted connection: its socket, its TLS session and the bytes read but not yet used.
class ImHttpServer::Connection {
public:
    // Takes ownership of the descriptor, which the destructor closes.
    Connection(int fd, int number) : fd_(fd), number_(number) {}
    ~Connection()
    {
        // The TLS session goes first, while its descriptor is still open. SSL_free does not close
        // a descriptor set with SSL_set_fd, so the close below is still needed.
        if (ssl_ != nullptr) SSL_free(ssl_);
        ::close(fd_);
    }

    int number() const { return number_; }
    bool secure() const { return ssl_ != nullptr; }

    // Runs on the connection's own thread, so a slow handshake does not hold up accepting others.
    // The member ssl_ is set after success, which leaves it null for the destructor when the
    // handshake fails.
    bool acceptTls(SSL_CTX* context)
    {
        SSL* ssl = SSL_new(context);
        if (ssl == nullptr) return false;
        SSL_set_fd(ssl, fd_);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return false;
        }
        ssl_ = ssl;
        return true;
    }

    // Reads one request: 0, or the status that refuses it (400 unreadable, 413 too large), or
    // -1 when the peer closed.
    int readRequest(ImHttpRequest& request)
    {
        std::size_t headEnd;
        // The end of the head may arrive split over several reads, so the whole buffer is searched
        // again after each one. It may also be there already, left over from the previous read.
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (buffer_.size() > kMaxRequestBytes) return 413;
            if (!readMore()) return -1;
        }
        const std::string head = buffer_.substr(0, headEnd);
        buffer_.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto space1 = requestLine.find(' ');
        // Without a first space, space1 + 1 wraps to 0 and this search finds nothing either; the
        // check below catches both cases.
        const auto space2 = requestLine.find(' ', space1 + 1);
        if (space1 == std::string::npos || space2 == std::string::npos) return 400;
        request.method = requestLine.substr(0, space1);
        // For "POST /a?s1 HTTP/1.1" the spaces are at 4 and 10, so the target is the 5 characters
        // from 5, "/a?s1", and the query becomes "s1".
        request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
        const auto question = request.target.find('?');
        if (question != std::string::npos) request.query = request.target.substr(question + 1);
        // lineEnd is the end of the line just handled; npos means that was the last one, which
        // also covers a head without header lines.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            // Cuts at the first colon, so "Host: a:80" keeps "a:80" as its value. A line without a
            // colon is skipped, and a repeated header keeps its last value.
            if (colon != std::string::npos) request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        }
        std::size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
            const std::string& value = it->second;
            // At most 12 digits and nothing else, so std::stoull below can neither throw nor
            // overflow.
            if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) {
                return 400;
            }
            length = static_cast<std::size_t>(std::stoull(value));
        }
        // Checked before the body is read, so an oversized one is not buffered; serve() lets
        // discardRest() drain it after the refusal.
        if (length > kMaxRequestBytes) return 413;
        while (buffer_.size() < length) {
            if (!readMore()) return -1;
        }
        // Takes exactly the declared length. Bytes beyond it belong to the next request and stay
        // in the buffer; without a Content-Length the body is empty.
        request.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return 0;
    }

    // Loops because a send may take part of the data. False means the connection can no longer be
    // used, perhaps with part of the data already sent.
    bool write(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const int n = ssl_ != nullptr ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                                          : static_cast<int>(::send(fd_, data.data() + sent, data.size() - sent,
                                                                    MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // True when the peer has closed the connection or sent anything while a poll was held
    // (a client never sends the next request before it has its answer: what comes is its
    // TLS close alert or the end of the stream).
    bool peerGaveUp() const
    {
        // A zero timeout makes this a glance that does not block, which matters because holdPoll()
        // calls it with mutex_ held. Hang-up and error conditions count as well as readable data.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Ends the connection at once; a blocked read returns.
    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

    // After a refusal sent before the request was read whole: reads and drops what the client
    // still sends (at most 64 MiB, a second of silence or three seconds in all), so that closing
    // does not reset the connection and destroy the answer before the client has read it.
    void discardRest()
    {
        // With this timeout a silent client makes readMore() fail after one second, which ends the
        // loop below.
        timeval wait{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::size_t dropped = 0;
        while (dropped < (64u << 20) && std::chrono::steady_clock::now() < until && readMore()) {
            dropped += buffer_.size();
            // Emptied each round so that draining a large body takes little memory.
            buffer_.clear();
        }
    }

private:
    // Appends one chunk to the buffer. A closed peer, an error and an expired receive timeout all
    // come back as false.
    bool readMore()
    {
        char chunk[4096];
        const int n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                      : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    int number_;
    SSL* ssl_ = nullptr;
    // Outlives a single readRequest() call: what was read past the end of one request is the start
    // of the next.
    std::string buffer_;
};

ImHttpServer::ImHttpServer() : ImHttpServer(Options{}) {}

ImHttpServer::ImHttpServer(Options options) : options_(std::move(options)) {}

ImHttpServer::~ImHttpServer()
{
    // The threads use this object, so they must be joined before its members go away.
    stop();
}

void ImHttpServer::start()
{
    // Applies to the whole process. SSL_write has no counterpart to MSG_NOSIGNAL, so without this
    // a write to a closed TLS connection could kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (options_.tls) {
        CertificateFiles files;
        // A certificate given in the options wins over a generated one; certificates_ then stays
        // empty and caFile() returns an empty path.
        if (options_.certificate) {
            files = *options_.certificate;
        } else {
            certificates_ = std::make_unique<TestCertificates>(host());
            files = options_.certificateFromOtherCa ? certificates_->otherServer() : certificates_->server();
        }
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (context != nullptr) SSL_CTX_free(context);
            throw std::runtime_error("ImHttpServer: TLS context");
        }
        // Held as a void pointer whose deleter casts back to the real type, as serve() does before
        // using it.
        tlsContext_ = std::shared_ptr<void>(context, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
    }
    // The socket is listening and port_ is set before the threads start, so a client can connect
    // as soon as start() returns.
    const LoopbackListener::Socket listener = LoopbackListener::open(32, "ImHttpServer", options_.preferredPort);
    listenFd_ = listener.fd;
    port_ = listener.port;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    if (options_.sessionExpiry.count() > 0) expiryThread_ = std::thread([this] { expiryLoop(); });
}

// The order matters: raise the flag, wake whatever blocks, join, then close. A second call finds
// stopping_ set and returns at once.
void ImHttpServer::stop()
{
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // acceptLoop() tests stopping_ and adds its connection under the same lock, so a
        // connection arriving now is either in this copy or closed there.
        connections = connections_;
    }
    changed_.notify_all();
    // Wakes the thread blocked in accept(). The descriptor is closed after the joins, so its
    // number cannot be reused while that thread may still use it.
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    for (const auto& c : connections) c->shutdown();
    if (acceptThread_.joinable()) acceptThread_.join();
    if (expiryThread_.joinable()) expiryThread_.join();
    // Comes after the accept thread's join, since that thread is what starts connection threads.
    threads_.joinAll();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.clear();
}

std::uint16_t ImHttpServer::port() const
{
    return port_;
}

std::filesystem::path ImHttpServer::caFile() const
{
    return certificates_ ? certificates_->caFile() : std::filesystem::path();
}

void ImHttpServer::setScript(Script script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

void ImHttpServer::addAccount(const ImAccount& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    options_.accounts.push_back(account);
}

void ImHttpServer::setPollHold(std::chrono::milliseconds hold)
{
    std::lock_guard<std::mutex> lock(mutex_);
    options_.pollHold = hold;
}

void ImHttpServer::setSessionEvents(SessionEvents events)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessionEvents_ = std::move(events);
}

// The caller must hold mutex_. The newest session is the latest sign-in that has not ended,
// because endLocked() removes ended ones from sessionOrder_.
std::shared_ptr<ImHttpServer::Session> ImHttpServer::newestLocked() const
{
    if (sessionOrder_.empty()) return nullptr;
    const auto it = sessions_.find(sessionOrder_.back());
    return it == sessions_.end() ? nullptr : it->second;
}

// Queues the stanza for the newest session. A held poll wakes and takes it; otherwise it waits in
// the outbox for the next poll. False means nobody is signed in.
bool ImHttpServer::push(const std::string& stanza)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto session = newestLocked();
        if (!session) return false;
        session->outbox.push_back(stanza);
    }
    changed_.notify_all();
    return true;
}

bool ImHttpServer::pushTo(const std::string& sid, const std::string& stanza)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(sid);
        if (it == sessions_.end()) return false;
        it->second->outbox.push_back(stanza);
    }
    changed_.notify_all();
    return true;
}

bool ImHttpServer::endSession(const std::string& sid)
{
    std::vector<EndedSession> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = sessions_.find(sid);
        if (it == sessions_.end()) return false;
        // False marks the end as the server's, so a held poll of this session is answered with
        // type='terminate'.
        ended.push_back(endLocked(*it->second, false));
    }
    changed_.notify_all();
    reportEnded(std::move(ended));
    return true;
}

// The caller must hold mutex_ and pass the result to reportEnded() after releasing it. Stanzas not
// yet polled move into the result, and the ended flag is how a poll still holding the session
// learns of the end.
ImHttpServer::EndedSession ImHttpServer::endLocked(Session& session, bool byClient)
{
    session.ended = true;
    session.endedByClient = byClient;
    EndedSession ended{session.id, std::move(session.outbox)};
    session.outbox.clear();
    std::erase(sessionOrder_, session.id);
    sessions_.erase(session.id);   // `session` lives on while a held poll keeps it
    return ended;
}

void ImHttpServer::reportEnded(std::vector<EndedSession> ended)
{
    std::function<void(const std::string&, std::vector<std::string>)> report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The callback is copied out and run without the lock, so it may call back into the
        // server. It also must not be called by a thread that still holds mutex_ on entry here, as
        // this method takes it.
        report = sessionEvents_.ended;
    }
    if (!report) return;
    for (EndedSession& e : ended) report(e.id, std::move(e.unpolled));
}

std::vector<std::string> ImHttpServer::sessionIds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionOrder_;
}

void ImHttpServer::expiryLoop()
{
    // Looks a few times per expiry period; a session holding a poll is in use.
    const auto slice = std::max(options_.sessionExpiry / 4, std::chrono::milliseconds(10));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // May wake early on any change, which costs no more than an extra scan. An expiry of 1000
        // ms gives a slice of 250 ms; one of 20 ms would give 5 and is raised to 10.
        changed_.wait_for(lock, slice);
        if (stopping_) break;
        const auto now = std::chrono::steady_clock::now();
        // Collected first and ended afterwards, because endLocked() erases from sessions_ and
        // would break the loop over it. These pointers also keep the sessions alive meanwhile.
        std::vector<std::shared_ptr<Session>> idle;
        for (const auto& [id, session] : sessions_) {
            if (session->heldPolls == 0 && now - session->lastRequest >= options_.sessionExpiry) idle.push_back(session);
        }
        if (idle.empty()) continue;
        std::vector<EndedSession> ended;
        for (const auto& session : idle) ended.push_back(endLocked(*session, false));
        // reportEnded() locks mutex_ itself, so holding it here would deadlock.
        lock.unlock();
        changed_.notify_all();
        reportEnded(std::move(ended));
        lock.lock();
    }
}

// Removes the newest session's waiting stanzas, so no later poll delivers them. A held poll may
// take them first.
std::vector<std::string> ImHttpServer::takeOutbox()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto session = newestLocked();
    if (!session) return {};
    std::vector<std::string> taken = std::move(session->outbox);
    session->outbox.clear();
    return taken;
}

std::size_t ImHttpServer::outboxSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto session = newestLocked();
    return session ? session->outbox.size() : 0;
}

bool ImHttpServer::pushBody(const std::string& body)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto session = newestLocked();
        if (!session) return false;
        // One slot, not a queue: a second body pushed before a poll takes the first replaces it.
        // holdPoll() sends it ahead of the outbox, whose stanzas wait for the poll after.
        session->outboxBody = body;
    }
    changed_.notify_all();
    return true;
}

void ImHttpServer::dropPolls()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each held poll compares this with the value it saw at its start, so the polls held now
        // are dropped and later ones are not.
        ++dropGeneration_;
    }
    changed_.notify_all();
}

std::string ImHttpServer::sessionId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionOrder_.empty() ? std::string() : sessionOrder_.back();
}

std::vector<ImHttpRequest> ImHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Requests already recorded count too, and the earliest match is returned. The predicate runs with
// mutex_ held, so it must not call methods of this server that lock.
std::optional<ImHttpRequest> ImHttpServer::waitForRequest(const Predicate& predicate,
                                                          std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<ImHttpRequest> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& r : requests_) {
            if (predicate(r)) {
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool ImHttpServer::waitForRequestCount(ImHttpRequest::Kind kind, int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::count_if(requests_.begin(), requests_.end(),
                             [kind](const ImHttpRequest& r) { return r.kind == kind; }) >= count;
    });
}

int ImHttpServer::heldPollCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return heldPolls_;
}

int ImHttpServer::abandonedPollCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return abandonedPolls_;
}

bool ImHttpServer::waitForHeldPolls(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for exactly this number, so 0 waits until no poll is held.
    return changed_.wait_for(lock, timeout, [&] { return heldPolls_ == count; });
}

void ImHttpServer::acceptLoop()
{
    for (;;) {
        // Waits without the lock. The lock is taken afterwards, so the stopping_ test and the new
        // connection's registration form one step against stop().
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        auto connection = std::make_shared<Connection>(fd, ++accepted_);
        // Connections whose thread has ended are forgotten (a long-lived server would pile them up).
        std::erase_if(connections_, [](const std::shared_ptr<Connection>& c) { return c.use_count() == 1; });
        connections_.push_back(connection);
        // The captured pointer keeps the connection alive while its thread runs. start() may join
        // finished threads while mutex_ is held here, which cannot block because those have
        // already left serve().
        threads_.start([this, connection] { serve(connection); });
    }
}

void ImHttpServer::serve(const std::shared_ptr<Connection>& connection)
{
    // A failed handshake ends this connection alone; the server keeps accepting.
    if (tlsContext_ && !connection->acceptTls(static_cast<SSL_CTX*>(tlsContext_.get()))) return;
    for (;;) {
        ImHttpRequest request;
        request.connection = connection->number();
        request.secure = connection->secure();
        if (const int refused = connection->readRequest(request); refused != 0) {
            // A request it cannot take is answered with its status, and the connection ends.
            if (refused > 0) {
                if (connection->write("HTTP/1.1 " + std::to_string(refused) + " " + reason(refused) +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")) {
                    connection->discardRest();
                }
            }
            break;
        }
        const std::optional<Reply> reply = answer(*connection, request);
        // Closing without a single byte of answer is how a client sees a dropped poll, an
        // abandoned one or a stopping server.
        if (!reply || reply->drop) break;
        const std::string response = "HTTP/1.1 " + std::to_string(reply->status) + " " + reason(reply->status) +
                                     "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                     std::to_string(reply->body.size()) + "\r\n\r\n" + reply->body;
        if (!connection->write(response)) break;
        // Otherwise the connection stays open for the next request, as HTTP/1.1 does by default.
        if (lower(request.header("connection")) == "close") break;
    }
    // connections_ may still hold this object until a later accept clears it, so the descriptor is
    // not closed yet. The shutdown lets the client see the end now.
    connection->shutdown();
}

std::optional<ImHttpServer::Reply> ImHttpServer::answer(Connection& connection, ImHttpRequest& request)
{
    if (options_.answerDelay.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting on the condition instead of sleeping releases mutex_ and lets stop() cut the
        // delay short.
        if (changed_.wait_for(lock, options_.answerDelay, [this] { return stopping_; })) return std::nullopt;
    }
    // Split the body into its own tag and the elements inside it.
    ImXmlScanner scanner;
    scanner.feed(request.body);
    ImXmlScanner::Element element;
    std::map<std::string, std::string> bodyAttributes;
    while (scanner.next(element)) {
        if (element.kind == ImXmlScanner::Kind::Head) {
            bodyAttributes = element.attributes;
        } else if (element.kind == ImXmlScanner::Kind::Stanza) {
            ImStanza stanza;
            stanza.connection = request.connection;
            stanza.secure = request.secure;
            stanza.name = element.name;
            stanza.attributes = element.attributes;
            stanza.text = element.text;
            request.stanzas.push_back(std::move(stanza));
        }
    }
    const bool terminate = bodyAttributes["type"] == "terminate";
    std::shared_ptr<Session> session;
    Script script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The whole query string is the session id. An unknown or ended id leaves session null,
        // which the built-in answers turn into 404.
        if (const auto it = request.query.empty() ? sessions_.end() : sessions_.find(request.query); it != sessions_.end()) {
            session = it->second;
            session->lastRequest = std::chrono::steady_clock::now();
        }
        if (request.query.empty()) {
            // Without a session id, the first stanza decides: an <auth> in it makes a sign-in,
            // anything else a plain send.
            const bool signIn = !request.stanzas.empty() && request.stanzas.front().contains("<auth>");
            request.kind = signIn ? ImHttpRequest::Kind::SignIn : ImHttpRequest::Kind::Send;
        } else if (terminate) {
            // Tested before the stanzas, so a terminating body that also carries stanzas ends the
            // session and the built-in answer does not process them.
            request.kind = ImHttpRequest::Kind::Terminate;
        } else if (request.stanzas.empty()) {
            request.kind = ImHttpRequest::Kind::Poll;
        } else {
            request.kind = ImHttpRequest::Kind::Send;
        }
        // Recorded with its kind already set and before any answer, so a waiter sees a poll while
        // it is still being held.
        keepRecord(requests_, request);
        script = script_;
    }
    changed_.notify_all();
    if (script) {
        // Runs on a copy and without the lock, so the script may push or end sessions. An empty
        // result leaves the request to the built-in answers.
        if (auto own = script(request)) return own;
    }

    switch (request.kind) {
    case ImHttpRequest::Kind::SignIn: return signInAnswer(request);
    case ImHttpRequest::Kind::Poll:
        if (!session) return Reply{404, {}, false};
        return holdPoll(connection, session);
    case ImHttpRequest::Kind::Terminate: {
        std::vector<EndedSession> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The lock was released since the lookup, so the session may have ended in between.
            // Testing the flag keeps it from being ended and reported twice.
            if (session && !session->ended) ended.push_back(endLocked(*session, true));
        }
        changed_.notify_all();
        const bool known = !ended.empty();
        reportEnded(std::move(ended));
        return Reply{known ? 200 : 404, known ? "<body/>" : "", false};
    }
    case ImHttpRequest::Kind::Send: break;
    }
    if (request.query.empty()) return Reply{200, "<body/>", false};
    if (!session) return Reply{404, {}, false};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ImStanza& s : request.stanzas) {
            if (s.name == "iq" && s.contains("tavor:ping") && options_.answerPings) {
                // The pong goes to the outbox and reaches the client through a poll; the request
                // that carried the ping gets an empty body.
                session->outbox.push_back("<iq type='result' id='" + ImXmlScanner::encode(s.attribute("id")) + "' to='" +
                                  ImXmlScanner::encode(s.attribute("from")) + "' from='es'><query xmlns='tavor:ping'/></iq>");
            } else if (s.name == "message" && options_.echoMessages) {
                // The echo names the sender, as the server stamps every message it routes.
                std::string echo = s.text;
                // "<message" is 8 characters long, so the attribute lands right behind the name:
                // "<message to='a'>" becomes "<message from='b' to='a'>". A message that already
                // names its sender is echoed unchanged.
                if (s.attributes.count("from") == 0) echo.insert(8, " from='" + ImXmlScanner::encode(session->jid) + "'");
                session->outbox.push_back(echo);
            }
        }
    }
    changed_.notify_all();
    return Reply{200, "<body/>", false};
}

// Relies on the request having a first stanza, which the SignIn kind guarantees. The session is
// opened under one lock; callbacks run after it is released.
ImHttpServer::Reply ImHttpServer::signInAnswer(const ImHttpRequest& request)
{
    const ImStanza& iq = request.stanzas.front();
    const std::string id = ImXmlScanner::encode(iq.attribute("id"));
    std::vector<EndedSession> ended;
    std::shared_ptr<Session> opened;
    Reply reply;
    std::function<void(const std::string&, const std::string&)> started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Refusals travel inside an HTTP 200 body as an iq error. The item-not-found condition
        // also lists the servers to try instead, leaving out the port of those with a negative
        // one.
        const auto refuse = [&](const std::string& condition, int code) {
            std::string error = "<error code='" + std::to_string(code) + "' condition='" + ImXmlScanner::encode(condition) + "'";
            if (condition == "item-not-found") {
                error += "><eimserver>";
                for (const auto& a : options_.redirectTo) {
                    error += "<item proto='" + ImXmlScanner::encode(a.proto) + "' host='" + ImXmlScanner::encode(a.host) + "'";
                    if (a.port >= 0) error += " port='" + std::to_string(a.port) + "'";
                    error += "/>";
                }
                error += "</eimserver></error>";
            } else {
                error += "/>";
            }
            return Reply{200, "<body><iq type='error' id='" + id + "'>" + error + "</iq></body>", false};
        };
        // Decided before the credentials are looked at, so even a valid account is refused.
        if (options_.signIn == SignInAnswer::Refuse) return refuse(options_.refusalCondition, 503);

        const std::string name = iq.childText("username");
        const std::string password = iq.childText("password");
        const ImAccount* account = nullptr;
        for (const ImAccount& a : options_.accounts) {
            // The client sends the hex SHA-1 of the password, so the stored one is hashed for the
            // comparison. If several accounts match, the last one added is used.
            if (a.loginName == name && ImServer::sha1Hex(a.password) == password) account = &a;
        }
        if (account == nullptr) return refuse("not-authorized", 401);
        // In this mode a new sign-in replaces whatever session is open. Ending the front one
        // removes it from sessionOrder_, so the loop finishes.
        if (!options_.manySessions) {
            while (!sessionOrder_.empty()) ended.push_back(endLocked(*sessions_.at(sessionOrder_.front()), false));
        }
        opened = std::make_shared<Session>();
        // The counter keeps ids distinct over the server's life: a prefix of "s" gives "s1", then
        // "s2" even after the first has ended.
        opened->id = options_.sessionPrefix + std::to_string(++sessionCount_);
        if (options_.manySessions) {
            // Among many clients a session's id is all that tells whose a request is: not one
            // another client could guess.
            static constexpr char kHex[] = "0123456789abcdef";
            std::random_device random;
            opened->id += "-";
            for (int i = 0; i < 16; ++i) opened->id += kHex[random() % 16];
        }
        opened->jid = account->jid + "/" + account->resource;
        opened->lastRequest = std::chrono::steady_clock::now();
        sessions_[opened->id] = opened;
        sessionOrder_.push_back(opened->id);
        started = sessionEvents_.started;
        const std::string full = ImXmlScanner::encode(opened->jid);
        // This form of the answer carries the jid alone, without the auth element and its idle and
        // wait values.
        if (options_.signIn == SignInAnswer::ExistingSession) {
            reply = Reply{200, "<body sid='" + opened->id + "'><iq type='result' id='" + id + "'><jid>" + full +
                                   "</jid></iq></body>",
                          false};
        } else {
            reply = Reply{200,
                          "<body sid='" + opened->id + "'><iq type='result' id='" + id + "' to='" + full + "'><auth><idle>" +
                              std::to_string(options_.idle) + "</idle><wait>" + std::to_string(options_.wait) +
                              "</wait><account>" + ImXmlScanner::encode(account->account) + "</account></auth></iq></body>",
                          false};
        }
    }
    changed_.notify_all();
    // Ends are reported before the start, so a listener sees the replaced session go before the
    // new one appears.
    reportEnded(std::move(ended));
    if (started) started(opened->id, opened->jid);
    return reply;
}

// Blocks the connection's thread until there is something to say. An empty result tells serve() to
// close without an answer. The shared pointer keeps the session readable after endLocked() has
// erased it.
std::optional<ImHttpServer::Reply> ImHttpServer::holdPoll(Connection& connection, const std::shared_ptr<Session>& session)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t drop = dropGeneration_;
    // Two counts: the server-wide one serves heldPollCount() and waitForHeldPolls(), the session's
    // own one keeps expiryLoop() from ending a session in use.
    ++heldPolls_;
    ++session->heldPolls;
    changed_.notify_all();
    std::optional<Reply> reply;
    for (;;) {
        // Tested ahead of the outbox, so a dropped poll takes nothing with it and the queued
        // stanzas remain for the next one.
        if (stopping_ || dropGeneration_ != drop) break;
        if (session->ended) {
            // Its client's own terminate needs no news; any other end is the server's word.
            reply = Reply{200, session->endedByClient ? "<body/>" : "<body type='terminate'/>", false};
            break;
        }
        if (session->outboxBody) {
            reply = Reply{200, *session->outboxBody, false};
            session->outboxBody.reset();
            break;
        }
        if (!session->outbox.empty()) {
            // All waiting stanzas go out in one body, in the order they were queued.
            std::string body = "<body>";
            for (const std::string& s : session->outbox) body += s;
            session->outbox.clear();
            reply = Reply{200, body + "</body>", false};
            break;
        }
        // A hold of zero means no limit. The option is read on each pass, so setPollHold() also
        // affects polls already being held.
        if (options_.pollHold.count() > 0 && std::chrono::steady_clock::now() - start >= options_.pollHold) {
            reply = Reply{200, "<body/>", false};
            break;
        }
        if (connection.peerGaveUp()) {
            ++abandonedPolls_;
            break;
        }
        // The wait is cut into slices because a client closing its socket does not notify
        // changed_; the loop has to come back and look.
        changed_.wait_for(lock, kHoldSlice);
    }
    --heldPolls_;
    --session->heldPolls;
    // Idle time counts from the end of the poll, so a long hold does not make the session expire
    // right afterwards.
    session->lastRequest = std::chrono::steady_clock::now();
    changed_.notify_all();
    return reply;
}

}  // namespace kvtest
