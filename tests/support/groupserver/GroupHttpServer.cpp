/*
 * Runs an HTTP or HTTPS server on loopback that acts as a group server reached by long polling.
 * Every POST goes through Impl::serve(), which classifies and records it, offers it to the test's
 * script and otherwise gives the built-in answer. Polls block in holdPoll() until a test pushes
 * something, the hold time passes or the server is destroyed. Server threads and test threads
 * share the record, the outbox and the session flag under one mutex, and one condition variable
 * announces changes to them.
 */
#include "tests/support/groupserver/GroupHttpServer.h"

#include "tests/support/PeerRecords.h"
#include "tests/support/Httplib.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/imserver/ImXmlScanner.h"

namespace kvtest {

namespace {

// The stanzas inside a <body> envelope.
std::vector<GroupStanza> stanzasOf(const std::string& body)
{
    // The body is fed whole, and elements that are not stanzas are passed over. The connection
    // number is fixed at 1, as requests here are not told apart by connection.
    std::vector<GroupStanza> out;
    ImXmlScanner scanner;
    scanner.feed(body);
    ImXmlScanner::Element element;
    while (scanner.next(element)) {
        if (element.kind != ImXmlScanner::Kind::Stanza) continue;
        GroupStanza stanza;
        stanza.connection = 1;
        stanza.name = std::move(element.name);
        stanza.attributes = std::move(element.attributes);
        stanza.text = std::move(element.text);
        out.push_back(std::move(stanza));
    }
    return out;
}

}  // namespace

std::string GroupHttpRequest::header(const std::string& name) const
{
    // Names are lowered by the same function that serve() stores them with, so the lookup ignores
    // case. An absent header and an empty one both give "".
    const auto it = headers.find(lowerCaseHeaderName(name));
    return it == headers.end() ? std::string() : it->second;
}

// The members up to port are set by the constructor before clients are served and are then read
// without the lock; those after the mutex need it.
struct GroupHttpServer::Impl {
    Options options;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Shared by held polls and by the waitFor methods, which wait for different things, so it is
    // signalled with notify_all: waking a single thread could pick one whose condition is still
    // false.
    mutable std::condition_variable changed;
    bool stopping = false;
    bool sessionOpen = false;
    Script script;
    std::deque<std::string> outbox;
    // Takes precedence over outbox, whose stanzas then stay for the following poll.
    std::optional<std::string> outboxBody;
    std::vector<GroupHttpRequest> requests;
    int heldPolls = 0;

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        GroupHttpRequest request;
        request.secure = options.tls;
        request.target = req.target;
        // "/?sid=gsid1" gives the query "sid=gsid1"; a target without "?" gives "".
        const auto question = req.target.find('?');
        request.query = question == std::string::npos ? std::string() : req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) request.headers[lowerCaseHeaderName(name)] = value;
        request.body = req.body;
        request.stanzas = stanzasOf(req.body);
        // A poll needs both the sid= query and a body without stanzas. "/?gsid1", or a sid= query
        // with stanzas in the body, stays a Request.
        if (req.body.find("type='terminate'") != std::string::npos) {
            request.kind = GroupHttpRequest::Kind::Terminate;
        } else if (request.query.rfind("sid=", 0) == 0 && request.stanzas.empty()) {
            request.kind = GroupHttpRequest::Kind::Poll;
        }
        Script current;
        {
            // The script is copied under the lock but run without it, so it may call push() or
            // setScript() on this server without a deadlock. The request is recorded first, so a
            // waiting test can see it before it is answered.
            std::lock_guard lock(mutex);
            keepRecord(requests, request);
            current = script;
        }
        changed.notify_all();
        if (current) {
            // A scripted reply returns before the switch and so leaves sessionOpen alone: a
            // terminate answered by the script does not end the session here. An empty optional
            // falls through to the built-in answer.
            if (auto reply = current(request)) {
                res.status = reply->status;
                res.set_content(reply->body, "text/xml");
                return;
            }
        }
        switch (request.kind) {
        case GroupHttpRequest::Kind::Terminate: {
            std::lock_guard lock(mutex);
            sessionOpen = false;
            res.set_content("<body/>", "text/xml");
            return;
        }
        case GroupHttpRequest::Kind::Poll: res.set_content(holdPoll(), "text/xml"); return;
        case GroupHttpRequest::Kind::Request: break;
        }
        std::string answers;
        for (const GroupStanza& stanza : request.stanzas) answers += options.answers.answer(stanza);
        std::string open = "<body>";
        {
            std::lock_guard lock(mutex);
            // Only the request that opens the session is told the sid; after a terminate the next
            // Request gets it again.
            if (!sessionOpen) {
                sessionOpen = true;
                open = "<body sid='" + ImXmlScanner::encode(options.sessionId) + "'>";
            }
        }
        // With nothing to answer, the opening reply is still "<body sid='gsid1'></body>", while a
        // later one shrinks to "<body/>".
        res.set_content(answers.empty() && open == "<body>" ? "<body/>" : open + answers + "</body>", "text/xml");
    }

    std::string holdPoll()
    {
        std::unique_lock lock(mutex);
        ++heldPolls;
        changed.notify_all();
        // Rechecked under the lock at each wake-up. When two polls are held and one push arrives,
        // the first to wake empties the outbox and the other goes on waiting.
        const auto ready = [this] { return stopping || outboxBody || !outbox.empty(); };
        if (options.pollHold.count() > 0) {
            changed.wait_for(lock, options.pollHold, ready);
        } else {
            changed.wait(lock, ready);
        }
        --heldPolls;
        // The exchange clears the stored body, so it is given to one poll only.
        if (outboxBody) return *std::exchange(outboxBody, std::nullopt);
        if (outbox.empty()) return "<body/>";
        std::string body = "<body>";
        for (const auto& stanza : outbox) body += stanza;
        outbox.clear();
        return body + "</body>";
    }
};

GroupHttpServer::GroupHttpServer() : GroupHttpServer(Options{}) {}

GroupHttpServer::GroupHttpServer(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    if (impl_->options.tls) {
        CertificateFiles files;
        // A certificate supplied by the test wins over certificateFromOtherCa. No test CA is made
        // then, and caFile() returns an empty path.
        if (impl_->options.certificate) {
            files = *impl_->options.certificate;
        } else {
            impl_->certificates = std::make_unique<TestCertificates>("127.0.0.1");
            files = impl_->options.certificateFromOtherCa ? impl_->certificates->otherServer()
                                                          : impl_->certificates->server();
        }
        impl_->server = std::make_unique<httplib::SSLServer>(files.certificate.c_str(), files.key.c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    // Both throws come before the thread is started, because unwinding past a joinable std::thread
    // would end the program.
    if (!impl_->server->is_valid()) throw std::runtime_error("group HTTP server: bad TLS set-up");
    // A held poll occupies its worker thread for the whole wait, so several workers are needed for
    // requests to be answered meanwhile. One request per connection frees the worker as soon as
    // its answer is sent.
    impl_->server->new_task_queue = [] { return new httplib::ThreadPool(6); };
    impl_->server->set_keep_alive_max_count(1);
    Impl* impl = impl_.get();
    impl->server->Post(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); });
    listenExclusively(*impl_->server);
    impl_->port = bindLoopbackPreferring(*impl_->server, impl_->options.preferredPort);
    if (impl_->port <= 0) throw std::runtime_error("group HTTP server: cannot listen on loopback");
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // A stop before the loop runs would be lost (the loop would then never end).
    while (!impl_->server->is_running()) std::this_thread::yield();
}

GroupHttpServer::~GroupHttpServer()
{
    {
        // Set under the lock so that a poll between its check and its sleep cannot miss it. The
        // held polls must be released before the join: httplib's loop waits for its workers, and
        // with pollHold 0 they would otherwise wait without end.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string GroupHttpServer::url() const
{
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::filesystem::path GroupHttpServer::caFile() const
{
    return impl_->certificates ? impl_->certificates->caFile() : std::filesystem::path();
}

void GroupHttpServer::setScript(Script script)
{
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

void GroupHttpServer::push(const std::string& stanza)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->outbox.push_back(stanza);
    }
    impl_->changed.notify_all();
}

void GroupHttpServer::pushBody(const std::string& body)
{
    {
        std::lock_guard lock(impl_->mutex);
        // A body no poll has taken yet is replaced, not queued. An empty string counts as a body
        // as well.
        impl_->outboxBody = body;
    }
    impl_->changed.notify_all();
}

std::vector<GroupHttpRequest> GroupHttpServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::optional<GroupHttpRequest> GroupHttpServer::waitForRequest(const Predicate& predicate,
                                                                std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    std::optional<GroupHttpRequest> found;
    // The record is searched from its start, so a request that came before the call counts too.
    // The predicate runs with the mutex held and must not call this server's locking methods. The
    // match is copied because the record can change once the lock is released.
    impl_->changed.wait_for(lock, timeout, [&] {
        for (const auto& request : impl_->requests) {
            if (predicate(request)) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool GroupHttpServer::waitForRequestCount(GroupHttpRequest::Kind kind, int count,
                                          std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] {
        // At least count, over the whole record, so requests made before the call are included.
        return std::count_if(impl_->requests.begin(), impl_->requests.end(),
                             [&](const GroupHttpRequest& r) { return r.kind == kind; }) >= count;
    });
}

int GroupHttpServer::heldPollCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->heldPolls;
}

}  // namespace kvtest
