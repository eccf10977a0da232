/*
 * Runs a loopback file server for tests with two faces: a SOCKS5-like TCP port that streams
 * downloads and takes uploads, and an HTTP or HTTPS port with ranged GETs and multipart POSTs.
 * Both work on one catalogue of entries that the test fills, and both consult the same set of
 * faults to misbehave on request. A single mutex guards that shared state; handlers copy what they
 * need under it and do socket work without it. The constructor returns once both ports accept
 * connections, and the destructor stops and joins every thread before the state goes.
 */
#include "tests/support/fileserver/FileServer.h"

#include "tests/support/PeerRecords.h"
#include "tests/support/Httplib.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/crypto/Digest.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace kvtest {

namespace {

// "a-b/size" of an upload segment.
bool parseSegmentRange(const std::string& value, std::int64_t& first, std::int64_t& last, std::int64_t& size)
{
    // The trailing %c catches text after the size: "0-1023/4096" converts three items and passes,
    // "0-1023/4096x" converts four and fails. A leading unit such as "bytes" fails too.
    char tail = 0;
    long long a = 0, b = 0, s = 0;
    if (std::sscanf(value.c_str(), "%lld-%lld/%lld%c", &a, &b, &s, &tail) != 3) return false;
    // The last position is inclusive, so the size must be at least b + 1. The output parameters
    // are untouched on failure.
    if (a < 0 || b < a || s <= b) return false;
    first = a;
    last = b;
    size = s;
    return true;
}

}  // namespace

// Hashes the content held at the moment of the call, so for an unfinished upload it covers the
// bytes so far.
std::string FileServerEntry::md5() const { return crypto::md5(content); }

// The threads hold a raw pointer to this object, so it must outlive them; the destructor of
// FileServer joins them first.
struct FileServer::Impl {
    Options options;
    int listenFd = -1;
    int tcpPort = 0;
    std::thread acceptThread;
    std::vector<std::thread> connectionThreads;   // guarded by mutex
    std::unique_ptr<httplib::Server> http;
    std::thread httpThread;
    int httpPort = 0;

    mutable std::mutex mutex;
    // Signalled on stop and also by activateDownload, so each wait on it needs a predicate that
    // tells the two apart.
    std::condition_variable stopped;
    mutable std::condition_variable stored;   // bytes of an upload were stored
    // Atomic so that the socket loops can look at it without the mutex. It is still set under the
    // mutex, for the sake of the waits on `stopped`.
    std::atomic<bool> stopping{false};
    std::vector<FileServerEntry> catalogue;
    FileServerFaults faults;
    bool waitForActivation = false;                      // TCP downloads wait for activateDownload
    std::map<std::string, std::int64_t> activations;     // sid + uid -> stream offset
    std::function<void(const std::string&)> uploadComplete;
    std::vector<FileServerRequest> requests;
    std::size_t droppedRequests = 0;   // older records dropped at the record limit
    // Counts GET and POST together from the server's start; its value is the key into
    // statusForRequest.
    int httpRequests = 0;
    int tcpConnections = 0;

    FileServerFaults currentFaults() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return faults;
    }

    // Waits up to `seconds` or until the server stops; true when stopping.
    bool pause(double seconds)
    {
        // An activation also wakes this wait, but the predicate looks at `stopping` alone, so the
        // pause then continues for its remaining time.
        std::unique_lock<std::mutex> lock(mutex);
        return stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping.load(); });
    }

    // Reads exactly `count` bytes unless the peer closes or the server stops; returns what came.
    std::string readExactly(int fd, std::size_t count)
    {
        std::string bytes;
        char buffer[16384];
        while (bytes.size() < count && !stopping.load()) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms limit lets the loop notice a stop while the peer is silent.
            const int ready = ::poll(&p, 1, 50);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            // Capped at what is still missing, so bytes of the peer's next message stay in the
            // socket for the next read.
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    // Returns true only when everything went out; a stop midway gives false, like a send error.
    bool sendAll(int fd, const std::string& bytes, bool split)
    {
        std::size_t sent = 0;
        while (sent < bytes.size() && !stopping.load()) {
            // With `split`, each byte is its own send followed by 3 ms of sleep, so the peer is
            // likely to meet partial reads. A 47-byte reply then takes at least 141 ms.
            const std::size_t piece = split ? 1 : bytes.size() - sent;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE could end the test process.
            const ssize_t n = ::send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
            if (split) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return sent == bytes.size();
    }

    // Holds the connection open, reading and discarding, until the peer closes or the server stops.
    void drain(int fd)
    {
        while (!stopping.load()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) continue;
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
        }
    }

    // Records a request; `number` receives its number among every request recorded, for
    // requestNumbered().
    void record(FileServerRequest request, std::size_t* number = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex);
        droppedRequests += keepRecord(requests, std::move(request));
        // Numbers keep their meaning when old records go. With 3 dropped and 5 kept, the newest
        // has number 3 + 5 - 1 = 7 and sits at index 7 - 3 = 4.
        if (number != nullptr) *number = droppedRequests + requests.size() - 1;
    }
    // The request recorded under `number`, or nullptr once it was dropped (under the lock).
    FileServerRequest* requestNumbered(std::size_t number)
    {
        // The first test must come first: the numbers are unsigned, and subtracting from a smaller
        // one would wrap to a huge index.
        return number >= droppedRequests && number - droppedRequests < requests.size()
                   ? &requests[number - droppedRequests]
                   : nullptr;
    }

    // Plays the server side of the handshake: a 3-byte greeting, a 2-byte answer, a 47-byte
    // connect request, a 47-byte reply, then the file bytes in the direction the entry asks for.
    // The caller closes the descriptor on return.
    void serveTcp(int fd)
    {
        // Copied once, so a setFaults during the connection does not change its course.
        const FileServerFaults f = currentFaults();
        std::size_t number = 0;
        // Recorded before a byte is read, so a peer that connects and sends nothing is still
        // listed.
        record(FileServerRequest{}, &number);
        const auto noteHandshake = [&](const std::string& bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            // Looked up anew each time, because other threads may add or drop records between
            // calls and a kept pointer would dangle.
            if (FileServerRequest* request = requestNumbered(number)) request->handshake += bytes;
        };
        const std::string greeting = readExactly(fd, 3);
        noteHandshake(greeting);
        // If the peer has already closed, drain returns at once; otherwise the connection stays
        // open without an answer.
        if (greeting.size() < 3 || f.stall) return drain(fd);
        if (f.refuseGreeting) {
            sendAll(fd, std::string("\x05\xFF", 2), f.splitReplies);
            return drain(fd);
        }
        // The explicit length 2 matters: built from the literal alone, the string would end before
        // the zero byte and be one byte long.
        if (!sendAll(fd, std::string("\x05\x00", 2), f.splitReplies)) return;
        const std::string request = readExactly(fd, 47);
        noteHandshake(request);
        if (request.size() < 47) return drain(fd);
        // A copy, so the transfer can go on without the lock even if the catalogue changes.
        std::optional<FileServerEntry> entry;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The request names its file by the 40 hex digits of SHA-1 over sid + uid, found after
            // a 5-byte header; 2 more bytes make up the 47. There is no break, so the latest of
            // several matching entries wins.
            for (const FileServerEntry& e : catalogue)
                if (crypto::sha1(e.sid + e.uid) == request.substr(5, 40)) entry = e;
        }
        if (f.shortConnectReply) {
            sendAll(fd, std::string(10, '\x05'), f.splitReplies);
            return drain(fd);
        }
        std::string reply(47, '\0');
        reply[0] = '\x05';
        // A zero here implies that `entry` holds a value, which the dereferences below rely on.
        reply[1] = (entry && !f.refuseConnect) ? '\x00' : '\x01';
        if (!sendAll(fd, reply, f.splitReplies) || reply[1] != '\x00') return drain(fd);
        if (entry->upload) {
            receiveUpload(fd, *entry);
        } else if (awaitActivation(*entry)) {
            streamDownload(fd, *entry, f);
        }
    }

    // With waitForActivation, holds a download until it is activated (at most 30 s) and takes
    // the activation's offset; false when it never was.
    bool awaitActivation(FileServerEntry& entry)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!waitForActivation) return true;
        const std::string key = entry.sid + entry.uid;
        // The wait releases the mutex, so activateDownload can get in. An activation made before
        // the peer connected is already in the map and ends the wait at once.
        const bool activated = stopped.wait_for(lock, std::chrono::seconds(30), [&] {
            return stopping.load() || activations.count(key) != 0;
        });
        if (!activated || stopping.load()) return false;
        entry.offset = activations[key];
        // Each activation serves one download; another with the same key waits for its own.
        activations.erase(key);
        return true;
    }

    void streamDownload(int fd, const FileServerEntry& entry, const FileServerFaults& f)
    {
        std::string content = entry.content;
        // Changes the last byte but not the length, so the damage shows only when the content is
        // checked.
        if (f.alterBytes && !content.empty()) content.back() = static_cast<char>(content.back() ^ 0x5A);
        std::int64_t end = static_cast<std::int64_t>(content.size());
        // The limit counts from the offset, not from the file's start: offset 1000 and limit 500
        // end the stream at position 1500, or at the file's end if that is nearer.
        if (f.dropAfterBytes) end = std::min(end, entry.offset + *f.dropAfterBytes);
        for (std::int64_t at = entry.offset; at < end && !stopping.load();) {
            // Sent in pieces of at most 64 KiB so that `stopping` is looked at between them.
            const std::int64_t piece = std::min<std::int64_t>(end - at, 65536);
            const ssize_t n = ::send(fd, content.data() + at, static_cast<std::size_t>(piece), MSG_NOSIGNAL);
            if (n <= 0) return;
            at += n;
        }
        // Then the server closes its side (a dropped stream ends the same way, early).
    }

    void receiveUpload(int fd, const FileServerEntry& entry)
    {
        // Starts after the bytes already held: with 60 of 100 held, exactly 40 more are read.
        std::int64_t at = entry.offset;
        char buffer[65536];
        while (at < entry.size && !stopping.load()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, entry.size - at)), 0);
            if (n <= 0) return;
            // Stored piece by piece, so what arrived before a broken connection remains visible to
            // the test.
            store(entry.fid, at, std::string_view(buffer, static_cast<std::size_t>(n)));
            at += n;
        }
    }

    // Common end of both upload paths. Writes the bytes at their position in each upload entry
    // with this fid, and wakes uploadedContent.
    void store(const std::string& fid, std::int64_t at, std::string_view bytes)
    {
        std::function<void(const std::string&)> complete;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (FileServerEntry& e : catalogue) {
                if (e.fid != fid || !e.upload) continue;
                // Taken before the write so that the callback runs just for the write that reaches
                // the full length. With size 100 and 60 held, 40 bytes at 60 trigger it; sending
                // them again does not.
                const bool whole = static_cast<std::int64_t>(e.content.size()) >= e.size;
                if (e.content.size() < static_cast<std::size_t>(at) + bytes.size())
                    e.content.resize(static_cast<std::size_t>(at) + bytes.size());
                std::copy(bytes.begin(), bytes.end(), e.content.begin() + at);
                if (!whole && static_cast<std::int64_t>(e.content.size()) >= e.size) complete = uploadComplete;
            }
        }
        stored.notify_all();
        // Called after the lock is released, since the callback may use FileServer methods that
        // take the same non-recursive mutex.
        if (complete) complete(fid);
    }

    void acceptLoop()
    {
        while (!stopping.load()) {
            pollfd p{listenFd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready <= 0) continue;
            // SOCK_CLOEXEC keeps the connection out of programs the test process starts, which
            // could otherwise hold it open after the close here.
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mutex);
            ++tcpConnections;
            // The thread owns fd from here on. Finished threads stay in the list until the
            // destructor joins them.
            connectionThreads.emplace_back([this, fd] {
                serveTcp(fd);
                ::close(fd);
            });
        }
    }

    // ---- HTTP ----

    FileServerRequest describe(FileServerRequest::Kind kind, const httplib::Request& req)
    {
        FileServerRequest r;
        r.kind = kind;
        r.method = req.method;
        r.path = req.path;
        // When a name is repeated, the last value replaces the earlier ones; the same goes for
        // headers.
        for (const auto& [name, value] : req.params) r.query[name] = value;
        for (const auto& [name, value] : req.headers) r.headers[lowerCaseHeaderName(name)] = value;
        return r;
    }

    // The status the faults choose for this request, 0 for none; stalls first when asked.
    int chosenStatus(int& number)
    {
        FileServerFaults f;
        {
            std::lock_guard<std::mutex> lock(mutex);
            number = ++httpRequests;
            f = faults;
        }
        // pause locks the mutex itself, so it must run after the block above has released it.
        if (f.stall) pause(f.stallSeconds);
        const auto found = f.statusForRequest.find(number);
        return found == f.statusForRequest.end() ? 0 : found->second;
    }

    void serveGet(const httplib::Request& req, httplib::Response& res)
    {
        // The answer is cut here, not by the library (which would slice it again).
        auto ranges = req.ranges;
        // The recorded request keeps its Range header, because describe reads the headers and not
        // this parsed list.
        const_cast<httplib::Request&>(req).ranges.clear();
        FileServerRequest record = describe(FileServerRequest::Kind::HttpGet, req);
        int number = 0;
        const int forced = chosenStatus(number);
        const std::string fid = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        // Read after a possible stall, so faults set meanwhile count for the body, while the
        // status was chosen from the earlier ones.
        const FileServerFaults f = currentFaults();
        // Only the bytes answered are copied, under the lock: a file may be large.
        bool known = false;
        std::int64_t size = 0, first = 0, last = -1;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FileServerEntry& e : catalogue) {
                if (e.fid != fid) continue;
                known = true;
                size = static_cast<std::int64_t>(e.content.size());
                // Just the first range is answered. For 100 bytes, "90-199" gives 90 to 99, and an
                // open "90-", whose end is negative, gives the same. A negative start leaves the
                // body empty and leads to 416.
                first = ranges.empty() ? 0 : ranges[0].first;
                last = ranges.empty() || ranges[0].second < 0 ? size - 1 : std::min<std::int64_t>(ranges[0].second, size - 1);
                if (first >= 0 && first <= last)
                    body = e.content.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
            }
        }
        // Only an answer that holds the file's final byte is altered, so earlier segments of a
        // ranged download arrive intact.
        if (f.alterBytes && !body.empty() && last == size - 1) body.back() = static_cast<char>(body.back() ^ 0x5A);
        // A forced error replaces the answer; a forced 2xx changes just the status, as when a
        // ranged request gets 200 with the cut body.
        if (forced != 0 && (forced < 200 || forced > 299)) {
            res.status = forced;
            res.set_content("<html><body>error " + std::to_string(forced) + "</body></html>", "text/html");
        } else if (!known) {
            res.status = 404;
            res.set_content("<html><body>not found</body></html>", "text/html");
        } else if (ranges.empty()) {
            res.status = forced != 0 ? forced : 200;
            res.set_content(std::move(body), "application/octet-stream");
        } else if (first < 0 || first >= size || last < first) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
        } else {
            res.status = forced != 0 ? forced : 206;
            if (!f.noContentRange)
                res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                    std::to_string(size));
            res.set_content(std::move(body), "application/octet-stream");
        }
        record.status = res.status;
        // Recorded once the status is known, so a stalled request appears in requests() only after
        // its stall.
        this->record(std::move(record));
    }

    void servePost(const httplib::Request& req, httplib::Response& res)
    {
        FileServerRequest record = describe(FileServerRequest::Kind::HttpPost, req);
        if (!req.files.empty()) {
            const auto& part = req.files.begin()->second;
            record.partName = part.name;
            record.fileName = part.filename;
            record.partType = part.content_type;
            record.segment = part.content;
        }
        int number = 0;
        const int forced = chosenStatus(number);
        std::int64_t first = 0, last = 0, size = 0;
        const std::string fid = req.get_param_value("fid");
        const std::string challenge = req.get_param_value("challenge");
        bool known = false, allowed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FileServerEntry& e : catalogue) {
                if (!e.upload || e.fid != fid) continue;
                known = true;
                // With several uploads under one fid, a single entry with a matching or empty
                // challenge is enough.
                allowed = allowed || e.challenge.empty() || e.challenge == challenge;
            }
        }
        // Unlike in serveGet, a forced status here, even 200, skips the checks and stores nothing.
        if (forced != 0) {
            res.status = forced;
        } else if (!known) {
            res.status = 404;
        } else if (!allowed) {
            res.status = 403;
        } else if (!parseSegmentRange(req.get_header_value("Content-Range"), first, last, size) ||
                   static_cast<std::int64_t>(record.segment.size()) != last - first + 1) {
            // The part must be exactly as long as its range says: "0-1023/4096" needs 1024 bytes.
            res.status = 400;
        } else {
            // The completion callback runs inside this call, so before the peer gets its 200.
            store(fid, first, record.segment);
            res.status = 200;
        }
        res.set_content("", "text/plain");
        record.status = res.status;
        this->record(std::move(record));
    }
};

FileServer::FileServer() : FileServer(Options{}) {}

FileServer::FileServer(Options options) : impl_(std::make_unique<Impl>())
{
    Impl* impl = impl_.get();
    impl->options = options;
    const auto listener = LoopbackListener::open(16, "file server", options.preferredTcpPort);
    impl->listenFd = listener.fd;
    impl->tcpPort = listener.port;
    // Started after listenFd is set, since the loop reads it without a lock.
    impl->acceptThread = std::thread([impl] { impl->acceptLoop(); });

    if (options.https)
        impl->http = std::make_unique<httplib::SSLServer>(options.certificate.c_str(), options.key.c_str());
    else
        impl->http = std::make_unique<httplib::Server>();
    if (!impl->http->is_valid()) throw std::runtime_error("file server: bad TLS set-up");
    // The library takes ownership of the pool. A stalled request occupies one of the four workers
    // for its whole stall.
    impl->http->new_task_queue = [] { return new httplib::ThreadPool(4); };
    // One request per connection: a kept-alive connection would hold the stop for seconds.
    impl->http->set_keep_alive_max_count(1);
    // The 1 MiB limit applies to the entire request body, so the multipart framing counts along
    // with the segment.
    impl->http->set_payload_max_length(1 << 20);
    impl->http->Get(R"(/files/([^/]*))", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serveGet(req, res);
    });
    impl->http->Post("/upload", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->servePost(req, res);
    });
    listenExclusively(*impl->http);
    // Bound before the thread starts, so the port is known when the constructor returns.
    impl->httpPort = bindLoopbackPreferring(*impl->http, options.preferredHttpPort);
    if (impl->httpPort <= 0) throw std::runtime_error("file server: cannot listen on loopback");
    impl->httpThread = std::thread([impl] { impl->http->listen_after_bind(); });
    // A stop before the loop runs would be lost (the loop would then never end).
    while (!impl->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FileServer::~FileServer()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the mutex so that no waiter can test its predicate, miss the notification and
        // then sleep on.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->http->stop();
    if (impl_->httpThread.joinable()) impl_->httpThread.join();
    // Must precede the swap below: once the accept loop has ended, no further connection threads
    // can be added.
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Moved out so the joins run without the mutex, which the connection threads may need in
        // order to finish.
        threads.swap(impl_->connectionThreads);
    }
    for (std::thread& t : threads) t.join();
    ::close(impl_->listenFd);
}

int FileServer::tcpPort() const { return impl_->tcpPort; }

std::string FileServer::httpUrl() const
{
    return std::string(impl_->options.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->httpPort);
}

// The fid goes in as it is, without escaping, and the GET route matches it only when it contains
// no slash.
std::string FileServer::downloadUrl(const std::string& fid) const { return httpUrl() + "/files/" + fid; }
std::string FileServer::uploadUrl() const { return httpUrl() + "/upload"; }

void FileServer::addDownload(const std::string& sid, const std::string& uid, const std::string& fid,
                             std::string content, std::int64_t streamOffset)
{
    FileServerEntry e;
    e.sid = sid;
    e.uid = uid;
    e.fid = fid;
    e.size = static_cast<std::int64_t>(content.size());
    e.content = std::move(content);
    // Applies to the TCP stream, where an activation may replace it; HTTP requests go by their
    // Range header.
    e.offset = streamOffset;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Appended without a check for duplicates; call forget first to replace a file under the same
    // fid.
    impl_->catalogue.push_back(std::move(e));
}

void FileServer::expectUpload(const std::string& sid, const std::string& uid, const std::string& fid,
                              std::int64_t size, std::string held, std::string challenge)
{
    FileServerEntry e;
    e.challenge = std::move(challenge);
    e.sid = sid;
    e.uid = uid;
    e.fid = fid;
    e.upload = true;
    e.size = size;
    // The held bytes fix where a TCP upload resumes, so this must be read before `held` is moved
    // from on the next line.
    e.offset = static_cast<std::int64_t>(held.size());
    e.content = std::move(held);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->catalogue.push_back(std::move(e));
}

std::string FileServer::content(const std::string& fid) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Takes the first entry with this fid, download or upload; an unknown fid gives an empty
    // string, as an empty file does.
    for (const FileServerEntry& e : impl_->catalogue)
        if (e.fid == fid) return e.content;
    return {};
}

std::string FileServer::uploadedContent(const std::string& fid, double seconds) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    const FileServerEntry* found = nullptr;
    impl_->stored.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        // Searched again on every wake, because the catalogue may have changed while the wait had
        // released the lock. The last search runs under the lock still held at the return, so the
        // pointer is valid there.
        found = nullptr;
        for (const FileServerEntry& e : impl_->catalogue)
            if (e.fid == fid && e.upload) found = &e;
        return found && static_cast<std::int64_t>(found->content.size()) >= found->size;
    });
    // After a timeout this is the partial content, so the caller must compare it with what it
    // expects.
    return found ? found->content : std::string();
}

void FileServer::forget(const std::string& fid)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A TCP transfer under way continues on its own copy of the entry, but further upload bytes
    // find no entry and are discarded.
    std::erase_if(impl_->catalogue, [&](const FileServerEntry& e) { return e.fid == fid; });
}

void FileServer::setUploadComplete(std::function<void(const std::string& fid)> complete)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The callback runs on a connection thread or an HTTP worker, not on the test's own thread.
    impl_->uploadComplete = std::move(complete);
}

void FileServer::setDownloadsWaitForActivation(bool wait)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Read once as a download begins to wait, so switching it off does not release those already
    // waiting.
    impl_->waitForActivation = wait;
}

void FileServer::activateDownload(const std::string& sid, const std::string& uid, std::int64_t offset)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // A second call before the download takes it replaces the offset.
        impl_->activations[sid + uid] = offset;
    }
    impl_->stopped.notify_all();
}

void FileServer::setFaults(FileServerFaults faults)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Request numbering is not restarted, so the keys of statusForRequest still count from the
    // server's start.
    impl_->faults = std::move(faults);
}

std::vector<FileServerRequest> FileServer::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Returns a copy, so the test can go through it while new requests are recorded.
    return impl_->requests;
}

int FileServer::connections() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tcpConnections;
}

}  // namespace kvtest
