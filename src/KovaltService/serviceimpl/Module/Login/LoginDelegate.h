#pragma once

#include <memory>

class KSExistSessionInfo;
class Login;
namespace ns {
class Object;
}

// How the login module reports: its progress steps, the outcome of each login and
// reconnection, the network coming and going, a session elsewhere, a stop of the service and
// the end of a logout. The service facade implements it (as Login's delegate, not owned by the
// login). Every callback has a default body that does nothing, so a recording delegate in a test
// implements only what it listens to.
//
// Callbacks run on the thread of the work that caused them: the thread that called startLogin
// (step 1, result 1), the login thread (step 2, control-lookup outcomes), a worker of the global
// queue (engine outcomes, network changes, reconnection), the logout thread (didLogout).
class LoginDelegate {
public:
    virtual ~LoginDelegate() = default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
    // Step 1 = preparing, 2 = connecting and logging in; finished NO when it begins, YES when
    // it ends.
    virtual void loginloginStepisFinish(Login& login, int step, bool finished) {}
    // The outcome of a login: 0 logged in, otherwise one of Login's result codes. `error` is a
    // KSServerMaintainInfo with result 5, null otherwise.
    virtual void loginresulterror(Login& login, int result, const std::shared_ptr<ns::Object>& error) {}
    // The outcome while a reconnection was under way: 0, 5 or 7.
    virtual void loginresultForReloginerror(Login& login, int result, const std::shared_ptr<ns::Object>& error) {}
    // The network status: 0 none, 1 mobile network, 2 WiFi.
    virtual void loginnetworkStatusChanged(Login& login, unsigned status) {}
    // The connection is lost: YES while reconnecting, NO once given up.
    virtual void loginnetworkNotReachable(Login& login, bool reconnecting) {}
    // The account has a live session elsewhere.
    virtual void loginsessionExist(Login& login, const std::shared_ptr<KSExistSessionInfo>& info) {}
    // The server stopped the service (stop flag 1 to 6).
    virtual void loginstopService(Login& login, int stopFlag) {}
    virtual void didLogout() {}
    // The facade's state number: 1 not logged in, 2 logging in, 3 logged in, 4 offline.
    virtual int queryServiceStatus() { return 1; }
#pragma GCC diagnostic pop
};
