#include "platform/net/HttpRequest.h"

namespace net {

HttpRequest HttpRequest::get(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(std::string url, std::string body, std::string contentType)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = std::move(body);
    if (!contentType.empty()) request.headers.set("Content-Type", std::move(contentType));
    return request;
}

void HttpRequest::setFormBody(const HttpForm::Fields& fields)
{
    body = HttpForm::encode(fields);
    headers.set("Content-Type", "application/x-www-form-urlencoded");
}

void HttpRequest::setRange(const HttpRange& range)
{
    // A malformed range still sets an empty value, which the client rejects as bad input.
    headers.set("Range", range.headerValue());
}

}  // namespace net
