#pragma once

#include <atomic>
#include <memory>

#include "LoginCheck/LoginCheckStruct.h"
#include "platform/foundation/Object.h"

// The object of every notification the net center posts: what a network client reported with
// one event. Observers read the result from out_pParam (for a control-lookup event, from
// out_loginCheckResult: the lookup's answers are plain values, not objects), the request's own
// argument from in_pParam (null for pushed events) and success as out_status 0.
//
// The records are shared and read-only (see EIMOBJECT.h); the net center fills a fresh
// NetCenterData per event before posting it and never changes it afterwards. The two numbers
// are atomic, so an observer that stores the object may read them from any thread.
class NetCenterData : public ns::Object {
public:
    const char* className() const override { return "NetCenterData"; }

    // For the engine: 0 done, 1 failed, 2 timed out (and 3 answered without content).
    int out_status() const { return out_status_.load(); }
    void setOut_status(int status) { out_status_.store(status); }
    int out_errorcode() const { return out_errorcode_.load(); }
    void setOut_errorcode(int code) { out_errorcode_.store(code); }
    const std::shared_ptr<ns::Object>& in_pParam() const { return in_pParam_; }
    void setIn_pParam(std::shared_ptr<ns::Object> record) { in_pParam_ = std::move(record); }
    const std::shared_ptr<ns::Object>& out_pParam() const { return out_pParam_; }
    void setOut_pParam(std::shared_ptr<ns::Object> record) { out_pParam_ = std::move(record); }
    // The answer of a control-lookup event (ControlResultInfo, VerUpdateResultInfo or
    // QueryServiceResultInfo); null for other events and for a failed lookup.
    const std::shared_ptr<const LoginCheckResult>& out_loginCheckResult() const { return out_loginCheckResult_; }
    void setOut_loginCheckResult(std::shared_ptr<const LoginCheckResult> result)
    {
        out_loginCheckResult_ = std::move(result);
    }

private:
    std::atomic<int> out_status_{0};
    std::atomic<int> out_errorcode_{0};
    std::shared_ptr<ns::Object> in_pParam_;
    std::shared_ptr<ns::Object> out_pParam_;
    std::shared_ptr<const LoginCheckResult> out_loginCheckResult_;
};
