#pragma once

#include <optional>
#include <string>

#include "platform/net/HttpContentRange.h"
#include "platform/net/HttpHeaders.h"

namespace net {

// Why a request produced no complete response. An HTTP error status (404, 500) is not one:
// it arrives with HttpError::None and the status set.
enum class HttpError {
    None,              // a complete response was received
    Timeout,           // the total or connect time-out passed
    Cancelled,         // HttpClient::cancel, a handler returned false, or the client went away
    CouldNotConnect,   // name resolution or TCP connect failed (server or proxy)
    TlsFailed,         // handshake failed, certificate or host name not trusted, bad CA file
    TooManyRedirects,  // more redirects than the request's maxRedirects
    InvalidRequest,    // the request could not be made: bad URL, header, method, file, range
    Other,             // protocol error, refused redirect
};

// A stable English name for logs: "None", "Timeout", ...
const char* toString(HttpError error);

// The outcome of one request, handed to the completion. After an error, the status and headers
// hold what had arrived (often nothing).
struct HttpResponse {
    int status = 0;                       // last response's status code; 0 when none arrived
    HttpHeaders headers;                  // the final response's header fields
    std::string body;                     // decoded body; empty when the request had onData
    std::string effectiveUrl;             // the URL last requested (after redirects)
    HttpError error = HttpError::None;
    std::string errorMessage;             // human-readable detail when error != None

    bool ok() const { return error == HttpError::None; }

    // The parsed Content-Range header of a 206 answer; nothing when absent or malformed.
    std::optional<HttpContentRange> contentRange() const;
};

}  // namespace net
