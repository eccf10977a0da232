/*
 * Answers HTTP requests on loopback from scripts that tests set by path, and keeps a record of
 * what came in. A request enters Impl::serve(), which records it and picks its reply in answer()
 * under one lock, waits out a delay with the lock released, fills the response and last stamps the
 * record. The public setters change the same Impl state under that mutex, so a test can rescript
 * the site while it serves. Adding an account turns on token checks, with login() issuing tokens
 * that answer() accepts. Shutdown sets a flag and wakes delayed replies before the server is
 * stopped.
 */
#include "tests/support/mgtsite/ManagementSite.h"

#include "tests/support/PeerRecords.h"
#include "tests/support/HttplibRunner.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <deque>
#include <set>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kvtest {

namespace {

// Compresses in a single deflate() call, so the output buffer must be able to hold the whole
// result from the start; deflateBound() gives that upper limit for this stream's settings.
std::string gzip(const std::string& text)
{
    z_stream stream{};
    // Window bits of 15 ask for the largest window, and the added 16 makes zlib write a gzip
    // header and trailer in place of its own, to match "Content-Encoding: gzip".
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("management site: deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes written. The result code
    // is tested after deflateEnd(), so a failed run frees the stream before it throws.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("management site: deflate failed");
    return out;
}

}  // namespace

// serve() stores header names in lower case, so the name asked for is lowered the same way. An
// absent header and one sent without a value both give an empty string.
std::string MgtSiteRequest::header(const std::string& name) const
{
    const auto it = headers.find(lowerCaseHeaderName(name));
    return it == headers.end() ? std::string() : it->second;
}

// Leaves status 200 and no delay; gzipped() and xml() build on it for bodies that are not JSON.
MgtSiteReply MgtSiteReply::json(std::string text, std::string contentType)
{
    MgtSiteReply reply;
    reply.body = std::move(text);
    reply.contentType = std::move(contentType);
    return reply;
}

// The parts are joined as text without escaping, so the namespace and type must hold no quotes or
// backslashes. envelope("a", "b", 0, "null") gives {"ns":"a","type":"b","code":0,"body":null}.
MgtSiteReply MgtSiteReply::envelope(const std::string& nameSpace, const std::string& type, int code,
                                    const std::string& bodyJson)
{
    return json(R"({"ns":")" + nameSpace + R"(","type":")" + type + R"(","code":)" + std::to_string(code) +
                R"(,"body":)" + bodyJson + "}");
}

MgtSiteReply MgtSiteReply::gzipped(const std::string& text)
{
    // Not a compressible type for the server library, so it sends these bytes as they are.
    MgtSiteReply reply = json(gzip(text), "application/octet-stream");
    reply.headers.emplace_back("Content-Encoding", "gzip");
    return reply;
}

// The body stays empty, and for a 302 serve() then sets no content at all.
MgtSiteReply MgtSiteReply::redirect(const std::string& location)
{
    MgtSiteReply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", location);
    return reply;
}

MgtSiteReply MgtSiteReply::xml(std::string text, int status)
{
    MgtSiteReply reply = json(std::move(text), "text/xml; charset=utf-8");
    reply.status = status;
    return reply;
}

// The delay exceeds the 3600 s cap in serve(), so the request is held for the full hour unless the
// site's destructor releases it first, in which case it gets a 404.
MgtSiteReply MgtSiteReply::stall()
{
    MgtSiteReply reply;
    reply.delaySeconds = 1e9;
    return reply;
}

// State shared by the server's threads and the test's. The mutex guards what is declared below it,
// except answerDelaySeconds, which is set before the server starts and then only read.
struct ManagementSite::Impl {
    std::unique_ptr<HttplibRunner> runner;

    mutable std::mutex mutex;
    // Wakes both the delays in serve() and the pauses in trickle() once stopping is set.
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, MgtSiteReply> replies;
    std::map<std::string, std::function<MgtSiteReply(const MgtSiteRequest&)>> responders;
    std::map<std::string, std::deque<MgtSiteReply>> queued;
    std::optional<MgtSiteReply> defaultReply;
    std::vector<MgtSiteRequest> requests;
    std::uint64_t received = 0;   // requests so far
    // Added to a position in requests, this gives a record a number that stays the same when older
    // records are dropped.
    std::size_t dropped = 0;      // older records dropped at the record limit
    std::vector<MgtSiteAccount> accounts;
    std::deque<std::string> nextTokens;
    std::set<std::string> validTokens;
    std::set<std::string> publicPaths;  // answered without a token
    std::string refusalNamespace = "kovalt.mobile.mgt.pub";
    int tokenCount = 0;
    int granted = 0;
    double answerDelaySeconds = 0;

    static bool endsWith(const std::string& text, const std::string& suffix)
    {
        return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    // The login's answer to a request body (under the lock).
    MgtSiteReply login(const std::string& body)
    {
        // Parsing without exceptions turns a malformed body into a value that is not an object,
        // and text() then yields empty strings, as it does for a missing or non-string field.
        const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
        const auto text = [&](const char* key) {
            return request.is_object() && request.contains(key) && request[key].is_string()
                       ? request[key].get<std::string>()
                       : std::string();
        };
        // The first matching account in the order added wins, so a later one with the same login
        // name and hash is not reached.
        for (const MgtSiteAccount& account : accounts) {
            if (account.loginName != text("login_name") || account.pswd != text("pswd")) continue;
            std::string token;
            // Queued tokens do not use up a number: with "a" queued, three logins get "a",
            // "token-1" and "token-2".
            if (!nextTokens.empty()) {
                token = nextTokens.front();
                nextTokens.pop_front();
            } else {
                token = "token-" + std::to_string(++tokenCount);
            }
            // Earlier tokens stay valid beside the new one until expireTokens() clears them all.
            validTokens.insert(token);
            ++granted;
            // Each element is a pair that starts with a string, which makes the JSON library build
            // an object and not an array.
            nlohmann::json reply = {{"jid", account.jid}, {"account", account.account}, {"name", account.name},
                                    {"token", token}, {"token_duration", 30},
                                    {"mgt_file_server_http", "http://files.example/"},
                                    {"mgt_file_server_https", "https://files.example/"}};
            if (account.mgtTime != 0) reply["mgt_time"] = account.mgtTime;
            return MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 0, reply.dump());
        }
        return MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 10001, "null");
    }

    // The scripted answer to a request (under the lock).
    std::optional<MgtSiteReply> answer(const httplib::Request& req, const MgtSiteRequest& record)
    {
        // One-shot replies come first, so one queued for the login path answers without issuing a
        // token. The entry stays in the map once its queue is used up, hence the test for empty.
        const auto once = queued.find(req.path);
        if (once != queued.end() && !once->second.empty()) {
            MgtSiteReply reply = std::move(once->second.front());
            once->second.pop_front();
            return reply;
        }
        const auto scripted = replies.find(req.path);
        // With no accounts this whole block is skipped and no token is asked for. With accounts,
        // the login path is settled here, before the responders are consulted.
        if (!accounts.empty()) {
            if (endsWith(req.path, "common/Login.json"))
                return scripted != replies.end() ? scripted->second : login(req.body);
            const std::string token = req.has_param("token") ? req.get_param_value("token") : std::string();
            if (!validTokens.count(token) && !publicPaths.count(req.path))
                return MgtSiteReply::envelope(refusalNamespace, "common/invalidtoken", 600, "null");
        }
        // Reached once the token has been accepted, or was not needed. A responder goes before a
        // standing reply, then comes the default; an unset default yields no reply, which serve()
        // turns into a 404.
        if (const auto made = responders.find(req.path); made != responders.end()) return made->second(record);
        return scripted != replies.end() ? std::optional(scripted->second) : defaultReply;
    }

    // The body in ten pieces, one each tenth of the trickle time (chunked); the rest at once
    // when the site stops.
    void trickle(httplib::Response& res, const MgtSiteReply& reply)
    {
        // The provider runs after serve() has returned and its reply is gone, so the body is kept
        // alive by shared ownership.
        auto body = std::make_shared<std::string>(reply.body);
        const double pause = reply.trickleSeconds / 10;
        res.set_chunked_content_provider(reply.contentType, [this, body, pause](std::size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes already sent; an empty body ends here on the first call
            // without a pause.
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The wait gives up the mutex, so other requests proceed meanwhile. Once stopping
                // is set it returns at once, and the remaining pieces follow without pauses.
                stopped.wait_for(lock, std::chrono::duration<double>(pause), [this] { return stopping; });
            }
            // The division rounds down and the minimum of 1 keeps short bodies moving: 100 bytes
            // go as ten pieces of 10, 25 bytes as twelve of 2 and one of 1, and 5 bytes as five of
            // 1.
            const std::size_t piece = std::max<std::size_t>(1, body->size() / 10);
            sink.write(body->data() + offset, std::min(piece, body->size() - offset));
            return true;
        });
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        MgtSiteRequest record;
        record.arrived = std::chrono::steady_clock::now();
        record.method = req.method;
        record.path = req.path;
        record.target = req.target;
        record.body = req.body;
        for (const auto& [name, value] : req.headers) record.headers.emplace(lowerCaseHeaderName(name), value);
        for (const auto& [name, value] : req.params) record.query.emplace(name, value);
        for (const auto& [name, file] : req.files) record.form.emplace(name, file.content);

        std::optional<MgtSiteReply> reply;
        std::size_t index = 0;
        {
            // Numbering, recording and choosing the reply share one lock, so concurrent requests
            // to a path take its queued replies in the order of their sequence numbers.
            std::lock_guard<std::mutex> lock(mutex);
            record.sequence = ++received;
            dropped += keepRecord(requests, record);
            // With 3 records dropped and 5 kept, the newest gets index 7. If 5 have been dropped
            // by the time it is answered, it is found at position 2.
            index = dropped + requests.size() - 1;
            reply = answer(req, record);
        }
        // The two delays add up: 2 s in the reply and 0.5 s for the site make 2.5 s. A request
        // without a reply skips the wait.
        const double delay = (reply ? reply->delaySeconds : 0) + answerDelaySeconds;
        if (reply && delay > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            const bool stop = stopped.wait_for(lock, std::chrono::duration<double>(std::min(delay, 3600.0)),
                                               [this] { return stopping; });
            // Forgetting the reply sends a request released by shutdown down the short 404 path.
            if (stop) reply.reset();
        }
        if (!reply) {
            res.status = 404;
        } else {
            res.status = reply->status;
            for (const auto& [name, value] : reply->headers) res.set_header(name, value);
            if (reply->trickleSeconds > 0) {
                // Trickling is chosen first, so the plain content is not set as well. Otherwise an
                // empty body still gets its content type, unless the status is 302.
                trickle(res, *reply);
            } else if (!reply->body.empty() || reply->status != 302) {
                res.set_content(reply->body, reply->contentType);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The record may have been dropped during the delay, and then there is nothing to stamp.
        // The time marks the response being filled in, before a trickled body has gone out.
        if (index >= dropped && index - dropped < requests.size()) {
            requests[index - dropped].answered = std::chrono::steady_clock::now();
        }
    }
};

ManagementSite::ManagementSite() : ManagementSite(Options{}) {}

ManagementSite::ManagementSite(Options options) : impl_(std::make_unique<Impl>())
{
    impl_->runner = std::make_unique<HttplibRunner>("management site", options.tls, options.certificate, options.key,
                                                    options.clientCa);
    impl_->answerDelaySeconds = options.answerDelaySeconds;
    impl_->runner->limitBodies(16 * 1024 * 1024);
    // The handlers keep this raw pointer, which stays good because the Impl lives on the heap
    // until the destructor has stopped the runner.
    Impl* impl = impl_.get();
    const auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
    impl->runner->server().Post(".*", handler);
    impl->runner->server().Get(".*", handler);
    // Comes last, since requests may arrive from here on and need the handlers, the delay and the
    // body limit in place.
    impl->runner->start(options.port, options.preferredPort);
}

ManagementSite::~ManagementSite()
{
    {
        // The flag is set under the mutex so that a handler between testing it and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    // The runner is the first member of Impl and so would be destroyed last; stopping it here
    // keeps handlers from using the maps and mutex after they are gone.
    impl_->runner->stop();
}

std::string ManagementSite::url(const std::string& path) const
{
    return impl_->runner->url() + path;
}

int ManagementSite::port() const
{
    return impl_->runner->port();
}

// Replaces an earlier reply for the path and stays until replaced itself.
void ManagementSite::setReply(const std::string& path, MgtSiteReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies[path] = std::move(reply);
}

void ManagementSite::setResponder(const std::string& path, std::function<MgtSiteReply(const MgtSiteRequest&)> responder)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->responders[path] = std::move(responder);
}

// The path stays public: a later setReply() changes its answer but does not bring back the token
// check.
void ManagementSite::setPublicReply(const std::string& path, MgtSiteReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replies[path] = std::move(reply);
    impl_->publicPaths.insert(path);
}

void ManagementSite::setDefaultReply(MgtSiteReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->defaultReply = std::move(reply);
}

void ManagementSite::queueReply(const std::string& path, MgtSiteReply reply)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued[path].push_back(std::move(reply));
}

// The first account switches on the token check for the whole site, so scripts that answered
// freely before now need a token or setPublicReply().
void ManagementSite::addAccount(MgtSiteAccount account)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->accounts.push_back(std::move(account));
}

// Appends to tokens still waiting from an earlier call.
void ManagementSite::queueTokens(std::vector<std::string> tokens)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nextTokens.insert(impl_->nextTokens.end(), tokens.begin(), tokens.end());
}

// Queued tokens not yet handed out are untouched, and numbering goes on: after "token-2" expires,
// the next generated one is "token-3".
void ManagementSite::expireTokens(const std::string& nameSpace)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->validTokens.clear();
    impl_->refusalNamespace = nameSpace;
}

// Counts successes of the built-in login(); scripted or queued replies on the login path do not
// add to it.
int ManagementSite::loginsGranted() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->granted;
}

// Returns a copy taken under the lock. A request still waiting out its delay is included, with its
// answered time not yet set.
std::vector<MgtSiteRequest> ManagementSite::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace kvtest
