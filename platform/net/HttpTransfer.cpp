#include "platform/net/HttpTransfer.h"

#include <chrono>
#include <cmath>
#include <filesystem>

namespace net::detail {

namespace {

constexpr const char* kAcceptEncoding = "gzip, deflate";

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

// Body bytes from the library, on the thread that drives the transfer.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ends a transfer on which no byte has moved, either way, for the request's idle limit.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* t = static_cast<Transfer*>(user);
    const double now = steadySeconds();
    if (downloaded + uploaded != t->lastMoved) {
        t->lastMoved = downloaded + uploaded;
        t->lastMovedAt = now;
        return 0;
    }
    if (now - t->lastMovedAt < t->request.idleSeconds) return 0;
    t->idleExpired = true;
    return 1;
}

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

// One header line from the library (status line, fields, the blank end), on the thread that drives the transfer.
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

void Transfer::releaseHandles()
{
    if (mime != nullptr) curl_mime_free(mime);
    if (easy != nullptr && ownsEasy) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
    mime = nullptr;
    easy = nullptr;
    headerList = nullptr;
}

bool isValidSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 && seconds < 1e9;
}

namespace {

// The method and the body. Returns an empty string or what is wrong.
std::string configureBody(Transfer& t)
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

}  // namespace

std::string configureTransfer(Transfer& t, CURLSH* cookies)
{
    const HttpRequest& r = t.request;
    if (!isMethodToken(r.method)) return "invalid method";
    if (r.url.empty() || hasLineBreakOrNul(r.url)) return "invalid URL";
    if (!isValidSeconds(r.timeoutSeconds) || !isValidSeconds(r.connectTimeoutSeconds) ||
        !isValidSeconds(r.idleSeconds)) {
        return "invalid time-out";
    }
    if (r.maxRedirects < 0) return "invalid redirect limit";
    for (const auto& [name, value] : r.headers.fields()) {
        if (!HttpHeaders::isValidField(name, value)) return "invalid header field";
    }
    if (const auto range = r.headers.value("Range"); range && range->empty()) return "invalid range";
    if (hasLineBreakOrNul(r.proxy) || hasLineBreakOrNul(r.caFile)) return "invalid proxy or CA file";

    if (t.easy == nullptr) t.easy = curl_easy_init();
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
        if (cookies != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, cookies);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    // An empty string turns off proxies from the environment as well.
    curl_easy_setopt(e, CURLOPT_PROXY, r.proxy.c_str());

    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, toMillis(r.timeoutSeconds));
    double connectSeconds = r.connectTimeoutSeconds;
    if (r.idleSeconds > 0) {
        // The progress callback ends the transfer once no byte moved for the idle time; the
        // low-speed check (one byte a second) makes the library wake the transfer at least once
        // a second, so the callback runs while nothing arrives. The connection set-up is idle
        // time too.
        t.lastMoved = 0;
        t.lastMovedAt = steadySeconds();
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(r.idleSeconds)) + 1);
        if (connectSeconds == 0 || connectSeconds > r.idleSeconds) connectSeconds = r.idleSeconds;
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, toMillis(connectSeconds));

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

void outcomeOf(const Transfer& t, CURLcode code, HttpError& error, std::string& message)
{
    if (code == CURLE_OK) {
        error = HttpError::None;
        message.clear();
        return;
    }
    if (t.idleExpired) {
        error = HttpError::Timeout;
        message = "no data moved within the idle limit";
        return;
    }
    if (t.stoppedByHandler) {
        error = t.handlerThrew ? HttpError::Other : HttpError::Cancelled;
        message = t.handlerThrew ? "a response handler threw" : "stopped by a response handler";
        return;
    }
    message = t.errorBuffer[0] != '\0' ? t.errorBuffer : curl_easy_strerror(code);
    error = errorFromCurl(code);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        // A redirect to a scheme the request may not follow, or a URL that is not http(s).
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (t.request.followRedirects && status >= 300 && status < 400) {
            message = "redirect refused: " + message;
        } else {
            error = HttpError::InvalidRequest;
        }
    }
}

void settleResponse(Transfer& t, HttpError error, std::string message)
{
    HttpResponse& response = t.response;
    if (t.easy != nullptr) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        char* url = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
        if (url != nullptr) response.effectiveUrl = url;
    }
    if (response.effectiveUrl.empty()) response.effectiveUrl = t.request.url;
    response.error = error;
    response.errorMessage = std::move(message);
}

}  // namespace net::detail
