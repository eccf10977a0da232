#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"

// What a JSON request's caller receives: the transport code (HttpTransportCode.h) and the
// decoded reply, or nothing (no reply, an empty reply, a reply that is not JSON).
using HttpResponseBlock = std::function<void(int code, std::optional<ns::Value> object)>;

// One JSON request of the management client: a plain record, made by the caller and carried
// by the HTTP layer until its completion has been delivered. Not changed after it is handed to
// HttpService (the layer reads it on the network queue's threads).
class HttpRequest : public ns::Object {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HttpRequest() = default;
    HttpRequest(std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
                std::optional<std::string> body, std::shared_ptr<ns::Object> data,
                std::optional<std::string> cerData, std::optional<std::string> client);
    const char* className() const override { return "HttpRequest"; }

    // The shared forms of the constructor; the second also sets `response`.
    static std::shared_ptr<HttpRequest> objectWithRequestIDurlheadDictbodydatacerDataclient(
        std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
        std::optional<std::string> body, std::shared_ptr<ns::Object> data, std::optional<std::string> cerData,
        std::optional<std::string> client);
    static std::shared_ptr<HttpRequest> objectWithRequestIDurlheadDictbodydatacerDataclientusingBlock(
        std::optional<std::string> requestID, std::optional<std::string> url, Headers headDict,
        std::optional<std::string> body, std::shared_ptr<ns::Object> data, std::optional<std::string> cerData,
        std::optional<std::string> client, HttpResponseBlock block);

    const std::optional<std::string>& requestID() const { return requestID_; }
    void setRequestID(std::optional<std::string> value) { requestID_ = std::move(value); }
    // The full address, query included.
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> value) { url_ = std::move(value); }
    // Extra request headers, sent in this order.
    const Headers& headDict() const { return headDict_; }
    void setHeadDict(Headers value) { headDict_ = std::move(value); }
    // The JSON text sent as the POST body; none sends an empty body.
    const std::optional<std::string>& body() const { return body_; }
    void setBody(std::optional<std::string> value) { body_ = std::move(value); }
    // The body object the text was made from; carried for the caller, not read here.
    const std::shared_ptr<ns::Object>& data() const { return data_; }
    void setData(std::shared_ptr<ns::Object> value) { data_ = std::move(value); }
    // The caller's own completion; carried for the caller (its request queue calls it).
    const HttpResponseBlock& response() const { return response_; }
    void setResponse(HttpResponseBlock value) { response_ = std::move(value); }
    // A client certificate: PKCS#12 bytes presented to an https server that asks for one.
    const std::optional<std::string>& cerData() const { return cerData_; }
    void setCerData(std::optional<std::string> value) { cerData_ = std::move(value); }
    // The client identifier; reading it while unset stores and returns "mip" (the phone).
    const std::string& client();
    void setClient(std::optional<std::string> value) { client_ = std::move(value); }
    // True unless the client is "mip".
    bool isPad();

private:
    std::optional<std::string> requestID_;
    std::optional<std::string> url_;
    Headers headDict_;
    std::optional<std::string> body_;
    std::shared_ptr<ns::Object> data_;
    HttpResponseBlock response_;
    std::optional<std::string> cerData_;
    std::optional<std::string> client_;
};
