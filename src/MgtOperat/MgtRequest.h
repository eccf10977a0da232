#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

namespace net {
class HttpConnection;
}

// One request of the older management client while it is in flight: made when it is sent,
// dropped when its send operation returns. Touched only on the thread that sends it.
class MgtRequest : public ns::Object {
public:
    // Progress of the transfer.
    enum Status : std::int32_t {
        kSent = 0,
        kAnswered = 1,   // the reply head arrived with HTTP status 200
        kFailed = 2,     // another status, or the transfer failed
        kTimedOut = 3,   // the wait reached its limit
        kReceiving = 4,  // reply data arriving
        kFinished = 5,
    };

    const char* className() const override { return "MgtRequest"; }

    // The request type; also the event of its failure report (17 to 20, 1 to 3).
    std::int32_t type() const { return type_; }
    void setType(std::int32_t value) { type_ = value; }
    std::int32_t status() const { return status_; }
    void setStatus(std::int32_t value) { status_ = value; }
    // The caller's in-parameter, handed back in every report of this request.
    const std::shared_ptr<ns::Object>& inParam() const { return inParam_; }
    void setInParam(std::shared_ptr<ns::Object> value) { inParam_ = std::move(value); }
    // The reply body received so far.
    std::string& data() { return data_; }
    // The transfer that carries the request.
    const std::shared_ptr<net::HttpConnection>& connection() const { return connection_; }
    void setConnection(std::shared_ptr<net::HttpConnection> value) { connection_ = std::move(value); }

private:
    std::int32_t type_ = 0;
    std::int32_t status_ = kSent;
    std::shared_ptr<ns::Object> inParam_;
    std::string data_;
    std::shared_ptr<net::HttpConnection> connection_;
};
