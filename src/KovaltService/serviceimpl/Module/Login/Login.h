#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Object.h"

class CEIMList;
class CEIMLoginInfo;
struct ControlResultInfo;
class DataLoader;
class LoginDelegate;
class NetCenter;
class NetCenterData;
namespace net {
class Reachability;
}
namespace ns {
struct Notification;
}

// Turns a login record into a running IM session and keeps it running: the device's login
// history (newest first), the choice between asking a control server for the account's IM
// servers and using the known ones, the engine's login over TCP with the move to the HTTPS
// long poll, every outcome of it, reconnection when the network returns or the connection
// drops, logout and account switching. It drives the net center and hears the outcomes as
// net-center notifications; it reports only to its delegate, the service facade.
//
// Threads. startLogin runs on the caller's thread; each login and each logout runs on a thread
// of its own; engine outcomes arrive on workers of the global queue, control-lookup outcomes on
// the thread that runs the lookup (the login thread, or the worker that asked again). The
// threads this object starts are tracked: reset() and the destructor join them (a tracked
// thread that resets leaves the joining to the next untracked caller). The numbers are
// atomic; the record under way is swapped under a lock; the history list is walked and
// changed under its object lock.
//
// Ownership: made by sharedLogin() and kept until exit (tests make their own, held by a
// shared_ptr). It owns the record, the history, its loader and the reachability monitor; the
// delegate is not owned and must outlive it or be cleared first.
class Login : public ns::Object {
public:
    // Outcome codes handed to the delegate's result callbacks.
    enum Result : int {
        kLoggedIn = 0,
        kNoNetwork = 1,
        kMaintenance = 5,        // the error argument is a KSServerMaintainInfo
        kControlFailed = 7,      // the lookup failed (also for a control answer code outside 0...6)
        kControlCodeBase = 6,    // control codes 3 to 6 give 9 to 12 (code + 6)
        kRefused = 13,           // service error, unusable redirect, other TCP refusal, reconnection not started
        kNotAuthorized = 14,
        kBusy = 15,
        kUnavailable = 16,
        kHttpsRefused = 17,
        kTimedOutAgain = 18,
        kSessionExists = 20,
    };
    // connectType values.
    static constexpr int kConnectHttps = 1;
    static constexpr int kConnectTcp = 2;
    // networkStatus before the first network change was seen.
    static constexpr unsigned kNetworkStatusUnknown = ~0u;
    // The bound of the reconnection counter.
    static constexpr int kReloginLimit = 10'000'000;

    Login();
    ~Login() override;
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;
    const char* className() const override { return "Login"; }

    static std::shared_ptr<Login> sharedLogin();

    // ---- fields ----
    std::shared_ptr<CEIMLoginInfo> loginInfo() const;
    std::shared_ptr<CEIMLoginInfo> curLoginInfo() const { return loginInfo(); }
    int connectType() const { return connectType_.load(); }
    LoginDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(LoginDelegate* delegate) { delegate_.store(delegate); }
    int relogin() const { return relogin_.load(); }
    void setRelogin(int relogin) { relogin_.store(relogin); }
    int connectControlTimes() const { return connectControlTimes_.load(); }
    int serviceStatus() const { return serviceStatus_.load(); }
    void setServiceStatus(int status) { serviceStatus_.store(status); }
    bool disconnetTimerEnabled() const { return disconnetTimerEnabled_.load(); }
    // The last network status seen (0, 1, 2, or kNetworkStatusUnknown).
    unsigned knownNetworkStatus() const { return networkStatus_.load(); }
    bool autoReconnectEnabled() const { return autoReconnectEnabled_.load(); }
    void setAutoReconnectEnabled(bool enabled) { autoReconnectEnabled_.store(enabled); }
    bool enterBackgroundFlag() const { return enterBackgroundFlag_.load(); }
    void setEnterBackgroundFlag(bool flag) { enterBackgroundFlag_.store(flag); }
    // The history list (records keyed by LoginName, newest first); walk it under its object lock.
    std::shared_ptr<CEIMList> loginList() const;
    std::shared_ptr<net::Reachability> reachability() const;

    // ---- history ----
    void loadLoginInfo();
    std::shared_ptr<CEIMLoginInfo> loadAutoLoginInfo() const;
    void appendLoginInfo(const std::shared_ptr<CEIMLoginInfo>& info);
    void removeloginInfoWithLoginName(const std::shared_ptr<CEIMLoginInfo>& info);
    void removeloginInfoWithAccount(const std::shared_ptr<CEIMLoginInfo>& info);
    void updateNamenamephoto(const std::string& jid, const std::optional<std::string>& name,
                             const std::string& photo);
    void updateAutoLoginEIMServerFlagForLoginInfo(const std::shared_ptr<CEIMLoginInfo>& info);
    void updateSecurityCodeforLoginInfo(const std::string& code, const std::shared_ptr<CEIMLoginInfo>& info);

    // ---- login ----
    // nil, "default" or "tcp" (any case): TCP; "http" or "https": HTTPS; others change nothing.
    void setConnectType(const std::optional<std::string>& protocol);
    // 0: the login thread was started; 1: no network (already reported as result 1).
    int startLogin(const std::shared_ptr<CEIMLoginInfo>& info);
    void startLoginThread(const std::shared_ptr<CEIMLoginInfo>& info);
    void connectToControl();
    void connectToEIMServer();
    void changeConnectTypeToHTTPS();
    void printConnectServerLogipAddrport(const std::string& kind, const std::string& host, int port);

    // ---- outcome handlers (net-center notifications) ----
    void processControlConnectResult(const NetCenterData& data);
    void processQueryServiceData(const NetCenterData& data);
    void processTcpLoginResult(const NetCenterData& data);
    void processHttpLoginResult(const NetCenterData& data);
    void processSessionExist(const NetCenterData& data);
    void processStopService(const NetCenterData& data);
    void processDisConnectedEIMServer(const NetCenterData& data);

    // ---- network watch and reconnection ----
    // The internet connection is there: reachable and no connection required.
    bool isNetworkReachable() const;
    // The current status: 0 none, 1 mobile network, 2 WiFi.
    int networkStatus() const;
    void networkChanged(const ns::Notification& notification);
    void startDisconnetTimer();
    void cancelDisconnetTimer();
    void trueDisconnetNotification();
    void startReconnectResumeasyn(bool resume, bool async);
    void reconnect(bool resume);

    // ---- logout ----
    void startLogout(bool tellServer);
    void startLogoutThread();
    void switchAccount(const std::shared_ptr<CEIMLoginInfo>& info);
    void reset();
    void updateLoginFailureStatus();

    // Waits for every thread this object started to end (for shutdown and tests). Not from one
    // of those threads.
    void joinThreads();

private:
    struct Tracked {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void setLoginInfo(std::shared_ptr<CEIMLoginInfo> info);
    void startThread(std::function<void(Login&)> body);
    bool onTrackedThread() const;
    void processLoginResult(const NetCenterData& data, bool https);
    void handleLoginSuccess(const NetCenterData& data, bool https);
    void handleLoginRefusal(const NetCenterData& data, bool https);
    void handleLoginTimeout(const NetCenterData& data, bool https);
    void handleNetworkChange(int status);
    // A running session's reconnection could not connect to the known addresses: asks the
    // control servers where the IM servers are now and reconnects there at once, or, when
    // the lookup gives nothing usable, tries the known ones again after the usual pause.
    void findServerForReconnection();
    // Takes the control servers' answer asked for by findServerForReconnection.
    void takeReconnectionLookup(const NetCenterData& data);
    // A stream open over TCP timed out at the known address (a login's or a reconnection's):
    // asks the control servers where the IM servers are now and connects there over TCP when
    // they name another address; when they name the same one or give nothing, moves to HTTPS
    // as a time-out did before.
    void findServerAfterSilence();
    // Marks which lookup is under way, asks the control servers, and runs `whenNothingCame`
    // when no answer was taken during the call.
    void askControlServers(int lookup, const std::function<void()>& whenNothingCame);
    // Takes the control servers' answer asked for by findServerAfterSilence.
    void takeLookupAfterSilence(const NetCenterData& data);
    // The record `info` (the one under way) takes the IM servers `control` answered, and the
    // engine connects there.
    void connectWhereAnswered(CEIMLoginInfo& info, const ControlResultInfo& control);
    // The next reconnection attempt, after as long as a stream open may take.
    void reconnectLater();
    // Ends step 2 and reports `result` through login:result:error:.
    void finishLogin(int result);
    // Reports through login:resultForRelogin:error: while a reconnection is under way (and ends
    // it), else through login:result:error:.
    void reportResult(int result, const std::shared_ptr<ns::Object>& error);
    void armReachability();
    // Tells the reachability rules which control and IM servers the login talks to.
    void noteServiceAddresses(const CEIMLoginInfo& info) const;
    int facadeState() const;

    std::shared_ptr<NetCenter> center_;
    mutable std::mutex stateMutex_;  // loginInfo_, loginList_, reachability_
    std::shared_ptr<CEIMLoginInfo> loginInfo_;
    std::shared_ptr<CEIMList> loginList_;
    std::shared_ptr<net::Reachability> reachability_;
    std::unique_ptr<DataLoader> dataLoader_;

    std::atomic<int> connectType_{kConnectTcp};
    std::atomic<LoginDelegate*> delegate_{nullptr};
    std::atomic<int> relogin_{0};
    std::atomic<int> connectControlTimes_{0};
    std::atomic<int> serviceStatus_{1};
    std::atomic<bool> disconnetTimerEnabled_{false};
    std::atomic<unsigned> networkStatus_{kNetworkStatusUnknown};
    std::atomic<bool> autoReconnectEnabled_{true};
    std::atomic<bool> enterBackgroundFlag_{false};
    // The engine is logged in: set by a successful login, cleared when the connection is lost,
    // paused or reset and when a login starts. A drop without it ended a login attempt.
    std::atomic<bool> sessionUp_{false};
    // A login attempt is under way and has not reported its outcome yet.
    std::atomic<bool> attemptOpen_{false};
    // The control servers have been asked since the login attempt started or the session was
    // last logged in: a failed connection asks them again only when they have not.
    std::atomic<bool> lookupSpent_{false};
    // Who asked for the control lookup under way, and so who takes its answer.
    enum PendingLookup : int {
        kLookupOrdinary = 0,         // a login's own lookup: processControlConnectResult
        kLookupForReconnection = 1,  // takeReconnectionLookup
        kLookupAfterSilence = 2,     // takeLookupAfterSilence
    };
    std::atomic<int> pendingLookup_{kLookupOrdinary};

    mutable std::mutex threadsMutex_;
    std::vector<Tracked> threads_;
};
