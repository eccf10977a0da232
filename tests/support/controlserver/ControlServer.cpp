/*
 * Runs a loopback HTTP or HTTPS server that answers a client's POST requests with replies scripted
 * by the test. The static ControlReply functions build the status, XML body and delay; the setters
 * store such replies, and Impl::serve picks one by the kind of request the route stands for. Each
 * request is recorded before it is answered, so requests() also shows those that are delayed or
 * refused. Handlers and test code may run on different threads, and the mutex in Impl guards the
 * scripts, the records and the stop flag they share.
 */
#include "tests/support/controlserver/ControlServer.h"

#include "tests/support/PeerRecords.h"
#include "tests/support/HttplibRunner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace kvtest {

namespace {

// One counter for all servers in the process, so requests received by different servers can be put
// in order. The first request gets 1.
std::atomic<std::uint64_t> gSequence{0};

// An empty text leaves the element out altogether. Text is inserted without escaping, so a caller
// must pass valid XML content.
std::string element(const std::string& tag, const std::string& text)
{
    return text.empty() ? std::string() : "<" + tag + ">" + text + "</" + tag + ">";
}

}  // namespace

// Empty hosts and ports are left out as attributes: an item with proto "tcp", port "80" and no
// host carries only proto and port. With no items the eim-server element is still there, but
// empty.
ControlReply ControlReply::servers(int code, const std::vector<Item>& items, const std::string& mgtWebSite,
                                   const std::string& mgtWapSite)
{
    std::string xml = "<location><code>" + std::to_string(code) + "</code><eim-server>";
    for (const Item& item : items) {
        xml += "<item proto='" + item.proto + "'";
        if (!item.host.empty()) xml += " host='" + item.host + "'";
        if (!item.port.empty()) xml += " port='" + item.port + "'";
        xml += "/>";
    }
    xml += "</eim-server>" + element("mgt-web-site", mgtWebSite) + element("mgt-wap-site", mgtWapSite) + "</location>";
    return {200, xml, 0};
}

// The info element is written even when its text is empty, unlike the optional ones after it.
ControlReply ControlReply::info(int code, const std::string& info, const std::string& mgtSite,
                                const std::string& downloadUrl, const std::string& productLink)
{
    return {200,
            "<location><code>" + std::to_string(code) + "</code><info>" + info + "</info>" +
                element("download-url", downloadUrl) + element("product-link", productLink) +
                element("mgt-site", mgtSite) + "</location>",
            0};
}

ControlReply ControlReply::result(int code, const std::string& info)
{
    return {200, "<result><code>" + std::to_string(code) + "</code>" + element("info", info) + "</result>", 0};
}

ControlReply ControlReply::serviceStatus(int code, int status, const std::string& start, const std::string& end,
                                  const std::string& url)
{
    return {200,
            "<eim><code>" + std::to_string(code) + "</code><status>" + std::to_string(status) + "</status>" +
                element("starttime", start) + element("endtime", end) + element("url", url) + "</eim>",
            0};
}

// `channelItems` goes in as ready-made XML, and the channels element is present even without any.
ControlReply ControlReply::version(const std::string& os, const std::string& ver, const std::string& downloadUrl,
                                   const std::string& channelItems)
{
    return {200,
            "<mobile-client-update><update>" + element("os", os) + element("ver", ver) +
                element("download-url", downloadUrl) + "</update><channels>" + channelItems +
                "</channels></mobile-client-update>",
            0};
}

ControlReply ControlReply::httpError(int status)
{
    return {status, "<html>error</html>", 0};
}

// The status is 200 and the text breaks off inside a tag, so a client can notice the problem only
// when it parses the body.
ControlReply ControlReply::malformed()
{
    return {200, "<location><code>0</code><eim-server><item proto='tcp'", 0};
}

// The delay stands for "no answer": serve caps it at an hour, far longer than a test waits, and
// ends it early when the server is destroyed.
ControlReply ControlReply::stall()
{
    return {200, "<result><code>0</code></result>", 1e9};
}

// Changes only the delay, so any other reply can be wrapped, whatever its status and body.
ControlReply ControlReply::late(double seconds, ControlReply reply)
{
    reply.delaySeconds = seconds;
    return reply;
}

struct ControlServer::Impl {
    std::unique_ptr<HttplibRunner> runner;

    // Guards the members below it; `stopped` waits on it too.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, ControlReply> locationReplies;
    // An empty optional means that nothing is scripted, which serve answers with 404.
    std::optional<ControlReply> defaultLocation;
    std::optional<ControlReply> versionReply;
    std::optional<ControlReply> queryReply;
    std::vector<ControlRequest> requests;

    // Records the request, copies the matching reply under the lock, then waits and answers from
    // that copy. A script changed meanwhile affects later requests only.
    void serve(ControlRequest::Kind kind, const httplib::Request& req, httplib::Response& res)
    {
        ControlRequest record;
        record.kind = kind;
        // Taken on arrival, before any delay, so the numbers follow the order in which requests
        // came in rather than the order of the answers.
        record.sequence = ++gSequence;
        record.method = req.method;
        record.path = req.path;
        record.body = req.body;
        // Lower-case names let tests look a header up regardless of how the client spelled it.
        // When a header is repeated, the last value stays.
        for (const auto& [name, value] : req.headers) record.headers[lowerCaseHeaderName(name)] = value;
        for (const auto& [name, value] : req.params) record.form.emplace(name, value);

        std::optional<ControlReply> reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Passes a copy, since the form in `record` is still needed below to choose the reply.
            keepRecord(requests, record);
            switch (kind) {
            case ControlRequest::Kind::Location: {
                // A login name with its own script gets that reply; an unknown name, or a form
                // without "name", gets the default one.
                const auto name = record.form.find("name");
                const auto scripted =
                    name == record.form.end() ? locationReplies.end() : locationReplies.find(name->second);
                reply = scripted != locationReplies.end() ? std::optional(scripted->second) : defaultLocation;
                break;
            }
            case ControlRequest::Kind::Version: reply = versionReply; break;
            case ControlRequest::Kind::QueryService: reply = queryReply; break;
            }
        }
        if (!reply) {
            res.status = 404;
            return;
        }
        if (reply->delaySeconds > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait releases the mutex, so other requests and the setters proceed during the
            // delay. Its predicate returns at once if stopping was already set. The cap turns the
            // 1e9 seconds of stall() into 3600.
            const bool stop = stopped.wait_for(lock, std::chrono::duration<double>(std::min(reply->delaySeconds, 3600.0)),
                                               [this] { return stopping; });
            if (stop) {
                res.status = 503;
                return;
            }
        }
        res.status = reply->status;
        res.set_content(reply->body, "text/xml; charset=utf-8");
    }
};

ControlServer::ControlServer() : ControlServer(Options{}) {}

ControlServer::ControlServer(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->runner = std::make_unique<HttplibRunner>("control server", options.tls, options.certificate, options.key);
    // Its requests are short forms.
    impl_->runner->limitBodies(64 * 1024);
    // The handlers capture a plain pointer, which stays valid because the destructor stops the
    // runner before the Impl is destroyed.
    Impl* impl = impl_.get();
    httplib::Server& server = impl->runner->server();
    server.Post("/client/eim/login", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serve(ControlRequest::Kind::Location, req, res);
    });
    server.Post("/client/eim/version/update", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serve(ControlRequest::Kind::Version, req, res);
    });
    // Matches every path, and httplib tries handlers in the order they were added, so this one
    // must come after the two specific routes.
    server.Post(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serve(ControlRequest::Kind::QueryService, req, res);
    });
    // Started last, once all routes are in place, so no early request can miss its handler.
    impl->runner->start(options.port, options.preferredPort);
}

ControlServer::~ControlServer()
{
    {
        // The flag is set under the mutex so that a handler between testing it and going to sleep
        // cannot miss the wake-up. Delayed handlers are released before the runner stops;
        // otherwise one could sit out a delay of up to an hour.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    impl_->runner->stop();
}

std::string ControlServer::url() const
{
    return impl_->runner->url();
}

int ControlServer::port() const
{
    return impl_->runner->port();
}

// Replaces any earlier reply for this name. It may be called while the server is running.
void ControlServer::setLocationReply(const std::string& loginName, ControlReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->locationReplies[loginName] = std::move(reply);
}

void ControlServer::setDefaultLocationReply(ControlReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultLocation = std::move(reply);
}

void ControlServer::setVersionReply(ControlReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->versionReply = std::move(reply);
}

void ControlServer::setQueryServiceReply(ControlReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queryReply = std::move(reply);
}

// Returns a copy, which the caller can read while further requests arrive. With a peerRecordLimit
// set, older requests may be gone from it.
std::vector<ControlRequest> ControlServer::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace kvtest
