#pragma once

#include <memory>

namespace ns {
class Object;
}

// How the older management client reports each result: its type (2 to 4 work log, 17 version,
// 18 to 20 dynamic channels), the request record, status, error code and result record. Called
// on the client's own thread.
class WebNetDelegate {
public:
    virtual ~WebNetDelegate() = default;
    virtual void handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>& in,
                                                                      int status, int errorCode,
                                                                      const std::shared_ptr<ns::Object>& out) = 0;
};
