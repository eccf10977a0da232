#include "EIMOperat/CHttpNet.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpForm.h"
#include "platform/net/HttpRequest.h"

namespace {

constexpr double kPollPauseLoggedIn = 0.05;   // between polls, and while waiting for a session
constexpr double kPollPauseOtherwise = 0.5;   // while the engine is not logged in
// How much longer than a request's own time-out its waiter waits before giving up on it.
constexpr double kWaitGrace = 5.0;

// The queue that runs the transport's completions. They only hand the outcome to the waiting
// thread, so one serial queue serves them all; it does not depend on the global queue, whose
// threads may themselves be waiting for an HTTP answer.
dispatch::Queue& completionQueue()
{
    // Never destroyed, like the shared HTTP client that posts to it.
    static const auto* const queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::makeSerial("kovalt.httpnet"));
    return **queue;
}

bool isPhoneClient()
{
    return CGlbParam::instance().iqidStr() == "mip_";
}

// The headers shared by the poll and the sends.
void addCommonHeaders(net::HttpRequest& request, const char* userAgent)
{
    request.headers.set("Accept", "*/*");
    request.headers.set("Accept-Charset", "utf-8");
    request.headers.set("Accept-Language", "zh-cn");
    request.headers.set("Content-Type", "text/xml");
    request.headers.set("User-Agent", userAgent);
    request.headers.set("Connection", "Keep-Alive");
}

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

// What one request's waiter and the HTTP client's callbacks share.
struct CHttpNet::Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;      // the completion has run
    bool failed = false;    // a head with a status other than 200 arrived
    net::HttpResponse response;

    // Starts `request` on the shared client; the head of a status other than 200 ends it at
    // once. Returns the request id.
    static std::uint64_t start(const std::shared_ptr<Exchange>& exchange, net::HttpRequest request)
    {
        std::weak_ptr<Exchange> weak = exchange;
        request.onHead = [weak](int status, const net::HttpHeaders&) {
            if (status == 200) return true;
            if (auto e = weak.lock()) {
                {
                    std::lock_guard<std::mutex> lock(e->mutex);
                    e->failed = true;
                    e->response.status = status;
                }
                e->changed.notify_all();
            }
            return false;
        };
        return net::HttpClient::shared().start(
            std::move(request),
            [exchange](net::HttpResponse response) {
                {
                    std::lock_guard<std::mutex> lock(exchange->mutex);
                    exchange->done = true;
                    if (!exchange->failed) exchange->response = std::move(response);
                }
                exchange->changed.notify_all();
            },
            completionQueue());
    }

    // Waits until the request is answered, fails or `seconds` pass. True when it was answered
    // with status 200 and a complete body.
    bool waitForAnswer(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done || failed; });
        return done && !failed && response.ok() && response.status == 200;
    }
};

CHttpNet::~CHttpNet()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopPollThrd_ = true;
    }
    stopChanged_.notify_all();
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    engine::joinOrDetach(thread_);
}

std::optional<std::string> CHttpNet::ServerUrl(int connectType)
{
    if (!isHttpConnectType(connectType)) return std::nullopt;
    auto login = CGlbParam::instance().LoginInfo();
    if (!login) return std::nullopt;
    const bool https = connectType == kConnectTypeHttps;
    std::string host = https ? login->Https_ServerHost() : login->Http_ServerHost();
    const int port = https ? login->Https_ServerPort() : login->Http_ServerPort();
    if (host.empty() || port <= 0 || port > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    // The host comes from the configuration or a server's redirect: it must name a host and
    // nothing else (no user part, path or query smuggled into the URL).
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool ipv6 = host.find(':') != std::string::npos;
    for (char c : host) {
        if (!isHostCharacter(c) && !(ipv6 && c == ':')) return std::nullopt;
    }
    if (ipv6) host = "[" + host + "]";
    return std::string(https ? "https" : "http") + "://" + host + ":" + std::to_string(port);
}

std::optional<net::HttpRequest> CHttpNet::CreateURLRequest()
{
    CGlbParam& glb = CGlbParam::instance();
    auto url = ServerUrl(glb.ConnectType());
    if (!url) return std::nullopt;
    net::HttpRequest request = net::HttpRequest::post(*url + "?" + net::HttpForm::escapeUrlComponent(glb.SessionID()),
                                                      "<body/>");
    request.timeoutSeconds = glb.HttpPollTimeout();
    request.caFile = glb.TrustedCAFile();
    addCommonHeaders(request, isPhoneClient() ? "DazaverUzazoZure" : "KovaltiPadPoll");
    const std::string onlineHost = glb.Wap_X_Online_Host();
    if (net::HttpHeaders::isValidField("X-Online-Host", onlineHost)) {
        request.headers.set("X-Online-Host", onlineHost);
    }
    return request;
}

std::optional<net::HttpRequest> CHttpNet::CreateSendRequest(const std::string& body)
{
    CGlbParam& glb = CGlbParam::instance();
    auto url = ServerUrl(glb.ConnectType());
    if (!url) return std::nullopt;
    if (glb.HasSignIn()) {
        url->push_back('?');
        url->append(net::HttpForm::escapeUrlComponent(glb.SessionID()));
    }
    net::HttpRequest request = net::HttpRequest::post(*url, body);
    request.timeoutSeconds = glb.HttpSendTimeout();
    request.connectTimeoutSeconds = std::min(request.connectTimeoutSeconds, request.timeoutSeconds);
    request.caFile = glb.TrustedCAFile();
    addCommonHeaders(request, isPhoneClient() ? "KovaltiPhoneSend" : "KovaltiPadSend");
    return request;
}

void CHttpNet::StartHttpThrd()
{
    if (!isHttpConnectType(CGlbParam::instance().ConnectType())) return;
    auto request = CreateURLRequest();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopPollThrd_ = false;
        pollRequest_ = request ? std::make_shared<net::HttpRequest>(std::move(*request)) : nullptr;
        if (httpThrdIsLive_) return;
        httpThrdIsLive_ = true;
    }
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    // A thread that ended before has cleared the live flag as its last step under the lock.
    engine::joinOrDetach(thread_);
    thread_ = std::thread([self = shared_from_this()] { self->HttpPollThrd(); });
}

void CHttpNet::StopHttpThrd()
{
    std::uint64_t poll = 0;
    std::uint64_t send = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopPollThrd_ = true;
        ++pollGeneration_;
        ++stopGeneration_;
        poll = pollRequestId_;
        send = sendRequestId_;
        // Stopping a reader is safe from any thread while it is registered here: the parsing
        // thread removes it under this lock before destroying it.
        for (CXmlParser* parser : parsers_) parser->StopParse();
    }
    stopChanged_.notify_all();
    if (poll != 0) net::HttpClient::shared().cancel(poll);
    if (send != 0) net::HttpClient::shared().cancel(send);
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    engine::joinOrDetach(thread_);
}

void CHttpNet::Pause()
{
    std::uint64_t poll = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pollGeneration_;
        poll = pollRequestId_;
    }
    if (poll != 0) net::HttpClient::shared().cancel(poll);
}

void CHttpNet::Resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopPollThrd_ = false;
}

bool CHttpNet::HttpThrdIsLive() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return httpThrdIsLive_;
}

bool CHttpNet::PollPause(double seconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopPollThrd_; });
}

void CHttpNet::HttpPollThrd()
{
    try {
        for (;;) {
            CGlbParam& glb = CGlbParam::instance();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (glb.EIMStatus() == kEIMStatusClosed) stopPollThrd_ = true;
                if (stopPollThrd_) break;
            }
            const int state = glb.EIMStatus();
            if (state == kEIMStatusLoggedIn && glb.HasSignIn()) {
                PollOnce();
                if (!PollPause(kPollPauseLoggedIn)) break;
            } else if (!PollPause(state == kEIMStatusLoggedIn ? kPollPauseLoggedIn : kPollPauseOtherwise)) {
                break;
            }
        }
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] HTTP poll thread ended: {}", e.what());
    } catch (...) {
        ns::logWarning("[EIMOperat] HTTP poll thread ended");
    }
    // The end and the live flag change together, so a StartHttpThrd that comes now either
    // finds the thread live (and it has not yet decided to end) or starts a new one.
    std::lock_guard<std::mutex> lock(mutex_);
    pollRequest_.reset();
    pollRequestId_ = 0;
    httpThrdIsLive_ = false;
}

void CHttpNet::PollOnce()
{
    std::shared_ptr<net::HttpRequest> request;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request = pollRequest_;
        generation = pollGeneration_;
    }
    if (!request) return;
    const double timeout = request->timeoutSeconds;
    auto exchange = std::make_shared<Exchange>();
    const std::uint64_t id = Exchange::start(exchange, *request);
    bool cancelNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pollRequestId_ = id;
        cancelNow = generation != pollGeneration_ || stopPollThrd_;
    }
    if (cancelNow) net::HttpClient::shared().cancel(id);
    const bool answered = exchange->waitForAnswer(timeout + kWaitGrace);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pollRequestId_ = 0;
    }
    if (!answered) {
        // Failed, cancelled or overdue: nobody is told; the next poll follows shortly.
        net::HttpClient::shared().cancel(id);
        return;
    }
    std::string body;
    {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        body.swap(exchange->response.body);
    }
    ParseResponse(body);
}

int CHttpNet::SendDataIqIdAddBody(const std::string& text, int /*iqId*/, bool addBody)
{
    if (text.empty()) return 1;
    CGlbParam& glb = CGlbParam::instance();
    if (glb.ConnectType() == kConnectTypeHttp && !glb.AllowsUnencryptedTransport()) {
        ns::logWarning("[EIMOperat] HTTP send refused: unencrypted transport is not allowed");
        return 1;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = stopGeneration_;
    }
    auto stopped = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation != stopGeneration_;
    };
    auto exchange = std::make_shared<Exchange>();
    bool answered = false;
    {
        // One exchange at a time: a send waits for the one before it instead of replacing it.
        std::lock_guard<std::mutex> sendLock(sendMutex_);
        if (stopped()) return 0;
        auto request = CreateSendRequest(addBody ? "<body>" + text + "</body>" : text);
        if (!request) {
            ns::logWarning("[EIMOperat] HTTP send: no usable server address");
            return 1;
        }
        const double timeout = request->timeoutSeconds;
        const std::uint64_t id = Exchange::start(exchange, std::move(*request));
        bool cancelNow = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sendRequestId_ = id;
            cancelNow = generation != stopGeneration_;
        }
        if (cancelNow) net::HttpClient::shared().cancel(id);
        answered = exchange->waitForAnswer(timeout + kWaitGrace);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sendRequestId_ = 0;
        }
        if (!answered) net::HttpClient::shared().cancel(id);
    }
    if (stopped()) return 0;
    if (!answered) return 1;
    std::string body;
    {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        body.swap(exchange->response.body);
    }
    ParseResponse(body);
    return 0;
}

void CHttpNet::ParseResponse(const std::string& body)
{
    // Declared first: the events the handlers report reach the delegate after the parse lock is
    // released, so a delegate may close the engine from here whichever thread parses.
    EIMDeferredReports deferred;
    if (body.empty()) return;
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() == kEIMStatusClosed) return;
    auto router = glb.NetProcess();
    if (!router) return;
    auto login = glb.LoginInfo();   // kept alive while the handlers use it as user data

    std::lock_guard<std::recursive_mutex> parseLock(parseMutex_);
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 1, CXmlNodeOperat::kXmlCallbackClose, router.get(), login.get());
    auto parser = std::make_unique<CXmlParser>();
    parser->SetXmlProState(&state);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parsers_.push_back(parser.get());
    }
    try {
        const int rc = parser->ParseData(body);
        if (rc == kXmlParseMalformed) {
            ns::logWarning("[EIMOperat] malformed XML in an HTTP reply (error {})", parser->lastXmlError());
        }
    } catch (const std::exception& e) {
        ns::logWarning("[EIMOperat] HTTP reply not handled: {}", e.what());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parsers_.erase(std::remove(parsers_.begin(), parsers_.end(), parser.get()), parsers_.end());
    }
    parser.reset();
    CXmlNodeOperat::XmlDestroyState(&state);
}
