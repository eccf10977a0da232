#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "LoginCheck/LoginCheckDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

class CEIMLoginInfo;
class CLoginCheckProcess;
class GroupService;
class KSNetworkConfig;
class MGT_CProcess;
class NetCommand;

// The process-wide bridge between the service modules and the three network clients under
// them: the XMPP engine, the control-server lookup and the older management client. It owns
// the three, holds the start-up network configuration, drives the connection's life (open,
// login, resume, logout, reset), runs the request commands and sends the client-version and
// device-push records. It is the single delegate of all three clients: every result they
// report becomes a notification on the default notification centre, named after the event by
// the tables of NetCenterNotifications.h, with a NetCenterData as its object.
//
// How events travel. An engine event is captured on the engine's thread and queued on the
// engine's road, a serial lane on the global queue; nothing else happens on the engine's thread.
// The road posts the events one at a time, in the order the engine reported them, each
// synchronously on a global-queue worker, so every observer of one event has run before the next
// is posted. While a login started here is under way, the events other than its outcome are held
// until the outcome has been handled (NetCenter.cpp, "The engine's road", says why and when).
// Control-lookup and management results are posted at once on the thread that reports them:
// each request reports on the thread that made it, so the order is the client's own.
//
// Locks. The command list has its own lock (held to append, empty and read it, never while a
// command runs); the configuration, the device token and the lookup and management clients
// are guarded by the state lock. No lock is held while a client is called or a notification
// is posted, so observers may call back into the net center.
//
// Ownership: made by sharedNetCenter() and kept until exit, through a shared_ptr because the
// engine holds its delegate weakly. The clients never outlive it.
class NetCenter : public ns::Object,
                  public EIMNetDelegate,
                  public LoginCheckDelegate,
                  public WebNetDelegate {
    struct Token {};

public:
    // The command list keeps the last this many commands (see excuteCmd).
    static constexpr std::size_t kCommandListLimit = 1000;

    // The main screen as the application reports it, for the client-version record: size in
    // points and scale. The emulated tablet in landscape until the application sets it.
    struct ScreenMetrics {
        double width = 1024;
        double height = 768;
        double scale = 1;
    };
    static void setScreenMetrics(ScreenMetrics metrics);
    static ScreenMetrics screenMetrics();

    explicit NetCenter(Token);
    ~NetCenter() override;
    NetCenter(const NetCenter&) = delete;
    NetCenter& operator=(const NetCenter&) = delete;
    const char* className() const override { return "NetCenter"; }

    // The shared instance, made on first use (thread-safe) and kept until exit; it is the
    // engine's and the lookup client's delegate from then on.
    static std::shared_ptr<NetCenter> sharedNetCenter();

    // ---- configuration and management client ----
    // Keeps the configuration, tells the engine the client kind, chooses the release or test
    // management site (KSNetworkConfig::mgtReleaseSite / mgtTestSite) and makes the management
    // client for it.
    void initConfig(const std::shared_ptr<KSNetworkConfig>& config);
    // Replaces the management client with a new one for `address`.
    void initMGTServer(const std::string& address);
    void setMGTServer(const std::string& address);
    void initCorpIDForMGTServer(const std::string& companyId);
    std::shared_ptr<KSNetworkConfig> config() const;
    CEIMProcess& eimProcess() { return eimProcess_; }
    std::shared_ptr<MGT_CProcess> mgtProcess() const;
    // The group service: made by initConfig when the configuration switches it on (with the
    // group manager as its delegate), else null, so that the group requests of the modules
    // reach nothing.
    std::shared_ptr<GroupService> groupService() const;
    void setGroupService(std::shared_ptr<GroupService> service);
    std::string defaultMGTAddress() const;
    void setDefaultMGTAddress(std::string address);

    // ---- control-server lookup (outcomes as "NCControlConnectNotification" and
    // "NCQueryServiceNotification", posted inside these calls) ----
    // Runs the lookup of `loginName` over the configured control servers, synchronously.
    void connectControlWithloginName(const std::string& loginName);
    // Runs the service-status query at the configured address, synchronously.
    void queryService();

    // ---- engine connection (results as engine events) ----
    // Opens the engine for `loginInfo` over `connectType` (2 TCP, 1 HTTPS) and makes this the
    // engine's delegate again. Returns the engine's result. Logs the login name, never the
    // password or its hash.
    int openEIMServernetType(const std::shared_ptr<CEIMLoginInfo>& loginInfo, int connectType);
    // Starts the login (graceful-login mode of the login record); the engine's result.
    int startLoginEIMServer(bool graceful);
    int resumeEIMServer(int connectType);
    // With `resume`, resumes the engine first; then starts a login. The login's result.
    int reconnectWithResumeconnectType(bool resume, int connectType);
    void close();
    void pause();
    void testLink();
    // Sends the logout push record (status 0, past the send queue) and sets the own presence
    // to 0, which ends the stream.
    void startLogoutEIMServer();
    // After a logout or before a new login: closes the engine and leaves it without a delegate
    // (events reach nobody until the next openEIMServernetType), replaces the lookup and
    // management clients, empties the command list and clears `connected`.
    void reset();
    // Sends the client-version record (answer: event 4). `netType` as the login module chose
    // it ("3G", "wifi"); the carrier's radio technology, when known, replaces it.
    int sendMobileVersionnetType(const std::string& version, const std::optional<std::string>& netType);
    // Asks for the push status (event 120) and the signatures (event 121) of the contacts of
    // the given ids, sent comma-joined.
    int getContactsPushStatus(const std::vector<std::string>& ids);
    int getContactsSignature(const std::vector<std::string>& ids);

    // ---- push status of the device ----
    void initDeviceToken(const std::string& token);
    void setDeviceToken(const std::string& token);
    std::string deviceToken() const;
    // YES: sends the remembered push status (unchecked). The data store sets it once its
    // download steps have finished.
    void setConnected(bool connected);
    bool connected() const { return connected_.load(); }
    // Sends the push status while connected (with `checkCurrent`, only when it differs from the
    // stored one, a stored -1 always differing); a device without a token sends the empty token
    // and status 0. Whether sent or not, the configuration then stores `status`.
    void sendDevicePushStatuscheckCurrent(int status, bool checkCurrent);

    // ---- commands ----
    // Gives the command the engine and management client, keeps it in the command list and
    // runs it on this thread; returns its result (0 or more: the engine accepted the request).
    // The list keeps the last kCommandListLimit commands, so that a long session does not keep
    // every message and company tree a command refers to alive.
    int excuteCmd(const std::shared_ptr<NetCommand>& command);
    void excuteCmds(const std::vector<std::shared_ptr<NetCommand>>& commands);
    // Calls `fn` with the command list while holding its lock (oldest first).
    void fetchCMDList(const std::function<void(const std::deque<std::shared_ptr<NetCommand>>&)>& fn) const;

    // ---- older management client requests ----
    // Asks for the newest application version on the global queue; returns 0 at once. The
    // answer is management type 17; `trigger` comes back as its request record.
    int queryApplicationVersionInfo(const std::string& trigger);
    int query_DynamicChannelVersion();
    int query_EachDynamicChannel_Version();
    // Runs the request on a thread of its own; returns 0 at once.
    int query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version);

    // ---- the notification centre (the default one) ----
    void addObserverselectornameobject(const void* observer, ns::NotificationHandler handler, std::string_view name,
                                       const std::shared_ptr<ns::Object>& object = nullptr);
    void removeObserver(const void* observer);
    void removeObservernameobject(const void* observer, std::string_view name,
                                  const std::shared_ptr<ns::Object>& object = nullptr);

    // ---- client callbacks ----
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object> inParam,
                                                               int status, int errorCode,
                                                               std::shared_ptr<ns::Object> outParam) override;
    void handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(
        int kind, const void* inParam, int status, int errorCode,
        std::shared_ptr<const LoginCheckResult> outParam) override;
    void handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>& in,
                                                              int status, int errorCode,
                                                              const std::shared_ptr<ns::Object>& out) override;

private:
    std::shared_ptr<CLoginCheckProcess> loginCheckProcess() const;
    std::shared_ptr<EIMNetDelegate> selfAsEngineDelegate();
    // On: makes the group service (unless there is one) and posts the group events; off: drops
    // the service and the group events.
    void applyGroupSwitch(bool on);
    void sendPushRecord(const std::string& token, int status, bool inQueue);

    CEIMProcess eimProcess_;
    ns::NotificationCenter& center_;

    mutable std::mutex stateMutex_;
    std::shared_ptr<GroupService> groupService_;  // guarded by stateMutex_
    std::shared_ptr<CLoginCheckProcess> loginCheckProcess_;
    std::shared_ptr<MGT_CProcess> mgtProcess_;
    std::shared_ptr<KSNetworkConfig> config_;
    std::string defaultMGTAddress_;
    std::string deviceToken_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> groupEvents_{false};  // the group events of NetCenterNotifications.h are posted

    mutable std::mutex cmdlistMutex_;
    std::deque<std::shared_ptr<NetCommand>> cmdlist_;
};
