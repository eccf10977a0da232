#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "KovaltService/KovaltServiceDelegate.h"
#include "KovaltService/serviceimpl/KSState/KSStatus.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/DatabaseDelegate.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/Login/LoginDelegate.h"

class CEIMBrtMsg;
class CEIMDept;
class CEIMKVGroupNotificationMsg;
class CEIMMUCRoom;
class CEIMMsgBase;
class CEIMTitle;
class IM;
class KSWapChannelMessageBox;
class Message;
class KovaltServiceFileTransferDelegate;
namespace ns {
class Value;
}

// The single entry point of the messaging service. The application calls only this object for
// the IM side and hears every outcome through its two upward interfaces.
//
// It keeps the four state objects and the current one, passing every state-dependent
// operation to the current state (which carries it out through a module or refuses it); it
// calls the modules directly for the rest; and it is the delegate of the data store, the login
// module, the transfer centre and the database front, passing their callbacks up. On the way it
// switches states on login results, numbers the login progress, reports the first service error
// of a session and stores the end of file transfers.
//
// Threads. Operations run on the caller's thread; callbacks arrive on the thread of the module
// that sends them (mostly global-queue workers, the login threads, transfer threads) and reach
// the delegates on that same thread. The two delayed reports (a service error 3 s after the
// first one, the end of the data phase at most 5 s after it began) run on the main queue. The
// facade takes no lock: the current state, the progress number, the service-error mark and the
// two delegate references are atomics, because the login threads, the global queue and the main
// queue all change them. A login's outcome may arrive before the operation that started it has
// returned; the switch to "logging in" that follows a started login is therefore made only when
// no outcome has switched the state meanwhile.
//
// Ownership. sharedKovaltService() makes the one facade on first use and keeps it until exit;
// tests make their own (always through a shared_ptr: the delayed reports hold it weakly and
// are dropped once it is gone) with the modules they choose, and destroying it unhooks it from
// the modules. The delegates are not owned: each must outlive the facade or be cleared first.
// The data store's relayed callbacks, each forwarding to the application's callback of its pair.
#define KS_FACADE_RELAY(R, S, V, P, A) KS_DEFINE_RELAY(delegate_.load(), R, S, V, P, A)
#define KS_FACADE_BARE_RELAY(R, S, V, P, A) KS_DEFINE_BARE_RELAY(delegate_.load(), R, S, V, P, A)

class KovaltService : public ns::Object,
                      public CoreDataDelegate,
                      public LoginDelegate,
                      public FileTransferCenterDelegate,
                      public DatabaseDelegate {
public:
    using Range = CMobileDB::Range;
    // The modules this facade drives: the shared ones unless a test chooses others.
    struct Modules : KSServiceModules {
        std::shared_ptr<IM> im;
        std::shared_ptr<Message> message;
    };
    // Delays of the two reports made later on the main queue.
    static constexpr double kServiceErrorDelay = 3.0;
    static constexpr double kDataPhaseLimit = 5.0;

    // Creates the four states (current: not logged in), becomes the delegate of the data store,
    // the login module, the transfer centre (one task at a time) and the database front, and has
    // the IM and message modules observe the net center.
    explicit KovaltService(Modules modules);
    ~KovaltService() override;
    KovaltService(const KovaltService&) = delete;
    KovaltService& operator=(const KovaltService&) = delete;
    const char* className() const override { return "KovaltService"; }

    // The shared facade over the shared modules, made on first use (thread-safe) and kept.
    static KovaltService& sharedKovaltService();

    // ---- life and identity ----
    KovaltServiceDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(KovaltServiceDelegate* delegate) { delegate_.store(delegate); }
    KovaltServiceFileTransferDelegate* ftDelegate() const { return ftDelegate_.load(); }
    void setFtDelegate(KovaltServiceFileTransferDelegate* delegate) { ftDelegate_.store(delegate); }
    // 1 not logged in, 2 logging in, 3 logged in, 4 offline.
    int serviceStatus() const;
    // Also answers the login module's question.
    int queryServiceStatus() override { return serviceStatus(); }
    // Makes `state` (one of this facade's four) current and tells the login module its number.
    void switchToState(KSStatus& state);
    bool isNetworkReachable() const;
    unsigned networkStatus() const;
    // The second login indicator's progress: 0 idle or authenticating, 1 data phase running,
    // 2 data phase reported finished.
    int notifyStep() const { return notifyStep_.load(); }
    KSStatus& notLoginStatus() { return notLogin_; }
    KSStatus& loginingStatus() { return logining_; }
    KSStatus& loginCompleteStatus() { return loginComplete_; }
    KSStatus& offlineStatus() { return offline_; }

    // ---- start-up, login and logout ----
    // The start-up initialisation (acts only while not logged in).
    void initializeService(const std::shared_ptr<KSNetworkConfig>& config);
    // Starts a login. NO when none could start (not in state 1, or no network), with the error
    // "KSConnectESErrorDomain" / 1 stored in `error` when given; YES once the login runs (state
    // 2; the outcome arrives as callbacks).
    bool connectToServererror(const std::shared_ptr<CEIMLoginInfo>& info, KSError* error);
    // Ends the session at once: the server is told, contacts go offline, the engine closes,
    // state 1, then the delegate's didLogout.
    void disconnectToServer();
    void releaseUserData();
    // Loads an account's stored data without a login.
    void loadUserDataWithJID(const std::string& jid);
    void switchAccount(const std::shared_ptr<CEIMLoginInfo>& info);
    void resetUserServiceDate();
    // State 1, a login tried, then state 2 whatever its result.
    void startLoginAsync(const std::shared_ptr<CEIMLoginInfo>& info);
    void startLogoutAsync();
    void testLink();
    void checkAppVersion();
    void setDeviceToken(const std::string& token);
    void appEnterBackground();
    // `info`: a dictionary that may hold "NSKeyValueAppEnterForegroundPushStatus" (the push
    // status to send when it differs from the stored one); anything else does nothing.
    void appEnterForeground(const ns::Value& info);

    // ---- login history ----
    // Filter 0: the history in its order; 1: the first record of each account, in that order;
    // any other filter: nil.
    std::optional<std::vector<std::shared_ptr<CEIMLoginInfo>>> accountRecords(int filter);
    void deleteLoginHistroydeleteAllRecords(const std::shared_ptr<CEIMLoginInfo>& info, bool all);
    // Stores a new history row with the record's login name, password hash, account and JID.
    void saveAccountInfoFromRegisterWapView(const std::shared_ptr<CEIMLoginInfo>& info);
    void saveRegisterInfoFromWap(const std::shared_ptr<ns::Object>& info);

    // ---- directory ----
    std::shared_ptr<CEIMLocContact> curContact();
    std::shared_ptr<CEIMLocCompany> curCompany();
    std::shared_ptr<KSUdefGroup> udefGroupList();
    std::shared_ptr<KSUnCorp> unCorpList();
    // A known contact (never created), or nil.
    std::shared_ptr<CEIMContact> contact(const std::string& jid);
    // By id in the own company, then the partner companies (then, for people, the strangers).
    std::shared_ptr<CEIMContact> contactWithUID(const std::string& uid);
    std::shared_ptr<CEIMDept> deptWithDeptID(const std::string& deptId);
    std::shared_ptr<CEIMTitle> titleWithUID(const std::string& titleId);
    // In states 1 and 4 answered at once with code 1 and the data held; else reloaded.
    void reloadOrgData();
    void reloadUdefGroupData();
    void reloadUnCorpData();
    // A known contact's new photo file (or none): its PhotoName and its stored card take the
    // file's name; an unknown JID changes nothing.
    void saveAvataravatarPath(const std::string& jid, const std::optional<std::string>& path);

    // ---- messages and lists ----
    std::shared_ptr<CEIMList> recentMsgList();
    std::shared_ptr<CEIMList> runningMUCRoomList();
    std::shared_ptr<CEIMList> brtMsgList();
    int recentMsgSumUnreadCount();
    std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithJID(const std::string& peerJid);
    std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithRoomID(const std::string& roomId);
    void loadNextPageRecentMessages();
    void loadNextPageSucMessagesoffset(const std::string& peerJid, int offset);
    void loadNextPageMucMessagesoffset(const std::string& roomId, int offset);
    void loadNextPageSysMessage(int offset);
    void deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg);
    void deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg);
    void deleteChatHistroyWithContact(const std::shared_ptr<CEIMContact>& contact);
    void clearMessage(int kind);
    void clearDownloadFiles();
    float downloadFilesSize();
    std::vector<std::shared_ptr<CEIMBrtMsg>> loadBroadcastMessages(Range range);
    // The list pages below come in two forms: the try form answers nullopt when the store could
    // not be read (a closed, locked or failing file), which a caller paging a list must not take
    // for an empty page (the end of the list); the plain form answers an empty page then.
    //
    // Earlier rooms in the range, the latest message first.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> tryLoadMUCRoomRecentMsg(Range range);
    std::vector<std::shared_ptr<CEIMMUCRoom>> loadMUCRoomRecentMsg(Range range);
    // The latest single-chat message of each peer in the range, newest first, completed for
    // display without starting a transfer.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<CEIMSUCMsg>>> tryLoadSUCMsgList(Range range);
    std::vector<std::shared_ptr<CEIMSUCMsg>> loadSUCMsgList(Range range);
    // Broadcasts and system messages in the range, newest first; each broadcast with its
    // recipients and the senders of it and its replies resolved.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<CEIMMsgBase>>> tryLoadHistroyAppMessage(Range range);
    std::vector<std::shared_ptr<CEIMMsgBase>> loadHistroyAppMessage(Range range);
    unsigned fetchHistroyAppMessageUnreadCount();
    unsigned fetchSUCMessageUnreadCount();
    unsigned fetchMUCMessageUnreadCount();
    std::shared_ptr<CEIMBrtMsg> loadBrtMessageWithMid(const std::string& mid);
    // Runs `block` synchronously with the group notices in the range.
    void loadGroupNotificationMessagesmsgList(
        Range range, const std::function<void(const std::vector<std::shared_ptr<CEIMKVGroupNotificationMsg>>&)>& block);
    // Tells the delegate the broadcast was not sent.
    void extmsgSendError(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    // The web-app channels' unread box.
    std::shared_ptr<KSWapChannelMessageBox> msgBox();

    // ---- rooms ----
    // 1 at once unless logged in; else asks the server for the room list: 0 when the engine took
    // the request, 1 when not.
    int fetchMUCRoomListFromServer();
    bool isRoomListUpdateToLatest();

    // ---- user-defined contact groups: 0 when logged in, else the state number ----
    int createUdefGroup(const std::shared_ptr<CEIMGroup>& group);
    int editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName);
    int deleteUdefGroup(const std::string& groupId);
    int moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank);
    int addUdefGroupUsersuserList(const std::string& groupId, const std::vector<std::shared_ptr<CEIMContact>>& userList);
    int deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList);
    int moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                           const std::string& fromGroupId, const std::string& toGroupId,
                                                           int fromRank, int toRank);

    // ---- settings by key (0 language ... 7 group creation allowed) ----
    std::uint8_t serviceConfig(int key);
    void setServiceConfigvalue(int key, std::uint8_t value);

    // ---- as the data store's delegate ----
    KS_RELAYED_CALLBACKS(KS_FACADE_RELAY)
    KS_RELAYED_BARE_CALLBACKS(KS_FACADE_BARE_RELAY)
    void coreDatastepisFinish(CoreData& coreData, int step, bool finished) override;
    void coreDatafinishSetCurContactStatus(CoreData& coreData, const std::shared_ptr<CEIMLocCompany>& company) override;
    void coreDataError(const KSError& error) override;
    void coreDatafinishInitializeServiceForLogin(CoreData& coreData, const KSLoginInfoList& loginHistory) override;
    void coreDatafinishInitializeServiceForAutoLoginloginInfo(CoreData& coreData,
                                                               const std::shared_ptr<CEIMList>& recentList,
                                                               const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void coreDatafinishLoadUserDataForSwitchAccount(CoreData& coreData,
                                                    const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void coreDatacodeappVerInfo(CoreData& coreData, int code, const std::shared_ptr<KSAppVersionInfo>& info) override;
    void coreDatadidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(
        CoreData& coreData, const std::optional<std::string>& roomId, const std::vector<std::string>& memberNames) override;
    void didUpdateStrangerList() override {}

    // ---- as the login module's delegate ----
    void loginloginStepisFinish(Login& login, int step, bool finished) override;
    void loginresulterror(Login& login, int result, const std::shared_ptr<ns::Object>& error) override;
    void loginresultForReloginerror(Login& login, int result, const std::shared_ptr<ns::Object>& error) override;
    void loginnetworkStatusChanged(Login& login, unsigned status) override;
    void loginnetworkNotReachable(Login& login, bool reconnecting) override;
    void loginsessionExist(Login& login, const std::shared_ptr<KSExistSessionInfo>& info) override;
    void loginstopService(Login& login, int reason) override;
    void didLogout() override;

    // ---- as the transfer centre's delegate ----
    void ftcenterprogressForFTTask(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task) override;
    void ftcenterresultForFTTaskresultCode(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task,
                                           int code) override;

    // ---- as the database front's delegate ----
    void DatabaseServiceError(const DBError& error) override;

private:
    KSStatus& state() const { return *current_.load(); }
    // Switches from `expected` to `next` only when no one switched away from `expected` since.
    void switchFromStateToState(KSStatus& expected, KSStatus& next);
    // The session's service-error mark and progress start afresh.
    void resetSessionMarks();
    // Reports a service error 3 s later on the main queue, once per session.
    void scheduleServiceError(const KSError& error);
    void handleDataPhase(bool finished);
    // Runs the state's `reload`, or in states 1 and 4 gives the delegate the data held.
    void reloadOranswer(void (KSStatus::*reload)(), const std::function<void(KovaltServiceDelegate&)>& answer);

    Modules modules_;  // before the states, which keep a reference to it
    OfflineStatus offline_;
    NotLoginStatus notLogin_;
    LoginingStatus logining_;
    LoginCompleteStatus loginComplete_;
    std::atomic<KSStatus*> current_;
    std::atomic<KovaltServiceDelegate*> delegate_{nullptr};
    std::atomic<KovaltServiceFileTransferDelegate*> ftDelegate_{nullptr};
    std::atomic<int> notifyStep_{0};
    std::atomic<bool> globalflag_{false};
    // Set when a logout begins, cleared when the next login begins: the steps of a download
    // stopped by the logout end after it, and their reports mean nothing to the screens.
    std::atomic<bool> stepsSilenced_{false};
    // Counts data phases, so that a delayed finish acts only on the phase that scheduled it.
    std::atomic<std::uint64_t> dataPhase_{0};
};
