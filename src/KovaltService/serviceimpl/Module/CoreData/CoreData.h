#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/StoreWork.h"
#include "KovaltService/serviceimpl/Module/WapChannel/ChannelDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CDIMdata;
class CEIMBrtMsg;
class CEIMCMNMsg_Memo;
class CEIMCMNMsg_UnionInfo;
class CEIMCompany;
class CEIMContact;
class CEIMDept;
class CEIMFTTask;
class CEIMGroup;
class CEIMList;
class CEIMLocCompany;
class CEIMLocContact;
class CEIMLocDept;
class CEIMLoginInfo;
class CEIMMUCMsg;
class CEIMMUCRoom;
class CEIMRecentMsg;
class CEIMSUCMsg;
class CEIMSysMsg;
class CEIMTitle;
class CEIMUserLocation;
class CEIMUserMsg;
class CEIMunCompany;
class CEIMvCard;
class CoreDataDelegate;
namespace ns { struct Notification; }
class EIM_MUC_OtherUserStatus;
class EIM_MUC_QueryRoomListResult;
class EIM_MUC_RoomMemberList;
class EIM_SysMsg;
class EIM_un_CompanyList;
class StatusNotifier;
class CEIMKVGroupMsg;
class CEIMKVGroup;
class EIM_Sync_DeptUpdate;
class EIM_Sync_TitleUpdate;
class EIM_Sync_UserUpdate;
class EIM_SyncInfo;
class EIM_Udef_GroupListResult;
class NetCenterData;
class NetCommand;
class CEIMKVGroupNotificationMsg;
class CDIMdata;
class KSUdefGroup;
class KSUnCorp;
class MucHistroyMsgNotifier;
class Login;
class NetCenter;
class RecentMsgCenter;
class SystemConfig;
class UdefGroupData;
class UserConfig;
struct KSError;
struct T_MU_MsgIndexAttr;

// What the store answers when it is given a received item to keep: stored now, already held
// (stored before: nothing done), or not kept (it could not be stored). Only an item the store
// holds may be deleted on the server.
enum class CoreDataSaveResult : int {
    Kept = 0,
    AlreadyHeld = 1,
    NotKept = 2,
};

// The account data store: one process-wide object holding the in-memory picture of the account
// that is open (the own company tree, partner companies, user-defined groups, strangers, the
// recent-conversation rows, the current user, device and account settings). It glues together
// the engine notifications the net center posts, the local database (through the Database front)
// and the facade, its delegate (CoreDataDelegate).
//
// Its operations are spread over files named after what they hold: the store's life, start-up
// and opening an account (CoreData.cpp), the login download steps and the own organisation
// (+Download), directory lookups (+Contacts), restoring stored messages (+Restore), single chats
// (+SingleChat), rooms (+Rooms), transfer and location records (+Transfer), recent rows on demand
// and clearing (+RecentRows), broadcasts and system messages (+Notices), offline messages
// (+Offline), presence (+Presence), partner companies (+Partners), contact groups (+Groups),
// cards (+Cards), server changes (+OrgSync) and group messages (+KVGroupMsg).
//
// Accounts and the delayed clean-up: resetUserData forgets the account at once (current user,
// JID, settings) but keeps its company tree, its rows and its open user database for one second,
// for work already under way on other threads. Each reset starts a new account generation; the
// delayed clean-up clears only the generation it was scheduled for, and an account opened within
// that second first clears what the reset account left, so neither loses the other's data.
//
// Threads and locks: engine notifications arrive on a global-queue worker, one at a time, in the
// order the engine reported them (the net center's road); the screens call on the main thread;
// the delayed clean-up runs on the main queue. Locks, always taken in this order and never the
// other way round (a thread may skip any of them):
//   1. accountMutex_ (opening, loading, reset and the clean-up, one at a time);
//   2. the lock of messageList, then the lock of the recent-message centre's room list;
//   3. the directory: the contact groups' list lock (a presence change recounts the groups of
//      the contact), then the partner store's list lock, then the lock of strangerList, then
//      the lock of unknowCorpList, then one company's object lock (the own company's, a
//      partner's or an outside company's; see CEIMCompany). Two company locks are never held
//      at once, none of the directory's other locks is taken under a company's lock, and no
//      database work is done under it (the screens wait on it meanwhile);
//   4. userSettingsMutex_ (the user database settings);
//   5. fieldsMutex_, which guards the pointer fields for a moment at a time.
// underDirectoryLocks takes the directory's locks a presence change needs, in that order.
//
// Reached through sharedCoreData() (made thread-safely on first use; see ServiceSeam.h).
// Ids are JIDs, room ids, message ids and task ids as the server gives them.
class CoreData : public ns::Object, public RecentMsgCenterDelegate, public ChannelDelegate {
public:
    using Range = CMobileDB::Range;

    // The notifications a login download step posts on the default centre when it ends, or
    // when its successor may start; the step is the object.
    static constexpr const char* kCmdDidFinish = "kCmdDidFinish";
    static constexpr const char* kCmdDidNext = "kCmdDidNext";

    // The fields, empty: no account is open, nothing is observed yet (start() does that).
    CoreData();
    ~CoreData() override;
    const char* className() const override { return "CoreData"; }

    // The shared store.
    static std::shared_ptr<CoreData> sharedCoreData();
    // The seam's factory: a real store, started (this library holds it).
    static std::shared_ptr<CoreData> makeProvisional();
    // Registers the store as observer of the engine and step notifications and makes it the
    // delegate of the recent-message centre and of the web-app channel module. Once, after
    // construction through a shared_ptr.
    void start();

    // ---- fields the service reads ----
    virtual std::shared_ptr<CEIMLocContact> curContact();   // this user as an own-company contact
    virtual std::shared_ptr<CEIMLocCompany> locCorp();      // the own company
    virtual std::shared_ptr<KSUnCorp> unCorp();             // the partner companies
    virtual std::shared_ptr<KSUdefGroup> udefGroup();       // the user-defined groups
    virtual std::shared_ptr<UserConfig> userConfig();
    virtual std::shared_ptr<CEIMList> messageList();        // recent entries keyed by MsgRecordID
    virtual bool roomIsOpen();                              // the room list is up to date
    virtual int mailUnreadCount();
    // The receiver of the store's callbacks (not owned); the facade sets itself.
    virtual CoreDataDelegate* delegate();
    virtual void setDelegate(CoreDataDelegate* delegate);
    virtual std::shared_ptr<UdefGroupData> udefGroupData();
    std::shared_ptr<SystemConfig> sysConfig();
    // The JID of the account whose user database is open; nullopt while none is.
    std::optional<std::string> jid();
    void setJid(const std::optional<std::string>& jid);
    void setCurContact(const std::shared_ptr<CEIMLocContact>& contact);
    bool isAutoLogin();
    void setRoomIsOpen(bool open);
    void setMailUnreadCount(int count);
    std::shared_ptr<MucHistroyMsgNotifier> mmNotifier();
    // The companies outside the union and the strangers met (both CEIMList keyed by ObjID).
    std::shared_ptr<CEIMList> unknowCorpList();
    std::shared_ptr<CEIMList> strangerList();
    // The pending request tags of the login download (the wait stack), a copy.
    std::vector<std::string> msgList();
    // The pending login download steps, in order.
    std::vector<std::shared_ptr<ns::Object>> dataDownloadStepList();
    // The ids of the companies whose card arrived since the account was opened.
    ns::Dictionary downloadCorpInfoDict();
    // The login module the store asks for the login history and tells of the user's name and
    // photo: the shared one unless another is set (null returns to the shared one).
    void setLoginModule(std::shared_ptr<Login> login);
    std::shared_ptr<Login> loginModule();
    // The server time taken from the client-version answer.
    std::optional<ns::Date> serverData();
    void setServerData(const std::optional<ns::Date>& date);
    // Room id -> the cancel of that room's invitation timer; each runs at reset.
    void setInviteTimerForRoom(const std::string& roomId, std::function<void()> cancel);

    // ---- locked access to the collections (the callback runs on the caller's thread, under
    //      the collection's lock; nothing happens when the collection is absent) ----
    void fetchUdefGroup(const std::function<void(KSUdefGroup& store)>& block);
    void fetchUnCorp(const std::function<void(KSUnCorp& store)>& block);
    void fetchMessageList(const std::function<void(const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows)>& block);
    // Runs fn under the contact groups' list lock and then the company's object lock (when there
    // is a company): the locks under which a listed contact's presence changes, since the change
    // moves the contact in its company's lists and recounts its groups.
    // A template, with the locks taken by lockDirectory, so that each presence change calls fn
    // directly rather than through a std::function.
    template <class Fn>
    void underDirectoryLocks(const std::weak_ptr<CEIMCompany>& company, Fn&& fn)
    {
        const DirectoryLocks held = lockDirectory(company);
        std::forward<Fn>(fn)();
    }
    // The locks underDirectoryLocks holds, let go in the reverse order when it goes.
    struct DirectoryLocks {
        std::unique_lock<std::recursive_mutex> groups;
        std::shared_ptr<const ns::Object> company;  // kept while its lock is held
        std::unique_lock<ns::ObjectLock> companyLock;
    };
    DirectoryLocks lockDirectory(const std::weak_ptr<CEIMCompany>& company);
    // In order; the callback sets `stop` to end the walk.
    void enumerateMessageList(
        const std::function<void(const std::shared_ptr<CEIMRecentMsg>& row, std::size_t index, bool& stop)>& block);

    // ---- life of the store and of an account ----
    virtual void initSystemData(int clientKind);
    virtual void startDownloadServiceDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    virtual void dataManagement();
    virtual void resetUserData();
    virtual void setOfflineStatus();
    virtual void setOfflineStatusForiPad();
    virtual void loadDataFromDatabaseForiPadWithJID(const std::string& jid);
    virtual void loadDataFromDatabaseForSwitchAccount(const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    virtual void saveLoginInfo(const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    virtual void updateLoginInfoOptionValue(const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    // Empties the step list and waits (at most StoreWork::kWaitLimit) until the store's work
    // under way on other threads has ended; a released step's answers change nothing after.
    virtual void stopStep();
    virtual void setIsAutoLogin(bool isAutoLogin);
    // The store's work on worker threads (download steps, the handlers of what it observes):
    // each runs inside the scope, and only when it is entered (not once the process exits).
    StoreWork::Scope enterWork();
    // True while `step` stands in the step list (stopStep or its end took it out otherwise).
    bool listsStep(const ns::Object& step);
    // Settings by key 0 to 7, as an unsigned 8-bit value.
    //
    // A setting kept in the user database (3, 4 and 7) written while no account's user database
    // is open (before a login has opened it, or after a reset) is kept in memory and stored when
    // the next account's database opens: a database made from the template takes it; one that
    // already holds that setting keeps its own value, which the settings record then shows (the
    // write came before the account's settings could be read). Until then nothing reaches the
    // database, and a setting read from its row (7) answers the value kept, or 0.
    virtual std::uint8_t serviceConfig(int key);
    virtual void setServiceConfigvalue(int key, std::uint8_t value);
    // Writes one system configuration row and mirrors it into sysConfig (rows 1, 2, 7, 8, 9 as
    // text, 4, 5, 6, 10 as switches; others only in the database).
    void updateMSConfigvalue(int rowId, const std::string& value);
    // Opens the log file "log.txt" in the log folder and writes its banner.
    void handleLogFile();

    // ---- opening an account ----
    // Creates the account's folders when its home folder is missing.
    void initUserDirectory(const std::string& jid);
    // Opens the account's user database: true when an existing database is open (or already
    // was), false when it was just made from the template (open, nothing to load) or the
    // template could not be copied (`error` filled when given; nothing open). An earlier failed
    // attempt for the same JID is tried again. The resource is not used.
    bool loadUserDatabaseFileWithJIDclientReserror(const std::string& jid, const std::optional<std::string>& resource,
                                                   KSError* error);
    // Opens the record's account before the login download; a template failure goes to
    // coreDataError.
    void initUserData(const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    // Stores a downloaded own organisation (the store's own company) and reports it.
    void saveCompanyData(const std::shared_ptr<CEIMLocCompany>& company);
    // Makes the group of no department ("0") and puts it first among the company's top
    // departments and all its departments, the other top departments moved one place down.
    // Under the company's lock.
    static std::shared_ptr<CEIMLocDept> addUndefinedDept(const std::shared_ptr<CEIMLocCompany>& company);
    // Loads the open account's data (settings, company tree, partners, groups, recent rows)
    // unless it is loaded already.
    void loadUserDataFromDatabase();
    // Builds the own company tree from the user database (on the caller's thread; the lists are
    // filled under the company's lock once everything is read). What the company lists already
    // stays the object listed, since others hold it (a message's sender, the user's contact):
    // it takes the stored fields it lacks (photo name, signature, a department's expanded
    // state), and a contact that no department or title holds yet (listed bare) takes its
    // stored department, title and place, as its stored record would. A contact a download
    // placed keeps its place. Virtual so that a test can act between the settings read and the
    // tree read.
    virtual void updateCompanyDataFromDatabase();
    // Repairs what an interrupted run left (sending becomes failed, running transfers failed)
    // and loads the newest page of recent rows.
    void loadHistroyMessage();

    // ---- directory ----
    virtual std::shared_ptr<CEIMContact> contactnamecreateNewIfNotExist(const std::string& jid,
                                                                         const std::optional<std::string>& name,
                                                                         bool createNewIfNotExist);
    virtual std::shared_ptr<CEIMContact> contactnamecreateStrangerIfNotExist(const std::string& jid,
                                                                              const std::optional<std::string>& name,
                                                                              bool createStrangerIfNotExist);
    virtual std::shared_ptr<CEIMContact> createTemporaryContactname(const std::string& jid,
                                                                     const std::optional<std::string>& name);
    // By id: the own company, then the partner companies in list order, then (for people) the
    // strangers; a partner's contact, department or title answers as it is.
    virtual std::shared_ptr<CEIMContact> contactWithUID(const std::string& uid);
    virtual std::shared_ptr<CEIMDept> deptObj(const std::string& deptId);
    virtual std::shared_ptr<CEIMTitle> titleObj(const std::string& titleId);
    virtual std::shared_ptr<CEIMCompany> companyWithCID(const std::string& cid);
    virtual void reloadOrg();
    virtual void reloadUdefGroup();
    virtual void reloadUnCorp();
    virtual void loadGroupContacts(const std::shared_ptr<CEIMGroup>& group);
    virtual void loadUnCorpContacts(const std::shared_ptr<CEIMunCompany>& company);
    virtual void updateCorpInfo();
    virtual int loadCorpInfo();
    virtual void updateUnCorpInfo(const std::string& cid);
    virtual int loadUnCorpInfo(const std::string& cid);
    virtual bool checkVCardIsExistdownloadIfNot(const std::string& jid, bool downloadIfNot);
    virtual std::shared_ptr<CEIMvCard> loadVCard(const std::string& jid);
    virtual std::shared_ptr<CEIMvCard> loadVCardFromDatabase(const std::string& jid);
    virtual void updateVCard(const std::string& jid);
    virtual void deleteVCardPhoto();
    virtual void updateVCardPhotophotoPath(const std::string& photoType, const std::string& photoPath);

    // ---- history pages and stored messages ----
    virtual void loadNextPageRecentMessages();
    virtual void loadNextPageSucMessagesoffset(const std::string& peerJid, int offset);
    virtual void loadNextPageMucMessagesoffset(const std::string& roomId, int offset);
    virtual void loadNextPageSysMessage(int offset);
    virtual void loadSUCMsgWithJIDoffsetmsgList(const std::string& peerJid, int offset,
                                                std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList);
    virtual void loadMucMsgWithRoomIDoffsetmsgList(const std::string& roomId, int offset,
                                                   std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList);
    virtual void loadDetailMessageForRecentMsgdetailsList(const std::shared_ptr<CEIMRecentMsg>& recent,
                                                          std::vector<std::shared_ptr<ns::Object>>& detailsList);
    virtual std::vector<std::shared_ptr<CEIMBrtMsg>> loadBroadcastMessages(Range range);
    // The page of earlier rooms (left, closed or ended), the latest message first, each with its
    // members; nullopt when the store could not be read, which is not an empty page.
    virtual std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> tryLoadMUCRoomRecentMsg(Range range);
    // The same page, empty when the store could not be read.
    std::vector<std::shared_ptr<CEIMMUCRoom>> loadMUCRoomRecentMsg(Range range);
    virtual std::shared_ptr<CEIMBrtMsg> loadBrtMessageWithMid(const std::string& mid);
    virtual void reprocessingUserMsgstartFTTask(const std::shared_ptr<CEIMUserMsg>& msg, bool startFTTask);
    virtual void processExtMsgToObjectList(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    virtual void deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg);
    virtual void deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg);
    virtual void removeIMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    virtual void clearMessage(int kind);
    virtual void clearDownloadFiles();
    virtual std::uintmax_t folderSizeAtPath(const std::filesystem::path& path);
    virtual void queryMessageInDatabaseattr(const std::string& msgId, T_MU_MsgIndexAttr& attr);
    virtual void popMessage(const std::string& msgId);
    virtual ns::Date dateFromString(const std::string& text);

    // ---- recent conversations ----
    virtual std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithJID(const std::string& peerJid);
    virtual std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithRoomID(const std::string& roomId);
    virtual std::shared_ptr<CEIMRecentMsg> queryMUCRoomRecentMsg(const std::string& roomId);
    virtual int recentMsgSumUnreadCount();
    virtual void deleteMessage(const std::shared_ptr<CEIMRecentMsg>& recent);
    virtual void closeRecentMessage(const std::shared_ptr<CEIMRecentMsg>& recent);
    virtual void updateRecentmsgStatusRead(const std::shared_ptr<CEIMRecentMsg>& recent);
    virtual void updateRecentmsgStatusReadWithMsgRecordID(const std::string& msgRecordId);
    // Stores the unread count of the database row; nothing in memory changes.
    void updateRecentMsgunReadCount(std::int64_t recordId, int count);
    virtual bool isCurrentSUCView(const std::string& peerJid);
    virtual bool isCurrentMUCView(const std::string& roomId);

    // ---- single chat ----
    virtual void saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>& msg, int status, bool updateRecentMsg);
    virtual void sucMsgfromJIDsentStatus(const std::shared_ptr<CEIMSUCMsg>& msg, const std::string& peerJid, bool sent);
    virtual void saveLocationbusinessTyperecordid(const std::shared_ptr<CEIMUserLocation>& location, int businessType,
                                                  std::int64_t recordId);
    virtual std::shared_ptr<CEIMUserLocation> queryLocationInDatabaserecordid(int businessType, std::int64_t recordId);
    virtual void updateLocationoldBusinessRecordidnewBusinessRecordid(int businessType, std::int64_t oldRecordId,
                                                                     std::int64_t newRecordId);
    virtual void updateFTResultWithTaskIDstatus(const std::string& taskId, int status);

    // ---- rooms ----
    virtual std::shared_ptr<CEIMMUCRoom> fetchMUCRoomcheckDB(const std::string& roomId, bool checkDB);
    virtual void saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory);
    virtual void mucMsgroomIDsentStatus(const std::shared_ptr<CEIMMUCMsg>& msg, const std::string& roomId, bool sent);
    virtual void updateMucRoomStatusstatusnetStatus(const std::string& roomId, int status, int netStatus);
    virtual std::shared_ptr<CEIMRecentMsg> saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>& room);
    virtual void saveInvitedContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts,
                                           const std::shared_ptr<CEIMMUCRoom>& room);
    virtual void iJoinRoomnetStatuscheckOtherContactsJoinStatus(const std::string& roomId, int netStatus,
                                                                bool invitationsSent);
    virtual void otherContactEnterMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status);
    virtual void otherContactQuitMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status);
    virtual void handleServerRoomList(const std::shared_ptr<EIM_MUC_QueryRoomListResult>& roomList);
    virtual void handleServerRoomMemberList(const std::shared_ptr<EIM_MUC_RoomMemberList>& memberList);
    virtual void roomClosedbyMereasonnetStatus(const std::string& roomId, bool byMe, int reason, int netStatus);
    virtual void removeMucRoomQueryCache(const std::string& roomId);

    // ---- broadcasts, system messages, notices ----
    // Stores a broadcast (received, or about to be sent) and sets its RecordID. A received one
    // stored before is stored again and answers Kept.
    virtual CoreDataSaveResult saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    virtual void updateExtmsgstatusmid(std::int64_t recordId, int status, const std::optional<std::string>& mid);
    virtual void updateExtmsgNcStatusncStatus(const std::string& mid, int ncStatus);
    virtual void updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    // A memo as a system message: AlreadyHeld when one with its Mid is stored.
    virtual CoreDataSaveResult saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>& memo);
    // A partner-company notice (AdminType 1 to 5) as a system message.
    virtual CoreDataSaveResult saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>& notice);
    // The service's own system message (one text per language) as a system message.
    virtual void saveKovaltSystemMessage(const std::shared_ptr<EIM_SysMsg>& msg);
    virtual void setSystemMsgRead(const std::shared_ptr<CEIMSysMsg>& msg);
    // The web-app channel module's token answer, passed on to the facade.
    virtual void channeldidReceiveWapTokentoken(int code, const std::optional<std::string>& token);

    // ---- transfer-task records ----
    // Stores the task unless a task with its TaskID is stored.
    virtual void createFTTask(const std::shared_ptr<CEIMFTTask>& task);
    // Whether a task with that file name, sender (nil: any) and room (nil: any) is stored.
    virtual bool isFileExistInDatabasesenderJIDroomid(const std::string& fileName,
                                                      const std::optional<std::string>& senderJid,
                                                      const std::optional<std::string>& roomId);
    // Store the task's Status / SID by its TaskID.
    virtual void updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>& task);
    virtual void updateSidForFTTask(const std::shared_ptr<CEIMFTTask>& task);
    virtual bool queryFTTaskExitsWithSid(const std::string& sid);
    // The stored tasks with that content hash and size, each with its current local path.
    virtual std::vector<std::shared_ptr<CEIMFTTask>> searchLocalFFTaskWithFileHashfileSize(const std::string& hash,
                                                                                           std::int32_t size);

    // ---- restoring and the coalesced row updates ----
    // Restores a recent row read from the database in place (its room, its box counts).
    virtual void reprocessingRecentMsg(const std::shared_ptr<CEIMRecentMsg>& row);
    // Resolves a stored room's members.
    virtual void processMUCContactForRoom(const std::shared_ptr<CEIMMUCRoom>& room);
    // The row update of the newest room (group) message of a coalescing interval.
    virtual void updateRecentMsgWithMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory);
    virtual void updateRecentMsgWithGroupMsg(const std::shared_ptr<CEIMKVGroupMsg>& msg);

    // ---- RecentMsgCenterDelegate: relayed to the facade with the store first ----
    void insertSystemMessageToDatabase(const std::shared_ptr<CEIMSysMsg>& msg) override;
    void recentMsgCenterdidSendMessage(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) override;
    void recentMsgCenterdidReceiveNewMessage(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) override;
    void recentMsgCenterdidRemoveMessage(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) override;
    void recentMsgCenterdidUpdateMessageListmsgListisAllLoaded(RecentMsgCenter& center, int listKind,
                                                               const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows,
                                                               bool allLoaded) override;
    void recentMsgCentermessageStatusChanged(RecentMsgCenter& center, const std::shared_ptr<CEIMRecentMsg>& row) override;

    // ---- store life: the web-app channel module's delegate ----
    // The channel module's token answer: passed on as the store's own token answer above.
    void channeldidReceiveWapTokentoken(Channel& channel, int code, const std::optional<std::string>& token) override;

    // ---- rooms, room messages and transfer records ----
    // The invitation check of a room, 10 s after its invitations: members still invited (100)
    // become "failed to enter" (101), are stored and reported. Main queue.
    void processoInviteContact(const std::shared_ptr<CEIMMUCRoom>& room);
    // The room exists (the database asked too) and is running.
    bool isRoomRunning(const std::string& roomId);
    // The facade's room query cache: one room's member names (on the global queue), every
    // room's. (Forgetting every room, clearMucRoomQueryCache, goes with the clearing.)
    void updateMucRoomQueryCache(const std::shared_ptr<CEIMMUCRoom>& room);
    void resetMucRoomQueryCache();
    // Stores a task keyed by its SID unless a task with that SID is stored (shared group files).
    void createFTTaskUserSid(const std::shared_ptr<CEIMFTTask>& task);
    // Cleans up the transfer of a deleted picture or voice-clip message: a sent one's task row
    // goes; a received one's sender is told the file is refused (unless it arrived or was
    // refused already), its file inside the account's folders is removed and its task row goes.
    void removeTransferOfDeletedMessage(const CEIMUserMsg& msg);

private:
    // The asynchronous room-history page (its own thread).
    void loadNextPageMucMsg(const std::string& roomId, int offset);
    // This user's JID (the current contact's, else the open account's).
    std::string myJid();
    // Puts the room in front of the running-room list / takes it off the list.
    void moveRoomToHead(const std::shared_ptr<CEIMMUCRoom>& room);
    void removeRunningRoom(const std::string& roomId);

private:
    struct Observed;
    static const std::vector<Observed>& observedNotifications();
    // The placeholders of the company and the current user (from the JID, and from the login
    // record when there is one).
    void makeCompanyPlaceholder(const std::string& jid);
    void makeCurContactPlaceholder(const std::string& jid, const std::shared_ptr<CEIMLoginInfo>& loginInfo);
    // Clears what a reset account left behind (the delayed clean-up's work) when the data in
    // memory belongs to an account reset since; then the data belongs to the current generation.
    // Under accountMutex_.
    void adoptAccountLocked();
    void cleanUpResetAccountLocked();
    void scheduleCleanUp(std::uint64_t generation);
    // Marks every running room offline (join trigger 0, the user's member entry out).
    void markRunningRoomsOffline();
    void reportError(const KSError& error);
    CMobileDB& db();
    // The user database settings (see setServiceConfigvalue). Closing: no database takes them
    // from now on; answers the epoch the next opening names. Opening: the account's user
    // database takes them, and the settings kept meanwhile are stored (`existing`: a database
    // that may hold its own values); nothing when another closing came since `epoch`.
    std::uint64_t closeUserSettings();
    void openUserSettings(std::uint64_t epoch, bool existing);

    mutable std::recursive_mutex accountMutex_;
    std::mutex userSettingsMutex_;
    bool userSettingsOpen_ = false;                       // userSettingsMutex_
    std::uint64_t userSettingsEpoch_ = 0;                 // userSettingsMutex_; moves at each closing
    std::map<int, std::uint8_t> pendingUserSettings_;     // userSettingsMutex_; by key
    mutable std::mutex fieldsMutex_;
    std::shared_ptr<SystemConfig> sysConfig_;             // kept for the process
    std::shared_ptr<UserConfig> userConfig_;              // fieldsMutex_; replaced at reset
    std::shared_ptr<CEIMLocCompany> locCorp_;             // fieldsMutex_
    std::shared_ptr<CEIMLocContact> curContact_;          // fieldsMutex_
    std::optional<std::string> jid_;                      // fieldsMutex_
    std::shared_ptr<KSUdefGroup> udefGroup_;
    std::shared_ptr<KSUnCorp> unCorp_;
    std::shared_ptr<CEIMList> messageList_;               // its own object lock
    std::shared_ptr<CEIMList> unknowCorpList_;
    std::shared_ptr<CEIMList> strangerList_;
    std::mutex msgListMutex_;
    std::vector<std::string> msgList_;                    // msgListMutex_
    std::vector<std::shared_ptr<ns::Object>> dataDownloadStepList_;  // fieldsMutex_
    ns::Dictionary downloadCorpInfoDict_;                 // fieldsMutex_
    std::optional<ns::Date> serverData_;                  // fieldsMutex_
    std::shared_ptr<Login> login_;                        // fieldsMutex_; null: the shared one
    std::map<std::string, std::function<void()>> mucInviteTimeDict_;  // fieldsMutex_
    std::shared_ptr<MucHistroyMsgNotifier> mmNotifier_;
    std::shared_ptr<NetCenter> netCenter_;            // set by start(); never destroyed
    std::shared_ptr<RecentMsgCenter> recentCenter_;   // set by start()
    std::atomic<CoreDataDelegate*> delegate_{nullptr};
    std::atomic<bool> isAutoLogin_{false};
    std::atomic<bool> roomIsOpen_{false};
    std::atomic<int> mailUnreadCount_{0};
    // Account generations: accountGeneration_ moves at each reset; dataGeneration_ names the
    // generation the company tree, the rows and the open user database belong to.
    std::atomic<std::uint64_t> accountGeneration_{0};
    std::atomic<std::uint64_t> dataGeneration_{0};
    bool started_ = false;
    const std::shared_ptr<StoreWork> work_ = StoreWork::make();

    // ---- contact groups, cards, organisation changes pushed by the server, group messages ----
public:
    // Contact groups. The download handlers answer the group version, list and member
    // notifications; the re-reads take the members from the user database.
    void processUdefVersion(const ns::Notification& notification);
    void processUdefList(const ns::Notification& notification);
    // Replaces the groups by the listed ones (no members yet), stores them with the list's
    // version and, when `downloadUsers`, asks for the members still missing.
    void saveUdefGroupListdownloadUdefGroupUsers(const std::shared_ptr<EIM_Udef_GroupListResult>& result,
                                                 bool downloadUsers);
    void downloadUdefGroupUsers();
    void processUdefContacts(const ns::Notification& notification);
    void failureDownloadUdefGroup(int code);
    // The group of that id, or null.
    std::shared_ptr<CEIMGroup> group(const std::string& groupId);
    // Reads the members of every loaded group again from the user database; with a company id,
    // that company's members are only taken from its contacts in memory (none is created).
    virtual void reloadUdefGroupContactFromDatabase(const std::optional<std::string>& companyId);
    // The members of every group from the user database while the account loads. Under the
    // group store's lock.
    void updateUdefGroupContactData();

    // Cards. A card is present when a stored card row for the JID has its Gender set.
    bool isLocContact(const std::string& jid);
    bool isVCardExist(const std::string& jid);
    void processVCard(const ns::Notification& notification);
    void processUnVCard(const ns::Notification& notification);
    void processCompanyInfo(const ns::Notification& notification);
    void processUnCompanyInf(const ns::Notification& notification);
    void processUpdateVCardPhoto(const ns::Notification& notification);
    void processDeleteVCardPhoto(const ns::Notification& notification);
    void downloadUsersVCard();
    // The file name a contact's photo is kept under in the account's photo folder: the JID,
    // "." and the photo type; nullopt when either cannot stand in one safe file name.
    static std::optional<std::string> photoFileNameForJIDphotoType(const std::string& jid, const std::string& photoType);

    // Organisation changes, mail and pending downloads the server announces.
    void processSYNCMessageFromServer(const ns::Notification& notification);
    void sync_saveOrgVersion(const std::string& version);
    void sync_createContact(const EIM_Sync_UserUpdate& change);
    void sync_editContact(const EIM_Sync_UserUpdate& change);
    void sync_stopContact(const EIM_Sync_UserUpdate& change);
    void sync_createDept(const EIM_Sync_DeptUpdate& change);
    void sync_editDept(const EIM_Sync_DeptUpdate& change);
    void sync_deleteDept(const EIM_Sync_DeptUpdate& change);
    void sync_reSortDeptList(const EIM_Sync_DeptUpdate& change);
    void sync_createTitle(const EIM_Sync_TitleUpdate& change);
    void sync_deleteTitle(const EIM_Sync_TitleUpdate& change);

    // Messages of the chat groups that live on the group servers: stores one (true when
    // stored) and queues its group row's update.
    virtual bool saveGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& msg);


private:
    void handleCardAnswer(const ns::Notification& notification, bool ownCompany);
    // Writes the card's photo into the photo folder (or removes the contact's old photo files)
    // and answers the file name kept, nullopt when the card keeps no photo.
    std::optional<std::string> storeCardPhoto(const CEIMvCard& card);
    void removeUdefGroupMember(const std::string& userId);
    void applyRemainingSyncSteps(const std::shared_ptr<NetCenterData>& data, const std::shared_ptr<EIM_SyncInfo>& info);
    std::shared_ptr<CEIMunCompany> cardCompany(const std::string& cid);
    // The chat group of a group message, from the group list; null when the list does not
    // hold it.
    std::shared_ptr<CEIMKVGroup> kvGroupWithID(const std::string& groupId);
    int sendCommand(const std::shared_ptr<NetCommand>& command);
    // ---- login download steps and the own organisation ----
public:
    // The version-request triggers of the own organisation: the login check (answered by its
    // step) and the user's refresh (answered by processOrgVersion).
    static constexpr const char* kFetchOrgVerTriggerLoginCheck = "kFetchOrgVerTriggerLoginCheck";
    static constexpr const char* kFetchOrgVerTriggerReload = "kFetchOrgVerTriggerReload";

    // Builds the step list of a download mode (0 after a first login, 1 after a relogin, any
    // other: none), each step made from its class name.
    void setDataDownloadMode(int mode);
    // Starts the first step of the list that is not executing; nothing with an empty list.
    void nextProcess();
    // Reports login progress (steps 1 to 5) to the delegate.
    void loginStepisFinish(int step, bool finished);
    // The wait stack of the login download (msgList): push appends under its lock (a tag may
    // stand several times); popMessage (declared above) removes every occurrence and reports
    // step 5 finished when that emptied the stack.
    void pushMessage(const std::string& tag);
    void pushMessageArray(const std::vector<std::string>& tags);
    // Reports a failed refresh of the own organisation (coreDatafinishDownloadCompanyDatacompany
    // with the code and locCorp) and logs it.
    void failureDownloadOrgData(int code);
    // Appends the JID of every contact of the own company, in list order.
    void locCompanyContactIDList(std::vector<std::string>& ids);
    // Stores the newest client version in system configuration row 7.
    void saveNewestVersion(const std::string& version);
    // The store's part of the organisation step's full-download answer: the company marked
    // loaded (status 0) or failed (otherwise, reported), the tree stored, the user online
    // again, the groups' members re-read. `answer` may be null for a failure.
    void processLoginOrgFullDatastatus(int status, const std::shared_ptr<class EIM_Org_GetAllOrgOutInfo>& answer);

private:
    void processCMDFinish(const ns::Notification& notification);
    void processCMDNext(const ns::Notification& notification);
    void processOrgVersion(const ns::Notification& notification);
    void processOrgFullData(const ns::Notification& notification);
    void processOrgGetUser(const ns::Notification& notification);
    // The single-contact answer applied to the own company: an edit or a creation.
    void editOrgContact(const class EIM_Org_User& user, std::int32_t companyOrder);
    void createOrgContact(const class EIM_Org_User& user, std::int32_t companyOrder);
    // Starts a step (progress 4 first for the partner and offline steps).
    void startStep(const std::shared_ptr<ns::Object>& step);
    // "pip" for the tablet client's own presence, "mip" otherwise.
    std::string ownResource();
public:
    // ---- recent rows on demand and clearing; broadcasts, system messages and group notices ----
    // The recent row of that kind and key: from the recent list, else messageList, else read from
    // the database and restored (its box count refreshed and stored); not added to any list. Null
    // when the database has none.
    virtual std::shared_ptr<CEIMRecentMsg> messageFromListmessageID(int kind, const std::string& key);
    // The row of messageList with the same kind and key; the given row, put at index 0, when none.
    std::shared_ptr<CEIMRecentMsg> messageFromList(const std::shared_ptr<CEIMRecentMsg>& row);
    // Reads the next page (20 rows) of a recent list (0 recent rows, 1 rooms, 2 broadcasts) and
    // appends it to the recent-message centre's list; answers every row read, the unusable rows
    // (deleted from the database) included.
    virtual std::vector<std::shared_ptr<CEIMRecentMsg>> loadNextMessage(int listKind);
    // Removes the entries directly in `directory` (inside the account's home only): a folder with
    // content loses every file whose name, with or without its extension, is not in `keep`, and
    // goes when it kept none; an empty folder or a loose file goes.
    void removeFilesForPathrunningFileNameList(const std::filesystem::path& directory,
                                               const std::vector<std::string>& keep);
    // The size of the file, 0 when there is none.
    std::int64_t fileSizeAtPath(const std::filesystem::path& path);
    // The translation of a text key by the delegate; empty without one.
    std::string string(const std::string& key);
    // The facade's room query cache forgets every room.
    void clearMucRoomQueryCache();
    // A colleague joined (kind 1) or was stopped (kind 0): a system message.
    virtual void saveOrgUpdateMessagecontact(int kind, const std::shared_ptr<CEIMContact>& contact);
    // Moves the system row (or makes it) for a stored system message; the sender of a memo.
    void appendRecentMsgWithSystemMsgfromJIDfromName(const std::shared_ptr<CEIMSysMsg>& msg,
                                                     const std::optional<std::string>& fromJid,
                                                     const std::optional<std::string>& fromName);
    // Stores an invitation to a user-defined group as a group notice and shows its row.
    virtual std::shared_ptr<CEIMKVGroupNotificationMsg> saveGroupInviteMessagefromNamefromJIDmidstamp(
        const std::shared_ptr<CEIMKVGroup>& group, const std::string& fromName, const std::string& fromJid,
        const std::string& mid, const std::optional<ns::Date>& stamp);
    void appendRecentMsgWithGroupNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
    virtual void setGroupNotificationMsgRead(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
    // The worker of loadNextPageSysMessage: reads one page and reports it.
    void loadNextPageSysMsg(const std::shared_ptr<CDIMdata>& request);

private:
    // The common road of the system and group-notice rows (see appendRecentMsgWith...).
    struct BoxUpdate;
    void appendRecentMsgToBox(const BoxUpdate& update);
    // Stores a built system message, moves the system row and tells the delegate (under the lock
    // of messageList); false when the message could not be stored.
    bool keepSystemMessage(const std::shared_ptr<CEIMSysMsg>& msg, const std::optional<std::string>& fromJid,
                           const std::optional<std::string>& fromName,
                           void (CoreDataDelegate::*report)(CoreData&, const std::shared_ptr<CEIMSysMsg>&));
    // Leaves a running room on the server (clearing the rooms).
    void quitRoomOnServer(const CEIMMUCRoom& room);
public:
    // ---- offline messages, version notices, presence and partner companies ----
    // The client's own version, compared with the server's version notices.
    static constexpr const char* kClientVersion = "2.1.1";
    // The request tag of the automatic version check after a login: it reports only news.
    static constexpr const char* kAutoVersionCheckTrigger = "kKSRequestAPPVer";

    // Offline messages: the announcement fetches each message and waits for it; a delivered
    // message is stored, and deleted on the server once stored or dropped by the rules.
    void processOfflineMsgHead(const ns::Notification& notification);
    void processOfflineMsg(const ns::Notification& notification);
    // The server time of the client-version answer; the application-version answer as a
    // KSAppVersionInfo for the facade.
    void processClientVersion(const ns::Notification& notification);
    void processAppVersion(const ns::Notification& notification);
    // Writes a version answer (the management client's record) to the log.
    void print(const ns::Object& record);
    // Work-log results, relayed to the facade.
    void finishUpdateWorkLogListcode(const std::vector<std::shared_ptr<ns::Object>>& worklogs, int code);
    void finishCreateWorkLogcode(const std::optional<std::string>& worklog, int code);
    void finishEditWorkLogcode(const std::optional<std::string>& worklog, int code);

    // Presence, push status and signatures written into the known contacts; never creates one.
    void processContactStatus(const ns::Notification& notification);
    void processContactsPresence(const ns::Notification& notification);
    void processContactPushStatus(const ns::Notification& notification);
    void processContactsPushPresence(const ns::Notification& notification);
    void processContactsSignature(const ns::Notification& notification);
    // The device classifiers used for strangers (resource compared in lower case): the phone
    // or tablet kind (8 for any other), and the login type ("eim" 1, "http" 3, beginning with
    // "m" 2, "osx" 4, anything else 0).
    static std::int32_t loginMobileType(const std::string& resource);
    static std::int32_t getLoginType(const std::string& resource);
    // The presence coalescer: one didUpdateContactsOnlineStatus a second at most.
    std::shared_ptr<StatusNotifier> statusNotifier();

    // Partner companies: the version check, the list, each company's contacts.
    void processUnCorpVersion(const ns::Notification& notification);
    void processUnCorpList(const ns::Notification& notification);
    void processUnCorpContacts(const ns::Notification& notification);
    void saveUnCorpListdownloadUnCorpUsers(const std::shared_ptr<EIM_un_CompanyList>& list, bool downloadUnCorpUsers);
    // Requests the contacts of every listed company that has none and is not loading.
    void downloadUnCorpUsers();
    void failureDownloadUnCorp(int code);
    // The partner company with that id, else the unknown company with it, else nil.
    std::shared_ptr<CEIMunCompany> unCompany(const std::string& cid);
    // One string per partner company with contacts: their JIDs joined by ",".
    virtual void unCorpContactIDs(std::vector<std::string>& ids);

private:
    std::shared_ptr<StatusNotifier> statusNotifier_;
    // ---- contact lookup, strangers, restoring, single-chat store ----
    // The directory lookups take the directory's locks in the order stated above the class.
public:
    // The stranger with that user id, made when missing: given a company id (non-empty) it
    // belongs to that company of unknowCorpList (made when missing) and its JID is uid@cid, else
    // uid@*; a stranger met first without and later with a company takes the company then. A
    // given name becomes its name. Null for an empty user id.
    std::shared_ptr<CEIMContact> createStrangercidname(const std::string& uid, const std::optional<std::string>& cid,
                                                       const std::optional<std::string>& name);
    // Restores each message in place, in order (sender, transfer task, location).
    template <class Msg>
    void reprocessingTheMessages(const std::vector<std::shared_ptr<Msg>>& msgs)
    {
        for (const auto& msg : msgs) reprocessingUserMsgstartFTTask(msg, true);
    }
    // The first page (the newest 20 messages) of a single chat, oldest first, restored.
    void loadSUCMessageHistroymsgList(const std::string& peerJid, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList);
    // The facade's answer: whether that group's conversation is on screen.
    virtual bool isCurrentGroupView(const std::string& groupId);
    // True for an empty text or one of whitespace and newlines only.
    static bool isWhitespaceAndNewlines(std::string_view text);

private:
    // The single-chat row of a peer: in the recent list, else in messageList, else read from
    // the database and restored (not added to any list); null when there is none.
    std::shared_ptr<CEIMRecentMsg> sucRowForPeer(const std::string& peerJid);
    // The worker of loadNextPageSucMessagesoffset: loads the page and reports it, unless the
    // account it was asked for has been reset since.
    void loadNextPageSucMsg(const std::shared_ptr<CDIMdata>& request, std::uint64_t generation);
    // The restoring of a message's sender and of a room row's members.
    std::shared_ptr<CEIMContact> senderOfMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    void attachStoredTask(CEIMUserMsg& msg);
    void restoreRoomRow(CEIMRecentMsg& row, const std::shared_ptr<CEIMMUCRoom>& room);
    // The company of unknowCorpList with that id, made and appended when missing. Under the
    // lock of unknowCorpList.
    std::shared_ptr<CEIMunCompany> unknownCompanyLocked(const std::string& cid);
};
