/*
 * Gives errors their log names and parses Content-Range from the stored headers on each call.
 */
#include "platform/net/HttpResponse.h"

namespace net {

const char* toString(HttpError error)
{
    switch (error) {
    case HttpError::None: return "None";
    case HttpError::Timeout: return "Timeout";
    case HttpError::Cancelled: return "Cancelled";
    case HttpError::CouldNotConnect: return "CouldNotConnect";
    case HttpError::TlsFailed: return "TlsFailed";
    case HttpError::TooManyRedirects: return "TooManyRedirects";
    case HttpError::InvalidRequest: return "InvalidRequest";
    case HttpError::Other: return "Other";
    }
    // Reached only by a value outside the enumerators; with no default case above, compilers can
    // warn when a new one is left out.
    return "Other";
}

std::optional<HttpContentRange> HttpResponse::contentRange() const
{
    const auto value = headers.value("Content-Range");
    if (!value) return std::nullopt;
    return HttpContentRange::parse(*value);
}

}  // namespace net
