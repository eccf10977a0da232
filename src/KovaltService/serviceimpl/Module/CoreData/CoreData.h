#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

class CEIMBrtMsg;
class CEIMCMNMsg_Memo;
class CEIMCMNMsg_UnionInfo;
class CEIMCompany;
class CEIMContact;
class CEIMFTTask;
class CEIMGroup;
class CEIMList;
class CEIMLocCompany;
class CEIMLocContact;
class CEIMLocDept;
class CEIMLocTitle;
class CEIMLoginInfo;
class CEIMMUCMsg;
class CEIMMUCRoom;
class CEIMRecentMsg;
class CEIMSUCMsg;
class CEIMSysMsg;
class CEIMUserLocation;
class CEIMUserMsg;
class CEIMunCompany;
class CEIMvCard;
class CoreDataDelegate;
class EIM_MUC_OtherUserStatus;
class EIM_MUC_QueryRoomListResult;
class EIM_MUC_RoomMemberList;
class KSUdefGroup;
class KSUnCorp;
class UdefGroupData;
class UserConfig;
struct T_MU_MsgIndexAttr;

// The account data store as the messaging service calls it: the in-memory picture of the
// logged-in account, its loading, the after-login download and its updating from server
// events, writing through to the local database. It reports through CoreDataDelegate.
//
// This is the interface the service is written against. The bodies here are provisional: each
// changes nothing and answers the "none" value of its operation (nil, 0, NO, an empty list),
// until the store's own code replaces this file. Nothing in production relies on them.
//
// Reached through sharedCoreData() (made thread-safely on first use; see ServiceSeam.h).
// Ids are JIDs, room ids, message ids and task ids as the server gives them.
class CoreData : public ns::Object {
public:
    using Range = CMobileDB::Range;

    CoreData();
    ~CoreData() override;
    const char* className() const override { return "CoreData"; }

    // The shared store.
    static std::shared_ptr<CoreData> sharedCoreData();
    static std::shared_ptr<CoreData> makeProvisional();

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
    virtual void stopStep();
    virtual void setIsAutoLogin(bool isAutoLogin);
    // Settings by key 0 to 7, as an unsigned 8-bit value.
    virtual std::uint8_t serviceConfig(int key);
    virtual void setServiceConfigvalue(int key, std::uint8_t value);

    // ---- directory ----
    virtual std::shared_ptr<CEIMContact> contactnamecreateNewIfNotExist(const std::string& jid,
                                                                         const std::optional<std::string>& name,
                                                                         bool createNewIfNotExist);
    virtual std::shared_ptr<CEIMContact> contactnamecreateStrangerIfNotExist(const std::string& jid,
                                                                              const std::optional<std::string>& name,
                                                                              bool createStrangerIfNotExist);
    virtual std::shared_ptr<CEIMContact> createTemporaryContactname(const std::string& jid,
                                                                     const std::optional<std::string>& name);
    virtual std::shared_ptr<CEIMLocContact> contactWithUID(const std::string& uid);
    virtual std::shared_ptr<CEIMLocDept> deptObj(const std::string& deptId);
    virtual std::shared_ptr<CEIMLocTitle> titleObj(const std::string& titleId);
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
    virtual std::vector<std::shared_ptr<CEIMMUCRoom>> loadMUCRoomRecentMsg(Range range);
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
    virtual bool saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    virtual void updateExtmsgstatusmid(std::int64_t recordId, int status, const std::optional<std::string>& mid);
    virtual void updateExtmsgNcStatusncStatus(const std::string& mid, int ncStatus);
    virtual void updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>& brtMsg);
    virtual bool saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>& memo);
    virtual void saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>& notice);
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
};
