#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"

namespace net {

namespace {

// The worker wakes for every start, cancel and stop through curl_multi_wakeup; this bound only
// matters if the library ever swallowed one.
constexpr int kPollMillis = 1000;

// How long performSync waits beyond its own time-out for the worker's answer before it cancels.
constexpr double kSyncGraceSeconds = 2.0;

constexpr const char* kAcceptEncoding = "gzip, deflate";

std::once_flag gCurlInit;

// The directory of hashed system CA certificates, loaded beside an extra CA file so that the
// file adds trust instead of replacing the system store.
const char* systemCaPath()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return (info != nullptr && info->capath != nullptr) ? info->capath : "/etc/ssl/certs";
}

HttpError errorFromCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return HttpError::None;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::CouldNotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return HttpError::TlsFailed;
    case CURLE_TOO_MANY_REDIRECTS: return HttpError::TooManyRedirects;
    case CURLE_URL_MALFORMAT: return HttpError::InvalidRequest;
    default: return HttpError::Other;
    }
}

bool isMethodToken(std::string_view method)
{
    return !method.empty() && HttpHeaders::isValidField(method, {});
}

bool hasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isValidSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 && seconds < 1e9;
}

long toMillis(double seconds)
{
    return static_cast<long>(std::ceil(seconds * 1000.0));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && HttpHeaders::sameName(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// One request while the worker carries it. Owned by the worker thread from the moment it is
// taken off the incoming list until its completion is handed over.
struct Transfer {
    HttpClient::RequestId id = 0;
    HttpRequest request;
    HttpClient::Completion completion;
    dispatch::Queue* queue = nullptr;            // null: run the completion on the worker
    std::shared_ptr<dispatch::Queue> queueHold;  // keeps a serial queue alive until posted
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    HttpResponse response;
    bool stoppedByHandler = false;
    bool handlerThrew = false;
    bool headDelivered = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { releaseHandles(); }

    // Frees the easy handle and what hangs off it; the handle must be out of the multi.
    void releaseHandles()
    {
        if (mime != nullptr) curl_mime_free(mime);
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (headerList != nullptr) curl_slist_free_all(headerList);
        mime = nullptr;
        easy = nullptr;
        headerList = nullptr;
    }

    // Runs a user handler; an exception must not cross the library's C frames, so it stops the
    // transfer instead. Returns false when the transfer is to stop.
    template <class F>
    bool callHandler(F&& fn)
    {
        try {
            if (fn()) return true;
        } catch (...) {
            handlerThrew = true;
        }
        stoppedByHandler = true;
        return false;
    }
};

// Body bytes from the library, on the worker thread.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t->request.onData) {
        const std::string_view chunk(data, length);
        if (!t->callHandler([&] { return t->request.onData(chunk); })) return 0;  // write error
    } else {
        t->response.body.append(data, length);
    }
    return length;
}

// One header line from the library (status line, fields, the blank end), on the worker thread.
// Each response of a redirect chain or a 1xx starts over, so the fields kept are the last
// response's.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        t->response.headers.clear();
        return length;
    }
    if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = t->request.followRedirects && status >= 300 && status < 400 &&
                              t->response.headers.contains("Location");
        if (status >= 200 && !followed && !t->headDelivered && t->request.onHead) {
            t->headDelivered = true;
            const int code = static_cast<int>(status);
            if (!t->callHandler([&] { return t->request.onHead(code, t->response.headers); })) {
                return 0;
            }
        }
        return length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        return length;   // an obsolete folded continuation: dropped
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        t->response.headers.add(std::string(trimmed(line.substr(0, colon))),
                                std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

}  // namespace

// The worker: one thread, one multi handle, every transfer of the client.
class HttpClient::Worker {
public:
    Worker();
    ~Worker();

    // Any thread. Takes the request and returns its id; the worker starts it at its next turn.
    RequestId submit(HttpRequest request, Completion completion, dispatch::Queue* queue);

    // Any thread. See HttpClient::cancel.
    bool cancel(RequestId id);

    bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void setDefaultCaFile(std::string path)
    {
        std::lock_guard lock(mutex_);
        defaultCaFile_ = std::move(path);
    }

    void setDefaultProxy(std::string url)
    {
        std::lock_guard lock(mutex_);
        defaultProxy_ = std::move(url);
    }

    std::string defaultProxy() const
    {
        std::lock_guard lock(mutex_);
        return defaultProxy_;
    }

private:
    void run();
    void begin(std::unique_ptr<Transfer> t);
    [[nodiscard]] std::string configure(Transfer& t);
    [[nodiscard]] std::string configureBody(Transfer& t);
    void finish(std::unique_ptr<Transfer> t, CURLcode code);
    void complete(std::unique_ptr<Transfer> t, HttpError error, std::string message, bool force);

    CURLM* multi_ = nullptr;
    // The cookies of the requests that keep them, in memory only, for the life of the client.
    // Every easy handle lives on the worker thread, so the share needs no lock callbacks.
    CURLSH* cookies_ = nullptr;

    mutable std::mutex mutex_;                         // guards the members down to thread_
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::vector<RequestId> cancelRequests_;
    std::unordered_map<RequestId, bool> unfinished_;   // id -> cancel requested
    RequestId nextId_ = 1;
    bool stopping_ = false;
    std::string defaultCaFile_;
    std::string defaultProxy_;

    std::unordered_map<RequestId, std::unique_ptr<Transfer>> active_;   // worker thread only
    std::thread thread_;
};

HttpClient::Worker::Worker()
{
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    cookies_ = curl_share_init();
    curl_share_setopt(cookies_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    thread_ = std::thread([this] { run(); });
}

HttpClient::Worker::~Worker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(cookies_);
}

HttpClient::RequestId HttpClient::Worker::submit(HttpRequest request, Completion completion,
                                                 dispatch::Queue* queue)
{
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->queue = queue;
    if (queue != nullptr) t->queueHold = queue->weak_from_this().lock();
    RequestId id = 0;
    {
        std::lock_guard lock(mutex_);
        if (t->request.caFile.empty()) t->request.caFile = defaultCaFile_;
        if (t->request.proxy.empty()) t->request.proxy = defaultProxy_;
        id = nextId_++;
        t->id = id;
        unfinished_.emplace(id, false);
        incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
    return id;
}

bool HttpClient::Worker::cancel(RequestId id)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = unfinished_.find(id);
        if (it == unfinished_.end()) return false;
        if (it->second) return true;
        it->second = true;
        cancelRequests_.push_back(id);
    }
    curl_multi_wakeup(multi_);
    return true;
}

// The worker loop: take new requests and cancellations, let the library move every transfer
// along, hand over the finished ones, then sleep until a socket is ready or a wake-up comes.
void HttpClient::Worker::run()
{
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        std::vector<RequestId> cancels;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            incoming.swap(incoming_);
            cancels.swap(cancelRequests_);
        }
        for (auto& t : incoming) begin(std::move(t));
        for (const RequestId id : cancels) {
            const auto it = active_.find(id);
            if (it == active_.end()) continue;   // finished meanwhile, already reported
            std::unique_ptr<Transfer> t = std::move(it->second);
            active_.erase(it);
            curl_multi_remove_handle(multi_, t->easy);
            complete(std::move(t), HttpError::Cancelled, "cancelled", false);
        }

        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // The message dies with the handle's removal: copy what is needed first.
            CURL* const easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            Transfer* raw = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
            curl_multi_remove_handle(multi_, easy);
            if (raw == nullptr) continue;
            const auto it = active_.find(raw->id);
            if (it == active_.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            active_.erase(it);
            finish(std::move(t), code);
        }
        curl_multi_poll(multi_, nullptr, 0, kPollMillis, nullptr);
    }

    // Stopping: whatever is still running or waiting ends as cancelled.
    for (auto& [id, t] : active_) {
        curl_multi_remove_handle(multi_, t->easy);
        complete(std::move(t), HttpError::Cancelled, "the HTTP client was destroyed", true);
    }
    active_.clear();
    std::deque<std::unique_ptr<Transfer>> incoming;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
    }
    for (auto& t : incoming) {
        complete(std::move(t), HttpError::Cancelled, "the HTTP client was destroyed", true);
    }
}

// Builds the easy handle for `t` and adds it to the multi; bad input completes it at once.
void HttpClient::Worker::begin(std::unique_ptr<Transfer> t)
{
    std::string problem = configure(*t);
    if (problem.empty() && curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
        problem = "could not add the transfer";
    }
    if (!problem.empty()) {
        complete(std::move(t), HttpError::InvalidRequest, std::move(problem), false);
        return;
    }
    const RequestId id = t->id;
    active_.emplace(id, std::move(t));
}

// Sets every option of the easy handle from the request. Returns an empty string, or what is
// wrong with the request. Worker thread.
std::string HttpClient::Worker::configure(Transfer& t)
{
    const HttpRequest& r = t.request;
    if (!isMethodToken(r.method)) return "invalid method";
    if (r.url.empty() || hasLineBreakOrNul(r.url)) return "invalid URL";
    if (!isValidSeconds(r.timeoutSeconds) || !isValidSeconds(r.connectTimeoutSeconds)) {
        return "invalid time-out";
    }
    if (r.maxRedirects < 0) return "invalid redirect limit";
    for (const auto& [name, value] : r.headers.fields()) {
        if (!HttpHeaders::isValidField(name, value)) return "invalid header field";
    }
    if (const auto range = r.headers.value("Range"); range && range->empty()) return "invalid range";
    if (hasLineBreakOrNul(r.proxy) || hasLineBreakOrNul(r.caFile)) return "invalid proxy or CA file";

    t.easy = curl_easy_init();
    if (t.easy == nullptr) return "could not create a transfer";
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return "invalid URL";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Validation is fixed on; there is deliberately no request field to relax it.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!r.caFile.empty()) {
        // The file adds to the system directory; connections and TLS sessions are reused only
        // between requests with the same CA settings.
        curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, systemCaPath());
    }
    if (!r.clientCertificate.empty()) {
        // PKCS#12 bytes, copied by the library; a certificate it cannot read fails the request
        // at the handshake.
        curl_blob blob{const_cast<char*>(r.clientCertificate.data()), r.clientCertificate.size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "P12");
        if (!r.clientCertificatePassword.empty()) {
            curl_easy_setopt(e, CURLOPT_KEYPASSWD, r.clientCertificatePassword.c_str());
        }
    }
    if (r.keepCookies) {
        // An empty file name turns the cookie engine on without reading or writing any file.
        curl_easy_setopt(e, CURLOPT_SHARE, cookies_);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    // An empty string turns off proxies from the environment as well.
    curl_easy_setopt(e, CURLOPT_PROXY, r.proxy.c_str());

    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, toMillis(r.timeoutSeconds));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, toMillis(r.connectTimeoutSeconds));

    if (r.acceptCompressed && !r.headers.contains("Range") && !r.headers.contains("Accept-Encoding")) {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, kAcceptEncoding);
    }

    if (r.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.maxRedirects));
        // Once on TLS, every hop must stay on TLS.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                         startsWithNoCase(r.url, "https:") ? "https" : "http,https");
    }

    bool hasExpect = false;
    for (const auto& [name, value] : r.headers.fields()) {
        hasExpect = hasExpect || HttpHeaders::sameName(name, "Expect");
        // "Name;" is the library's way of sending a field with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (!hasExpect) {
        // No "Expect: 100-continue" round trip before larger bodies.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    return configureBody(t);
}

// The method and the body. Returns an empty string or what is wrong. Worker thread.
std::string HttpClient::Worker::configureBody(Transfer& t)
{
    const HttpRequest& r = t.request;
    CURL* e = t.easy;
    if (r.multipart) {
        t.mime = curl_mime_init(e);
        for (const HttpMultipart::Item& item : r.multipart->items()) {
            if (item.name.empty() || hasLineBreakOrNul(item.name) || hasLineBreakOrNul(item.filename) ||
                hasLineBreakOrNul(item.contentType)) {
                return "invalid multipart field";
            }
            curl_mimepart* entry = curl_mime_addpart(t.mime);
            curl_mime_name(entry, item.name.c_str());
            if (item.fromPath) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(item.path, ec) ||
                    curl_mime_filedata(entry, item.path.c_str()) != CURLE_OK) {
                    return "cannot read the file for multipart field " + item.name;
                }
            } else {
                curl_mime_data(entry, item.data.data(), item.data.size());
            }
            if (item.isFile) curl_mime_filename(entry, item.filename.c_str());
            if (!item.contentType.empty()) curl_mime_type(entry, item.contentType.c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        return {};
    }
    if (r.method == "GET" && r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        return {};
    }
    if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        return {};
    }
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    return {};
}

// Turns the library's verdict on a finished transfer into the response. Worker thread.
void HttpClient::Worker::finish(std::unique_ptr<Transfer> t, CURLcode code)
{
    if (code == CURLE_OK) {
        complete(std::move(t), HttpError::None, {}, false);
        return;
    }
    if (t->stoppedByHandler) {
        if (t->handlerThrew) {
            complete(std::move(t), HttpError::Other, "a response handler threw", false);
        } else {
            complete(std::move(t), HttpError::Cancelled, "stopped by a response handler", false);
        }
        return;
    }
    std::string message = t->errorBuffer[0] != '\0' ? t->errorBuffer : curl_easy_strerror(code);
    HttpError error = errorFromCurl(code);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        // A redirect to a scheme the request may not follow, or a URL that is not http(s).
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (t->request.followRedirects && status >= 300 && status < 400) {
            message = "redirect refused: " + message;
        } else {
            error = HttpError::InvalidRequest;
        }
    }
    complete(std::move(t), error, std::move(message), false);
}

// Fills in the outcome and hands the completion over, once per request: a cancel that came
// first wins over whatever the transfer produced. `force` makes it Cancelled regardless.
// Worker thread; the easy handle is already out of the multi.
void HttpClient::Worker::complete(std::unique_ptr<Transfer> t, HttpError error, std::string message,
                                  bool force)
{
    bool cancelled = force;
    {
        std::lock_guard lock(mutex_);
        const auto it = unfinished_.find(t->id);
        if (it != unfinished_.end()) {
            cancelled = cancelled || it->second;
            unfinished_.erase(it);
        }
    }
    HttpResponse& response = t->response;
    if (t->easy != nullptr) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        char* url = nullptr;
        curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
        if (url != nullptr) response.effectiveUrl = url;
    }
    if (response.effectiveUrl.empty()) response.effectiveUrl = t->request.url;
    if (cancelled) {
        error = HttpError::Cancelled;
        if (!force) message = "cancelled";
    }
    response.error = error;
    response.errorMessage = std::move(message);
    t->releaseHandles();

    if (!t->completion) return;
    if (t->queue == nullptr) {
        t->completion(std::move(response));
        return;
    }
    t->queue->async([completion = std::move(t->completion), response = std::move(response)]() mutable {
        completion(std::move(response));
    });
}

HttpClient::HttpClient() : worker_(std::make_unique<Worker>()) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    static HttpClient* const client = new HttpClient;   // never destroyed: used until exit
    return *client;
}

HttpClient::RequestId HttpClient::start(HttpRequest request, Completion completion)
{
    return start(std::move(request), std::move(completion), dispatch::globalQueue());
}

HttpClient::RequestId HttpClient::start(HttpRequest request, Completion completion,
                                        dispatch::Queue& queue)
{
    return worker_->submit(std::move(request), std::move(completion), &queue);
}

HttpClient::RequestId HttpClient::startCompletingOnWorker(HttpRequest request, Completion completion)
{
    return worker_->submit(std::move(request), std::move(completion), nullptr);
}

bool HttpClient::cancel(RequestId id)
{
    return worker_->cancel(id);
}

HttpResponse HttpClient::performSync(HttpRequest request, double timeoutSeconds)
{
    HttpResponse refused;
    refused.effectiveUrl = request.url;
    refused.error = HttpError::Other;
    if (worker_->onWorkerThread()) {
        refused.errorMessage = "performSync called on the HTTP worker thread";
        return refused;
    }
    if (!isValidSeconds(timeoutSeconds) || timeoutSeconds == 0) {
        refused.errorMessage = "invalid time-out";
        return refused;
    }
    if (request.timeoutSeconds == 0 || timeoutSeconds < request.timeoutSeconds) {
        request.timeoutSeconds = timeoutSeconds;
    }

    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<HttpResponse> response;
    };
    auto waiter = std::make_shared<Waiter>();
    // The completion runs on the worker itself: a queue could be starved by blocked callers.
    const RequestId id = worker_->submit(
        std::move(request),
        [waiter](HttpResponse response) {
            {
                std::lock_guard lock(waiter->mutex);
                waiter->response = std::move(response);
            }
            waiter->cv.notify_all();
        },
        nullptr);

    std::unique_lock lock(waiter->mutex);
    const auto limit = std::chrono::duration<double>(timeoutSeconds + kSyncGraceSeconds);
    if (waiter->cv.wait_for(lock, limit, [&] { return waiter->response.has_value(); })) {
        return std::move(*waiter->response);
    }
    lock.unlock();
    const bool cancelled = cancel(id);
    lock.lock();
    // A cancel always completes promptly, so this wait is short.
    waiter->cv.wait(lock, [&] { return waiter->response.has_value(); });
    HttpResponse response = std::move(*waiter->response);
    if (cancelled) {
        response.error = HttpError::Timeout;
        response.errorMessage = "no answer within the time-out";
    }
    return response;
}

void HttpClient::setDefaultCaFile(std::string path)
{
    worker_->setDefaultCaFile(std::move(path));
}

void HttpClient::setDefaultProxy(std::string url)
{
    worker_->setDefaultProxy(std::move(url));
}

std::string HttpClient::defaultProxy() const
{
    return worker_->defaultProxy();
}

}  // namespace net
