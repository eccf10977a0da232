#pragma once

#include "platform/net/HttpResponse.h"

// The transport codes that a management request's caller receives, fixed whatever HTTP client
// serves (the app screens tell a time-out apart from the other failures).
enum HttpTransportCode : int {
    kHttpReplyRead = 0,            // a reply was read (any HTTP status)
    kHttpConnectionFailure = 1,    // no connection, TLS refused, the exchange broke off
    kHttpTimedOut = 2,             // no answer within the time-out
    kHttpAuthenticationNeeded = 3, // never arises: no request uses HTTP authentication
    kHttpCancelled = 4,            // cancelled before it completed
    kHttpUnableToCreateRequest = 5,// the request cannot be made (a bad URL)
    kHttpTooManyRedirects = 9,     // a redirect loop
    kHttpReplyNotJson = 12,        // a non-empty reply that does not decode as JSON
};

// The transport code of an HTTP client outcome, from one table.
int httpTransportCode(net::HttpError error);
