/*
 * Turns each management request into an HTTP POST on the process-wide network queue and reduces
 * the outcome to one code plus an optional JSON value. The request is copied into a client request
 * when it is queued; once its turn comes and the exchange ends, the completion on the main queue
 * maps a transport error to a code, or converts the body to UTF-8 and parses it. The completions
 * capture the request and block but not the service, so a reply can arrive after its service is
 * gone. Because the queue is shared, one service's requests wait behind those of another.
 */
#include "NetDriver/HttpService.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>

#include "JsonParser/KVJsonParser.h"
#include "NetDriver/HttpRequestQueue.h"
#include "NetDriver/HttpTransportCode.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr int kMaxRedirects = 5;

struct TransportRow {
    net::HttpError error;
    int code;
};

// Every outcome of the HTTP client and the code the caller sees.
constexpr TransportRow kTransportCodes[] = {
    {net::HttpError::None, kHttpReplyRead},
    {net::HttpError::CouldNotConnect, kHttpConnectionFailure},
    {net::HttpError::TlsFailed, kHttpConnectionFailure},
    {net::HttpError::Other, kHttpConnectionFailure},
    {net::HttpError::Timeout, kHttpTimedOut},
    {net::HttpError::Cancelled, kHttpCancelled},
    {net::HttpError::InvalidRequest, kHttpUnableToCreateRequest},
    {net::HttpError::TooManyRedirects, kHttpTooManyRedirects},
};

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The charset parameter of a Content-Type value, or empty.
std::string charsetOf(std::string_view contentType)
{
    std::string lower(contentType);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The search runs on the lowered copy but the value is cut from the original; lowering goes
    // byte by byte, so positions agree. The 8 skips "charset=": `text/html; Charset="GBK"; a=b`
    // gives GBK.
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view value = std::string_view(contentType).substr(at + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.remove_suffix(1);
    return std::string(value);
}

// The reply body as UTF-8: converted from the named charset with ICU (bytes that do not
// convert become U+FFFD), or taken as UTF-8 when no charset, or one ICU does not know, is named.
std::string replyText(const net::HttpResponse& response)
{
    const std::string charset = charsetOf(response.headers.value("Content-Type").value_or(""));
    if (charset.empty() || response.body.empty()) return response.body;
    UErrorCode status = U_ZERO_ERROR;
    // A sizing pass: with no target buffer ICU returns the UTF-8 length and reports a buffer
    // overflow, which is the expected result here and not a failure.
    const int32_t needed = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, response.body.data(),
                                        static_cast<int32_t>(response.body.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        ns::logWarning("HttpService: unknown reply charset, read as UTF-8");
        return response.body;
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    // ICU does nothing when handed a failing status, so the overflow left by the sizing pass must
    // be cleared before the real conversion.
    status = U_ZERO_ERROR;
    ucnv_convert("UTF-8", charset.c_str(), out.data(), needed, response.body.data(),
                 static_cast<int32_t>(response.body.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return response.body;
    return out;
}

net::HttpRequest makePost(HttpRequest& request, double timeoutSeconds)
{
    // A missing URL becomes an empty one, which also leaves redirects off and the client
    // certificate unattached.
    const std::string url = request.url().value_or("");
    net::HttpRequest r = net::HttpRequest::post(url, request.body().value_or(""));
    for (const auto& [name, value] : request.headDict()) r.headers.set(name, value);
    r.headers.set("User-Agent", request.isPad() ? "KovaltiPadMGT" : "KovaltiPhoneMGT");
    r.acceptCompressed = true;
    r.keepCookies = true;
    r.timeoutSeconds = timeoutSeconds;
    r.connectTimeoutSeconds = timeoutSeconds;
    // Redirects only where the connection was validated, and never from https to http (the
    // HTTP client holds every hop of an https request to https).
    r.followRedirects = startsWithNoCase(url, "https://");
    r.maxRedirects = kMaxRedirects;
    if (r.followRedirects && request.cerData()) r.clientCertificate = *request.cerData();
    return r;
}

}  // namespace

// Also used by the file transfers; an error without a row in the table counts as a connection
// failure.
int httpTransportCode(net::HttpError error)
{
    for (const TransportRow& row : kTransportCodes)
        if (row.error == error) return row.code;
    return kHttpConnectionFailure;
}

HttpService::HttpService(HttpServiceDelegate* delegate) : delegate_(delegate) {}

void HttpService::excuteusingBlock(const std::shared_ptr<HttpRequest>& request, HttpResponseBlock block)
{
    // Even this refusal is posted to the main queue, so the block never runs inside the call.
    if (!request) {
        if (block) dispatch::mainQueue().async([block] { block(kHttpUnableToCreateRequest, std::nullopt); });
        return;
    }
    // The request stays alive, held by the completion, until its block has run.
    HttpRequestQueue::sharedHttpQueue().networkQueue().add(
        makePost(*request, timeoutSeconds_), [request, block = std::move(block)](net::HttpResponse response) {
            if (!block) return;
            if (!response.ok()) {
                block(httpTransportCode(response.error), std::nullopt);
                return;
            }
            const std::string text = replyText(response);
            // Tested before parsing, so an empty body counts as read without a value and not as
            // bad JSON.
            if (text.empty()) {
                block(kHttpReplyRead, std::nullopt);
                return;
            }
            std::optional<ns::Value> object = KVJsonParser::objectWithData(text);
            if (!object) {
                block(kHttpReplyNotJson, std::nullopt);
                return;
            }
            block(kHttpReplyRead, std::move(object));
        });
}

// A null request is dropped silently. Any other still takes its turn in the queue and delays those
// added after it.
void HttpService::excute(const std::shared_ptr<HttpRequest>& request)
{
    if (!request) return;
    HttpRequestQueue::sharedHttpQueue().networkQueue().add(makePost(*request, timeoutSeconds_),
                                                          [request](net::HttpResponse) {});
}

// Unlike the block of excuteusingBlock, the result does not tell an empty reply from one that is
// not JSON.
std::optional<ns::Value> HttpService::jsonOfReply(const net::HttpResponse& response)
{
    const std::string text = replyText(response);
    if (text.empty()) return std::nullopt;
    return KVJsonParser::objectWithData(text);
}

// Counts the requests of all services. A block may still find its own request counted, as the
// queue posts the completion before it clears the id in flight.
std::size_t HttpService::requestsCount() const
{
    return HttpRequestQueue::sharedHttpQueue().networkQueue().operationCount();
}

void HttpService::cancelAllRequests()
{
    HttpRequestQueue::sharedHttpQueue().networkQueue().cancelAllOperations();
}
