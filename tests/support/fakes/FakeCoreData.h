/*
 * Replaces CoreData in service tests. The class inherits from CoreData, so service code can call
 * it through the base type, and from CallRecorder, through which a test sets answers beforehand
 * and reads the recorded calls afterwards. Its methods fall into two kinds. Getters such as
 * locCorp and roomIsOpen serve state kept in the object, with a mutex or atomics for use across
 * threads. The operations have no such state: no member carries a save over to a later load, so a
 * test sets what a load should give before the service asks for it.
 */
#pragma once

#include <atomic>
#include <memory>

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "tests/support/fakes/CallRecorder.h"

namespace kvfake {

// A stand-in for the account data store. It holds real objects where the service reads fields
// (an own company and contact, the group and partner containers, the settings and the recent
// list), records every operation in order and answers each from the value the test set (see
// CallRecorder). It has no logic of the real store. Install it with ScopedSeam<CoreData>.
class FakeCoreData : public CoreData, public CallRecorder {
public:
    // Bases are built in the order listed, CoreData and then CallRecorder, and the fields follow.
    // Destruction runs the other way: the fields go first, then the recorder, then CoreData. Code
    // in CoreData's own constructor or destructor therefore can't reach the overrides below.
    FakeCoreData();
    ~FakeCoreData() override;

    // The fields, real objects made at construction; a test may replace them.
    std::shared_ptr<CEIMLocContact> curContact() override;
    std::shared_ptr<CEIMLocCompany> locCorp() override;
    std::shared_ptr<KSUnCorp> unCorp() override;
    std::shared_ptr<KSUdefGroup> udefGroup() override;
    std::shared_ptr<UserConfig> userConfig() override;
    std::shared_ptr<CEIMList> messageList() override;
    // This getter and the next two, with their setters, are defined inline and touch just one
    // atomic each. They make no record, so a test can't count them among the calls and reading
    // them doesn't disturb the recorded order.
    bool roomIsOpen() override { return roomIsOpen_; }
    int mailUnreadCount() override { return mailUnreadCount_; }
    CoreDataDelegate* delegate() override { return delegate_; }
    // Stores the bare address and takes no ownership. The delegate has to outlive its use through
    // delegate(), or be cleared first with setDelegate(nullptr).
    void setDelegate(CoreDataDelegate* delegate) override { delegate_ = delegate; }
    // Unlike the shared_ptr getters above, this one has no field behind it in the class and no
    // setter beside it.
    std::shared_ptr<UdefGroupData> udefGroupData() override;

    // The own contact and the company are the two pointer fields with a setter. The others can
    // still be filled by a test through the object the getter returns, since a shared_ptr getter
    // hands out the object itself and not a copy of it.
    void setCurContact(std::shared_ptr<CEIMLocContact> contact);
    void setLocCorp(std::shared_ptr<CEIMLocCompany> company);
    void setRoomIsOpen(bool open) { roomIsOpen_ = open; }
    void setMailUnreadCount(int count) { mailUnreadCount_ = count; }

    // The operations: recorded, answered from setAnswer.
    void initSystemData(int clientKind) override;
    void startDownloadServiceDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void dataManagement() override;
    void resetUserData() override;
    void setOfflineStatus() override;
    void setOfflineStatusForiPad() override;
    void loadDataFromDatabaseForiPadWithJID(const std::string& jid) override;
    void loadDataFromDatabaseForSwitchAccount(const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void saveLoginInfo(const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void updateLoginInfoOptionValue(const std::shared_ptr<CEIMLoginInfo>& loginInfo) override;
    void stopStep() override;
    void setIsAutoLogin(bool isAutoLogin) override;
    std::uint8_t serviceConfig(int key) override;
    // No member keeps the value passed here, so it isn't what ties serviceConfig to a result. A
    // test that expects a changed setting to be read back has to set the answer for serviceConfig
    // as well.
    void setServiceConfigvalue(int key, std::uint8_t value) override;
    // In this lookup and the two after it the name is optional, which lets a caller pass no name
    // at all as something distinct from an empty one. The parameter types must stay as CoreData
    // declares them, because override turns a mismatch into a build error.
    std::shared_ptr<CEIMContact> contactnamecreateNewIfNotExist(const std::string& jid, const std::optional<std::string>& name, bool createNewIfNotExist) override;
    std::shared_ptr<CEIMContact> contactnamecreateStrangerIfNotExist(const std::string& jid, const std::optional<std::string>& name, bool createStrangerIfNotExist) override;
    std::shared_ptr<CEIMContact> createTemporaryContactname(const std::string& jid, const std::optional<std::string>& name) override;
    std::shared_ptr<CEIMContact> contactWithUID(const std::string& uid) override;
    std::shared_ptr<CEIMDept> deptObj(const std::string& deptId) override;
    std::shared_ptr<CEIMTitle> titleObj(const std::string& titleId) override;
    std::shared_ptr<CEIMCompany> companyWithCID(const std::string& cid) override;
    void reloadOrg() override;
    void reloadUdefGroup() override;
    void reloadUnCorp() override;
    void loadGroupContacts(const std::shared_ptr<CEIMGroup>& group) override;
    void loadUnCorpContacts(const std::shared_ptr<CEIMunCompany>& company) override;
    void updateCorpInfo() override;
    int loadCorpInfo() override;
    void updateUnCorpInfo(const std::string& cid) override;
    int loadUnCorpInfo(const std::string& cid) override;
    bool checkVCardIsExistdownloadIfNot(const std::string& jid, bool downloadIfNot) override;
    std::shared_ptr<CEIMvCard> loadVCard(const std::string& jid) override;
    std::shared_ptr<CEIMvCard> loadVCardFromDatabase(const std::string& jid) override;
    void updateVCard(const std::string& jid) override;
    void deleteVCardPhoto() override;
    void updateVCardPhotophotoPath(const std::string& photoType, const std::string& photoPath) override;
    void loadNextPageRecentMessages() override;
    void loadNextPageSucMessagesoffset(const std::string& peerJid, int offset) override;
    void loadNextPageMucMessagesoffset(const std::string& roomId, int offset) override;
    void loadNextPageSysMessage(int offset) override;
    // Results travel through the caller's vector here and in the next two methods, since the
    // return type is void. The caller owns that vector and must keep it alive for the whole call.
    void loadSUCMsgWithJIDoffsetmsgList(const std::string& peerJid, int offset, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList) override;
    void loadMucMsgWithRoomIDoffsetmsgList(const std::string& roomId, int offset, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList) override;
    void loadDetailMessageForRecentMsgdetailsList(const std::shared_ptr<CEIMRecentMsg>& recent, std::vector<std::shared_ptr<ns::Object>>& detailsList) override;
    std::vector<std::shared_ptr<CEIMBrtMsg>> loadBroadcastMessages(Range range) override;
    // The optional separates two outcomes that loadBroadcastMessages above can't tell apart:
    // nullopt means no list was obtained, while an engaged optional with an empty vector means a
    // list without rooms.
    std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> tryLoadMUCRoomRecentMsg(Range range) override;
    std::shared_ptr<CEIMBrtMsg> loadBrtMessageWithMid(const std::string& mid) override;
    void reprocessingUserMsgstartFTTask(const std::shared_ptr<CEIMUserMsg>& msg, bool startFTTask) override;
    void processExtMsgToObjectList(const std::shared_ptr<CEIMBrtMsg>& brtMsg) override;
    void deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg) override;
    void deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg) override;
    void removeIMessage(const std::shared_ptr<CEIMUserMsg>& msg) override;
    void clearMessage(int kind) override;
    void clearDownloadFiles() override;
    std::uintmax_t folderSizeAtPath(const std::filesystem::path& path) override;
    // The result goes out through attr and there is no return value to report success, so a caller
    // has to give attr a known state before the call.
    void queryMessageInDatabaseattr(const std::string& msgId, T_MU_MsgIndexAttr& attr) override;
    void popMessage(const std::string& msgId) override;
    ns::Date dateFromString(const std::string& text) override;
    std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithJID(const std::string& peerJid) override;
    std::shared_ptr<CEIMRecentMsg> loadRecentMsgWithRoomID(const std::string& roomId) override;
    std::shared_ptr<CEIMRecentMsg> queryMUCRoomRecentMsg(const std::string& roomId) override;
    int recentMsgSumUnreadCount() override;
    void deleteMessage(const std::shared_ptr<CEIMRecentMsg>& recent) override;
    void closeRecentMessage(const std::shared_ptr<CEIMRecentMsg>& recent) override;
    void updateRecentmsgStatusRead(const std::shared_ptr<CEIMRecentMsg>& recent) override;
    void updateRecentmsgStatusReadWithMsgRecordID(const std::string& msgRecordId) override;
    bool isCurrentSUCView(const std::string& peerJid) override;
    bool isCurrentMUCView(const std::string& roomId) override;
    void saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>& msg, int status, bool updateRecentMsg) override;
    void sucMsgfromJIDsentStatus(const std::shared_ptr<CEIMSUCMsg>& msg, const std::string& peerJid, bool sent) override;
    void saveLocationbusinessTyperecordid(const std::shared_ptr<CEIMUserLocation>& location, int businessType, std::int64_t recordId) override;
    std::shared_ptr<CEIMUserLocation> queryLocationInDatabaserecordid(int businessType, std::int64_t recordId) override;
    // A location is addressed by the pair of businessType and recordId. With (2, 10, 55) the call
    // names record 10 as the old id and 55 as the new one, both under type 2. The two ids share a
    // type, so swapping them compiles without a word and shows up just in the recorded arguments.
    void updateLocationoldBusinessRecordidnewBusinessRecordid(int businessType, std::int64_t oldRecordId, std::int64_t newRecordId) override;
    void updateFTResultWithTaskIDstatus(const std::string& taskId, int status) override;
    std::shared_ptr<CEIMMUCRoom> fetchMUCRoomcheckDB(const std::string& roomId, bool checkDB) override;
    void saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory) override;
    void mucMsgroomIDsentStatus(const std::shared_ptr<CEIMMUCMsg>& msg, const std::string& roomId, bool sent) override;
    void updateMucRoomStatusstatusnetStatus(const std::string& roomId, int status, int netStatus) override;
    std::shared_ptr<CEIMRecentMsg> saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>& room) override;
    void saveInvitedContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts, const std::shared_ptr<CEIMMUCRoom>& room) override;
    void iJoinRoomnetStatuscheckOtherContactsJoinStatus(const std::string& roomId, int netStatus, bool invitationsSent) override;
    void otherContactEnterMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status) override;
    void otherContactQuitMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status) override;
    void handleServerRoomList(const std::shared_ptr<EIM_MUC_QueryRoomListResult>& roomList) override;
    void handleServerRoomMemberList(const std::shared_ptr<EIM_MUC_RoomMemberList>& memberList) override;
    // bool and int convert to each other silently, so the order byMe, reason, netStatus isn't
    // enforced by the compiler. A call with (true, 3) and one with (3, true) both build, but the
    // second passes byMe as true and reason as 1.
    void roomClosedbyMereasonnetStatus(const std::string& roomId, bool byMe, int reason, int netStatus) override;
    void removeMucRoomQueryCache(const std::string& roomId) override;
    CoreDataSaveResult saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& brtMsg) override;
    // Addresses the message by its numeric record id, with mid as an optional extra. The next
    // method addresses it by mid, so the two aren't interchangeable for a message that has no mid
    // yet.
    void updateExtmsgstatusmid(std::int64_t recordId, int status, const std::optional<std::string>& mid) override;
    void updateExtmsgNcStatusncStatus(const std::string& mid, int ncStatus) override;
    void updateExtMsgStatus(const std::shared_ptr<CEIMBrtMsg>& brtMsg) override;
    CoreDataSaveResult saveMemoMessage(const std::shared_ptr<CEIMCMNMsg_Memo>& memo) override;
    CoreDataSaveResult saveUnionMessage(const std::shared_ptr<CEIMCMNMsg_UnionInfo>& notice) override;
    void saveKovaltSystemMessage(const std::shared_ptr<EIM_SysMsg>& msg) override;
    void setSystemMsgRead(const std::shared_ptr<CEIMSysMsg>& msg) override;
    // (The channel module's callback of the same name stays the store's: it passes on here.)
    using CoreData::channeldidReceiveWapTokentoken;
    // Declaring this name would hide the base overloads of the same name. The using line above
    // keeps them callable on the fake, and the override still takes the place of the base method
    // with this exact signature.
    void channeldidReceiveWapTokentoken(int code, const std::optional<std::string>& token) override;
    void createFTTask(const std::shared_ptr<CEIMFTTask>& task) override;
    bool isFileExistInDatabasesenderJIDroomid(const std::string& fileName, const std::optional<std::string>& senderJid, const std::optional<std::string>& roomId) override;
    void updateStatusForFTTask(const std::shared_ptr<CEIMFTTask>& task) override;
    void updateSidForFTTask(const std::shared_ptr<CEIMFTTask>& task) override;
    bool queryFTTaskExitsWithSid(const std::string& sid) override;
    std::vector<std::shared_ptr<CEIMFTTask>> searchLocalFFTaskWithFileHashfileSize(const std::string& hash, std::int32_t size) override;

private:
    // Copying a shared_ptr while another thread assigns to the same one is a data race, and the
    // six pointers below are plain members. Reads and replacements of them must hold this lock. It
    // is mutable so that a const method could take it too. It covers the pointers, not the
    // contents of the objects they lead to.
    mutable std::mutex fieldsMutex_;
    std::shared_ptr<CEIMLocContact> curContact_;
    std::shared_ptr<CEIMLocCompany> locCorp_;
    std::shared_ptr<KSUnCorp> unCorp_;
    std::shared_ptr<KSUdefGroup> udefGroup_;
    std::shared_ptr<UserConfig> userConfig_;
    std::shared_ptr<CEIMList> messageList_;
    // These three stand alone, with no rule linking one to another, so atomics suffice and the
    // mutex isn't needed. Before a test sets them, the room is closed, the mail count is 0 and
    // there is no delegate.
    std::atomic<bool> roomIsOpen_{false};
    std::atomic<int> mailUnreadCount_{0};
    std::atomic<CoreDataDelegate*> delegate_{nullptr};
};

}  // namespace kvfake
