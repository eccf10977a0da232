#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpForm.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/HttpMultipart.h"
#include "platform/net/HttpRange.h"

namespace net {

// One HTTP(S) request for HttpClient. A plain value; the client keeps its own copy.
//
// TLS is always validated (peer chain and host name) against the system trust store plus the
// extra CA file, if one is named here or on the client. Only http and https URLs are served.
struct HttpRequest {
    // Called on the client's worker thread for each chunk of the response body as it arrives,
    // in order; the body is then not collected in HttpResponse::body. Return false to stop
    // the transfer, which then completes as HttpError::Cancelled. Keep it short and never
    // block in it (it stalls every other request) nor call HttpClient::performSync from it.
    using DataHandler = std::function<bool(std::string_view chunk)>;

    // Called on the worker thread once the final response head has arrived (not for 1xx or for
    // a redirect being followed), before any body. Return false to stop, as for DataHandler.
    using HeadHandler = std::function<bool(int status, const HttpHeaders& headers)>;

    std::string method = "GET";           // any token: GET, POST, PUT, DELETE, HEAD, ...
    std::string url;
    HttpHeaders headers;                  // sent as given; CR, LF or NUL in a field fails the request
    std::string body;                     // sent when `multipart` is unset and not empty
    std::optional<HttpMultipart> multipart;   // multipart/form-data body, chosen over `body`

    double timeoutSeconds = 60;           // whole transfer; 0: no limit
    double connectTimeoutSeconds = 15;    // connection set-up (TCP, proxy, TLS); 0: library default
    double idleSeconds = 0;               // fail as Timeout once no byte moved for this long
                                          // (checked about once a second), connection
                                          // set-up included; 0: no limit

    std::string proxy;                    // e.g. "http://10.0.0.1:3128"; empty: the client's
                                          // default proxy, or none (environment variables are
                                          // never consulted)
    std::string caFile;                   // extra trusted CA (PEM); empty: the client's default
    bool followRedirects = false;         // when set, at most maxRedirects, never https -> http
    int maxRedirects = 5;
    bool acceptCompressed = true;         // ask for gzip/deflate and decode; off with a Range

    std::string clientCertificate;        // PKCS#12 bytes (certificate and key) presented to an
                                          // https server that asks for one; empty: none
    std::string clientCertificatePassword;  // the PKCS#12 password; empty: none
    bool keepCookies = false;             // store cookies that servers set and send them back on
                                          // later requests that keep cookies too; in memory
                                          // only, for the life of the client

    DataHandler onData;
    HeadHandler onHead;

    static HttpRequest get(std::string url);

    // A POST of `body` labelled with `contentType` (omitted when empty).
    static HttpRequest post(std::string url, std::string body, std::string contentType = {});

    // Makes the body the urlencoded `fields` and sets Content-Type to
    // application/x-www-form-urlencoded. Leaves the method as it is.
    void setFormBody(const HttpForm::Fields& fields);

    // Sets the Range header; a compressed answer is not asked for, so byte offsets count the
    // resource's own bytes.
    void setRange(const HttpRange& range);
};

}  // namespace net
