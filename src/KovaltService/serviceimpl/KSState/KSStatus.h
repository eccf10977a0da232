#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class CEIMContact;
class CEIMGroup;
class CEIMList;
class CEIMLocCompany;
class CEIMLocContact;
class CEIMLoginInfo;
class CEIMMUCMsg;
class CEIMRecentMsg;
class CEIMSUCMsg;
class KSNetworkConfig;
class KSUdefGroup;
class KSWapChannelMessageBox;
class KSUnCorp;
class Login;
class NetCenter;

// The modules a service state acts through that are not reached as shared seams: the login
// module and the net center. The facade owns this record and its states, and passes the same
// record to each state; it outlives them.
struct KSServiceModules {
    std::shared_ptr<Login> login;
    std::shared_ptr<NetCenter> netCenter;
};

// One state of the messaging service: 1 not logged in, 2 logging in, 3 logged in, 4 offline.
// The facade keeps one object of each kind and passes every state-dependent operation to the
// current one. This base holds what all states do alike; each subclass overrides only the
// operations that differ. A refused operation does nothing but return its refusal value (the
// state number, or 1 for startLogin).
//
// A state holds nothing but its number (written once, at creation) and the modules record;
// everything it acts on lives in the modules, which do their own locking. Operations run on
// the caller's thread.
class KSStatus : public ns::Object {
public:
    explicit KSStatus(const KSServiceModules& modules, int status = 0) : modules_(modules), status_(status) {}
    const char* className() const override { return "KSStatus"; }

    int status() const { return status_.load(); }
    void setStatus(int status) { status_.store(status); }

    // ---- start-up, login and logout ----
    // The start-up initialisation; refused (the state number) but in state 1.
    virtual int initSystemData(const std::shared_ptr<KSNetworkConfig>& config);
    virtual void resetUserServiceDate();
    // Starts a login: 0 when the login thread was started; refused (1) but in state 1.
    virtual int startLogin(const std::shared_ptr<CEIMLoginInfo>& info);
    // Ends the session locally (the server is told only in state 3).
    virtual void startLogout();
    virtual void switchAccount(const std::shared_ptr<CEIMLoginInfo>& info);
    virtual void testLink();
    virtual void setOfflineStatus();
    virtual int connectToEIMServer();
    // Starts the account's download steps (state 3 only).
    virtual void loadUserDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& info);
    virtual std::uint8_t serviceConfig(int key);
    virtual void setServiceConfigvalue(int key, std::uint8_t value);
    virtual void checkAppVersion();
    virtual void startLogoutAsync();
    // Removes the account's history records and home folder (all) or the one record (not all).
    virtual void deleteLoginHistroydeleteAllRecords(const std::shared_ptr<CEIMLoginInfo>& info, bool all);

    // ---- directory ----
    virtual std::shared_ptr<CEIMContact> contact(const std::string& jid);
    virtual std::shared_ptr<CEIMContact> contactWithUID(const std::string& uid);
    virtual std::shared_ptr<CEIMLocCompany> company();
    virtual std::shared_ptr<KSUdefGroup> udefGroupList();
    virtual std::shared_ptr<KSUnCorp> unCorpList();
    virtual std::shared_ptr<CEIMLocContact> curContact();
    virtual std::shared_ptr<CEIMList> loginHistroyList();
    // The web-app channel module's unread box.
    virtual std::shared_ptr<KSWapChannelMessageBox> msgBox();
    virtual void reloadOrg();
    virtual void reloadUdefGroup();
    virtual void reloadUnCorp();

    // ---- messages and lists ----
    virtual std::shared_ptr<CEIMList> recentMsgList();
    virtual std::shared_ptr<CEIMList> mucMsgList();
    virtual std::shared_ptr<CEIMList> brtMsgList();
    virtual void loadNextPageRecentMessages();
    virtual void loadNextPageSucMessagesoffset(const std::string& peerJid, int offset);
    virtual void loadNextPageMucMessagesoffset(const std::string& roomId, int offset);
    virtual void loadNextPageSysMessage(int offset);
    virtual void deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg);
    virtual void deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg);
    virtual std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithJID(const std::string& peerJid);
    virtual std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithRoomID(const std::string& roomId);
    virtual int recentMsgSumUnreadCount();
    virtual void clearMessage(int kind);
    virtual void clearDownloadFiles();
    // Bytes in the own received-files folder (created when missing); 0 without a logged-in
    // account.
    virtual float downloadFilesSize();

    // ---- user-defined contact groups: refused (the state number) but in state 3 ----
    virtual int createUdefGroup(const std::shared_ptr<CEIMGroup>& group);
    virtual int editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName);
    virtual int deleteUdefGroup(const std::string& groupId);
    virtual int moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank);
    virtual int addUdefGroupUsersuserList(const std::string& groupId,
                                          const std::vector<std::shared_ptr<CEIMContact>>& userList);
    virtual int deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList);
    virtual int moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                                   const std::string& fromGroupId,
                                                                   const std::string& toGroupId, int fromRank,
                                                                   int toRank);

protected:
    Login& login() const { return *modules_.login; }
    NetCenter& netCenter() const { return *modules_.netCenter; }

private:
    const KSServiceModules& modules_;
    std::atomic<int> status_;
};

// State 1: the only state that runs the start-up initialisation and starts a login.
class NotLoginStatus : public KSStatus {
public:
    explicit NotLoginStatus(const KSServiceModules& modules) : KSStatus(modules, 1) {}
    const char* className() const override { return "NotLoginStatus"; }

    int initSystemData(const std::shared_ptr<KSNetworkConfig>& config) override;
    int startLogin(const std::shared_ptr<CEIMLoginInfo>& info) override;
};

// State 2: a login or reconnection is under way.
class LoginingStatus : public KSStatus {
public:
    explicit LoginingStatus(const KSServiceModules& modules) : KSStatus(modules, 2) {}
    const char* className() const override { return "LoginingStatus"; }
};

// State 3: logged in; starts the download, tells the server at logout, edits the groups.
class LoginCompleteStatus : public KSStatus {
public:
    explicit LoginCompleteStatus(const KSServiceModules& modules) : KSStatus(modules, 3) {}
    const char* className() const override { return "LoginCompleteStatus"; }

    void loadUserDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& info) override;
    std::shared_ptr<CEIMContact> contact(const std::string& jid) override;
    void startLogout() override;
    int createUdefGroup(const std::shared_ptr<CEIMGroup>& group) override;
    int editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName) override;
    int deleteUdefGroup(const std::string& groupId) override;
    int moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank) override;
    int addUdefGroupUsersuserList(const std::string& groupId,
                                  const std::vector<std::shared_ptr<CEIMContact>>& userList) override;
    int deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList) override;
    int moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                           const std::string& fromGroupId, const std::string& toGroupId,
                                                           int fromRank, int toRank) override;
};

// State 4: the connection was lost and no reconnection runs.
class OfflineStatus : public KSStatus {
public:
    explicit OfflineStatus(const KSServiceModules& modules) : KSStatus(modules, 4) {}
    const char* className() const override { return "OfflineStatus"; }
};
