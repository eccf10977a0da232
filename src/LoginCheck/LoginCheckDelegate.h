#pragma once

#include <memory>

#include "LoginCheck/LoginCheckStruct.h"

// Kinds of outcome reported by CLoginCheckProcess.
enum : int {
    kLoginCheckControl = 1,       // the IM-server lookup
    kLoginCheckVersion = 2,       // the version check
    kLoginCheckQueryService = 3,  // the service-status query
};

// Statuses of an outcome.
enum : int {
    kLoginCheckDone = 0,
    kLoginCheckFailed = 1,
    kLoginCheckTimedOut = 2,
};

// Receives every outcome of the control-server lookup object, on the thread that asked, inside
// the call that asked.
class LoginCheckDelegate {
public:
    virtual ~LoginCheckDelegate() = default;

    // `kind` one of kLoginCheck...; `inParam` always null; `status` one of kLoginCheckDone,
    // Failed, TimedOut; `errorCode` always 0; `outParam` the answer (ControlResultInfo,
    // VerUpdateResultInfo or QueryServiceResultInfo as the kind says), null on failure.
    virtual void handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(
        int kind, const void* inParam, int status, int errorCode, std::shared_ptr<const LoginCheckResult> outParam) = 0;
};
