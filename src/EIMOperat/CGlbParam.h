#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "EIMOperat/EIMEngineCodes.h"

class CEIMLogin;
class CEIMLoginInfo;
class CEventProcess;
class CHttpNet;
class CNetDataProcess;
class CPing;
class CQueue;
class CTcpNet;
class EIMNetDelegate;
namespace ns {
class Object;
}

// A value read and written whole under its own mutex (the engine's string and object fields
// are set from one thread and read from others).
template <class T>
class EIMGuarded {
public:
    EIMGuarded() = default;
    explicit EIMGuarded(T value) : value_(std::move(value)) {}
    T get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The engine's process-wide state and the owner of its working parts (login part, send queue,
// keep-alive, pending-request table, router, TCP transport).
//
// Accessors drop the leading underscore of the field names (`_EIMStatus` is `EIMStatus()` /
// `setEIMStatus()`), since such names are reserved in C++.
// Threads: any thread. Integers and flags are atomic; strings, the login record, the delegate
// and the parts are each read and written whole under their own mutex. The parts are shared
// pointers: a caller holds its copy while it uses the part, so a part closed meanwhile stays
// valid until the caller lets go.
class CGlbParam {
public:
    // The singleton, made on first use (thread-safe).
    static CGlbParam& instance();

    CGlbParam(const CGlbParam&) = delete;
    CGlbParam& operator=(const CGlbParam&) = delete;

    // ---- numbers and flags ----
    int EIMStatus() const { return eimStatus_.load(); }
    void setEIMStatus(int value) { eimStatus_.store(value); }
    // Moves the status from `from` to `to` only if nothing changed it meanwhile; whether it moved.
    bool advanceEIMStatus(int from, int to) { return eimStatus_.compare_exchange_strong(from, to); }
    int ConnectType() const { return connectType_.load(); }
    void setConnectType(int value) { connectType_.store(value); }
    int NetType() const { return netType_.load(); }
    void setNetType(int value) { netType_.store(value); }
    int UserStatus() const { return userStatus_.load(); }
    void setUserStatus(int value) { userStatus_.store(value); }
    bool HasSignIn() const { return hasSignIn_.load(); }
    void setHasSignIn(bool value) { hasSignIn_.store(value); }
    int HttpIdleTime() const { return httpIdleTime_.load(); }
    void setHttpIdleTime(int value) { httpIdleTime_.store(value); }
    int HttpWaitTime() const { return httpWaitTime_.load(); }
    void setHttpWaitTime(int value) { httpWaitTime_.store(value); }
    int OpenEIMStreamIqId() const { return openEIMStreamIqId_.load(); }
    void setOpenEIMStreamIqId(int value) { openEIMStreamIqId_.store(value); }
    bool FTOpen() const { return ftOpen_.load(); }
    void setFTOpen(bool value) { ftOpen_.store(value); }
    bool FT_Ranged() const { return ftRanged_.load(); }
    void setFT_Ranged(bool value) { ftRanged_.store(value); }
    int PUB_EVENT_MAXDELAY() const { return pubDelay_.load(); }
    void setPUB_EVENT_MAXDELAY(int value) { pubDelay_.store(value); }
    int DEPT_EVENT_MAXDELAY() const { return deptDelay_.load(); }
    void setDEPT_EVENT_MAXDELAY(int value) { deptDelay_.store(value); }
    int UDEF_EVENT_MAXDELAY() const { return udefDelay_.load(); }
    void setUDEF_EVENT_MAXDELAY(int value) { udefDelay_.store(value); }
    int VCARD_EVENT_MAXDELAY() const { return vcardDelay_.load(); }
    void setVCARD_EVENT_MAXDELAY(int value) { vcardDelay_.store(value); }
    bool rapidReconnect() const { return rapidReconnect_.load(); }
    void setRapidReconnect(bool value) { rapidReconnect_.store(value); }

    // Time of the last successful send on the dispatch clock (seconds); nullopt when none.
    std::optional<double> DataComunicationTime() const { return dataComunicationTime_.get(); }
    void setDataComunicationTime(std::optional<double> value) { dataComunicationTime_.set(value); }

    // ---- strings ----
    std::string WapProxyAddress() const { return wapProxyAddress_.get(); }
    void setWapProxyAddress(std::string value) { wapProxyAddress_.set(std::move(value)); }
    std::string Wap_X_Online_Host() const { return wapXOnlineHost_.get(); }
    void setWap_X_Online_Host(std::string value) { wapXOnlineHost_.set(std::move(value)); }
    std::string ServerName() const { return serverName_.get(); }
    void setServerName(std::string value) { serverName_.set(std::move(value)); }
    std::string CurCompanyID() const { return curCompanyID_.get(); }
    void setCurCompanyID(std::string value) { curCompanyID_.set(std::move(value)); }
    std::string SessionID() const { return sessionID_.get(); }
    void setSessionID(std::string value) { sessionID_.set(std::move(value)); }
    std::string EIMStreamID() const { return eimStreamID_.get(); }
    void setEIMStreamID(std::string value) { eimStreamID_.set(std::move(value)); }
    std::string NonSASLPreLoginName() const { return nonSASLPreLoginName_.get(); }
    void setNonSASLPreLoginName(std::string value) { nonSASLPreLoginName_.set(std::move(value)); }
    // Holds credential elements: never logged.
    std::string NonSASLPreText() const { return nonSASLPreText_.get(); }
    void setNonSASLPreText(std::string value) { nonSASLPreText_.set(std::move(value)); }
    std::string iqidStr() const { return iqidStr_.get(); }
    void setIqidStr(std::string value) { iqidStr_.set(std::move(value)); }
    std::string reconnectSessionID() const { return reconnectSessionID_.get(); }
    void setReconnectSessionID(std::string value) { reconnectSessionID_.set(std::move(value)); }

    // PEM file of further CAs that STARTTLS trusts besides the system store; empty for none.
    // Set from the configuration (tests: the test CA).
    std::string TrustedCAFile() const { return trustedCAFile_.get(); }
    void setTrustedCAFile(std::string value) { trustedCAFile_.set(std::move(value)); }

    // Seconds the HTTP transport lets one poll run (the server holds it until it has something
    // to deliver) and one send wait for its answer. Defaults 100 and 15; tests shorten them.
    double HttpPollTimeout() const { return httpPollTimeout_.load(); }
    void setHttpPollTimeout(double seconds) { httpPollTimeout_.store(seconds); }
    double HttpSendTimeout() const { return httpSendTimeout_.load(); }
    void setHttpSendTimeout(double seconds) { httpSendTimeout_.store(seconds); }
    static constexpr double kHttpPollTimeout = 100.0;
    static constexpr double kHttpSendTimeout = 15.0;
    // Seconds the TCP connect (and the TLS handshake) may take. Default 10; tests shorten it.
    double TcpConnectTimeout() const { return tcpConnectTimeout_.load(); }
    void setTcpConnectTimeout(double seconds) { tcpConnectTimeout_.store(seconds); }
    static constexpr double kTcpConnectTimeout = 10.0;
    // Stanzas the send queue may hold; a request beyond it is refused (kEIMQueueFull) instead of
    // queued. Default 5000 (over four minutes of writing at one stanza per tick).
    std::size_t SendQueueLimit() const { return sendQueueLimit_.load(); }
    void setSendQueueLimit(std::size_t value) { sendQueueLimit_.store(value); }
    static constexpr std::size_t kSendQueueLimit = 5000;

    // Whether the plain-HTTP transport (connect type 0) may be used. It sends the password hash
    // and the session id in clear, so it is off unless the configuration allows it explicitly.
    bool AllowsUnencryptedTransport() const { return allowsUnencryptedTransport_.load(); }
    void setAllowsUnencryptedTransport(bool value) { allowsUnencryptedTransport_.store(value); }

    // ---- the login record (the engine's own copy, replaced by Open) ----
    std::shared_ptr<CEIMLoginInfo> LoginInfo() const { return loginInfo_.get(); }
    void setLoginInfo(std::shared_ptr<CEIMLoginInfo> value) { loginInfo_.set(std::move(value)); }

    // ---- the delegate (held weakly) ----
    std::shared_ptr<EIMNetDelegate> EIMNetDataDelegate() const { return delegate_.get().lock(); }
    void setEIMNetDataDelegate(const std::shared_ptr<EIMNetDelegate>& value) { delegate_.set(value); }

    // Reports one event to the delegate, if one is set; while an EIMDeferredReports lives on
    // the calling thread, the report waits until the outermost one ends. Never called with an
    // engine lock held.
    void reportEvent(std::int16_t event, std::shared_ptr<ns::Object> inParam, int status,
                     int errorCode, std::shared_ptr<ns::Object> outParam) const;

    // ---- parts ----
    std::shared_ptr<CEIMLogin> EIMLogin() const { return eimLogin_.get(); }
    void setEIMLogin(std::shared_ptr<CEIMLogin> value) { eimLogin_.set(std::move(value)); }
    std::shared_ptr<CQueue> SendQueue() const { return sendQueue_.get(); }
    void setSendQueue(std::shared_ptr<CQueue> value) { sendQueue_.set(std::move(value)); }
    std::shared_ptr<CPing> Ping() const { return ping_.get(); }
    void setPing(std::shared_ptr<CPing> value) { ping_.set(std::move(value)); }
    std::shared_ptr<CEventProcess> EventProcess() const { return eventProcess_.get(); }
    void setEventProcess(std::shared_ptr<CEventProcess> value) { eventProcess_.set(std::move(value)); }
    std::shared_ptr<CNetDataProcess> NetProcess() const { return netProcess_.get(); }
    void setNetProcess(std::shared_ptr<CNetDataProcess> value) { netProcess_.set(std::move(value)); }
    std::shared_ptr<CTcpNet> TcpNet() const { return tcpNet_.get(); }
    void setTcpNet(std::shared_ptr<CTcpNet> value) { tcpNet_.set(std::move(value)); }
    // The HTTP long-poll transport (connect types 0 and 1).
    std::shared_ptr<CHttpNet> HttpNet() const { return httpNet_.get(); }
    void setHttpNet(std::shared_ptr<CHttpNet> value) { httpNet_.set(std::move(value)); }

    // Stops and drops the HTTP transport, then closes and drops the login part, the send queue,
    // the pending table and the TCP transport (in that order, joining their threads), resets
    // the keep-alive, and returns to state 0.
    // Any thread, a delegate callback on any engine thread included: the delegate is never
    // called under an engine lock, and a thread that Close would join is detached instead when
    // Close runs on it.
    void Close();

    // Pauses the engine (state 2): the parts drop what they hold, pending requests are failed
    // with error 1 (chat and room messages still queued with error 10). Nothing in state 0.
    // Any thread; swallows exceptions.
    void PauseEIM();

    // The connection was lost: PauseEIM, then event 142 (status 1, `errorCode`: 1, or
    // kEventErrorConnectFailed when the connection could not be made at all) to the delegate.
    // Nothing in states 0 and 2 (closed, or already paused: the loss has been handled), so one
    // loss gives one report even when several parts notice it. Any thread.
    void disconnect(int errorCode = kEventErrorPaused);

    // Gives every field its initial value (tests; the parts must be closed first).
    void resetForTesting();

private:
    CGlbParam();

    std::atomic<int> eimStatus_{kEIMStatusClosed};
    std::atomic<int> connectType_{kConnectTypeTcp};
    std::atomic<int> netType_{1};
    std::atomic<int> userStatus_{0};
    std::atomic<bool> hasSignIn_{false};
    std::atomic<int> httpIdleTime_{0};
    std::atomic<int> httpWaitTime_{0};
    std::atomic<int> openEIMStreamIqId_{0};
    std::atomic<bool> ftOpen_{true};
    std::atomic<bool> ftRanged_{false};
    std::atomic<int> pubDelay_{kMaxDelayPublic};
    std::atomic<int> deptDelay_{kMaxDelayDirectory};
    std::atomic<int> udefDelay_{kMaxDelayUdef};
    std::atomic<int> vcardDelay_{kMaxDelayVCard};
    std::atomic<bool> rapidReconnect_{false};
    EIMGuarded<std::optional<double>> dataComunicationTime_;

    EIMGuarded<std::string> wapProxyAddress_;
    EIMGuarded<std::string> wapXOnlineHost_;
    EIMGuarded<std::string> serverName_{std::string("es")};
    EIMGuarded<std::string> curCompanyID_;
    EIMGuarded<std::string> sessionID_;
    EIMGuarded<std::string> eimStreamID_;
    EIMGuarded<std::string> nonSASLPreLoginName_;
    EIMGuarded<std::string> nonSASLPreText_;
    EIMGuarded<std::string> iqidStr_;
    EIMGuarded<std::string> reconnectSessionID_;
    EIMGuarded<std::string> trustedCAFile_;

    EIMGuarded<std::shared_ptr<CEIMLoginInfo>> loginInfo_;
    EIMGuarded<std::weak_ptr<EIMNetDelegate>> delegate_;

    EIMGuarded<std::shared_ptr<CEIMLogin>> eimLogin_;
    EIMGuarded<std::shared_ptr<CQueue>> sendQueue_;
    EIMGuarded<std::shared_ptr<CPing>> ping_;
    EIMGuarded<std::shared_ptr<CEventProcess>> eventProcess_;
    EIMGuarded<std::shared_ptr<CNetDataProcess>> netProcess_;
    EIMGuarded<std::shared_ptr<CTcpNet>> tcpNet_;
    EIMGuarded<std::shared_ptr<CHttpNet>> httpNet_;
    std::atomic<double> httpPollTimeout_{kHttpPollTimeout};
    std::atomic<double> httpSendTimeout_{kHttpSendTimeout};
    std::atomic<double> tcpConnectTimeout_{kTcpConnectTimeout};
    std::atomic<std::size_t> sendQueueLimit_{kSendQueueLimit};
    std::atomic<bool> allowsUnencryptedTransport_{false};
    std::mutex disconnectMutex_;  // one disconnect at a time (never held while reporting)
};

// While one lives on a thread, the events reported there wait and reach the delegate in order
// when the outermost one ends. The parsers make one before taking their parse lock, so the
// delegate is called after they released it and may close the engine from its callback.
class EIMDeferredReports {
public:
    EIMDeferredReports();
    ~EIMDeferredReports();
    EIMDeferredReports(const EIMDeferredReports&) = delete;
    EIMDeferredReports& operator=(const EIMDeferredReports&) = delete;
};
