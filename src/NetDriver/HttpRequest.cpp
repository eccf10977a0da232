/*
 * Builds the record of one JSON request and supplies its default client. The factory that takes a
 * block calls the plain one and then stores the block, so both fill the other fields alike. isPad
 * reads through client(), which settles an unset identifier first.
 */
#include "NetDriver/HttpRequest.h"

namespace {
// Serves as both the default and the value isPad compares with; the two must agree, or an unset
// client would count as a pad.
constexpr const char* kPhoneClient = "mip";
}

HttpRequest::HttpRequest(std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
                         std::optional<std::string> body, std::shared_ptr<ns::Object> data,
                         std::optional<std::string> cerData, std::optional<std::string> client)
    : requestID_(std::move(requestID)), url_(std::move(url)), headDict_(std::move(headDict)), body_(std::move(body)),
      data_(std::move(data)), cerData_(std::move(cerData)), client_(std::move(client))
{
}

std::shared_ptr<HttpRequest> HttpRequest::objectWithRequestIDurlheadDictbodydatacerDataclient(
    std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
    std::optional<std::string> body, std::shared_ptr<ns::Object> data, std::optional<std::string> cerData,
    std::optional<std::string> client)
{
    return std::make_shared<HttpRequest>(std::move(requestID), std::move(url), std::move(headDict), std::move(body),
                                         std::move(data), std::move(cerData), std::move(client));
}

std::shared_ptr<HttpRequest> HttpRequest::objectWithRequestIDurlheadDictbodydatacerDataclientusingBlock(
    std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
    std::optional<std::string> body, std::shared_ptr<ns::Object> data, std::optional<std::string> cerData,
    std::optional<std::string> client, HttpResponseBlock block)
{
    auto request = objectWithRequestIDurlheadDictbodydatacerDataclient(
        std::move(requestID), std::move(url), std::move(headDict), std::move(body), std::move(data),
        std::move(cerData), std::move(client));
    // The constructor takes no block, so requests made by the plain factory have an empty response
    // that must be tested before it is called.
    request->setResponse(std::move(block));
    return request;
}

const std::string& HttpRequest::client()
{
    // Only a missing identifier is filled in; an empty string stays as given. The first read may
    // therefore change the record, which is why the method is not const.
    if (!client_) client_ = kPhoneClient;
    return *client_;
}

bool HttpRequest::isPad()
{
    // "mip" or an unset client gives false; an empty string differs from "mip" and gives true.
    return client() != kPhoneClient;
}
