#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DatabaseMan/CMobileDBDelegate.h"
#include "DatabaseMan/DBDriver/DBError.h"
#include "DatabaseMan/DBSchema.h"
#include "platform/foundation/Date.h"

class DBQueue;
class DBWork;
class DBConnection;
// Records and model classes of the system-table, chat, broadcast, task, receiver, recent-list
// and location operations.
struct T_MS_Config;
struct T_MU_ShortcutChannel;
class CEIMLoginInfo;
class CEIMMsgBase;
class CEIMSUCMsg;
class CEIMSysMsg;
class CEIMBrtMsg;
class CEIMMUCMsg;
class CEIMKVGroupMsg;
class CEIMToInfo;
class CEIMFTTask;
class CEIMFTTask_Image;
class CEIMRecentMsg;
class CEIMUserLocation;

// The local database: the device-wide system file (MS_ tables) and the current account's user
// file (MU_ tables), each an encrypted SQLCipher file entered only through its own serial
// queue. Every table operation is a method of this class (the table operations are added by
// their own files); this file holds the frame: opening and closing, the unit-of-work helpers,
// the shared helpers, and the creation and version steps (CMobileDBVersion.cpp).
//
// Thread-safe: any thread may call any method; each file's work is serialised by its queue.
// A unit of work must not call a public operation of the same file: that throws
// dispatch::ReentrantSyncError. The delegate is not owned and is called on the file's queue.
class CMobileDB {
public:
    CMobileDB();
    ~CMobileDB();
    CMobileDB(const CMobileDB&) = delete;
    CMobileDB& operator=(const CMobileDB&) = delete;

    // ---- files ----
    // Opens the file with the key (DBQueue::openWithKey: creates it encrypted when missing,
    // encrypts a plain copy in place, refuses a wrong key with SQLITE_NOTADB and leaves the file
    // untouched) and keeps it as the system / user file, replacing (and closing) the one held.
    // False when the open failed: the file is then absent, `error` and the delegate say why,
    // and later operations on it fail visibly. An empty key opens without a key. While a file is
    // being opened, operations on it from other threads (isOpen included) wait for the outcome;
    // a close waits for it too.
    [[nodiscard]] bool MS_OpenDBwithKey(const std::filesystem::path& path, std::string_view key,
                                        DBError* error = nullptr);
    void MS_CloseDB();
    [[nodiscard]] bool MU_OpenDBwithKey(const std::filesystem::path& path, std::string_view key,
                                        DBError* error = nullptr);
    // MU_OpenDBwithKey on a thread of its own, for an open whose outcome the caller does not
    // wait for (a new account's first open: its first encryption and two key derivations take a
    // while the login download spends on the network). The file counts as being opened from
    // this call on, so every operation on it waits for the outcome as above, and the call
    // returns at once. `done`, when set, hears the outcome on the opening thread once the
    // operations waiting for it have been let go (and, after a failure, the delegate told).
    void MU_OpenDBwithKeyInBackground(const std::filesystem::path& path, std::string_view key,
                                      std::function<void(bool opened, const DBError& error)> done = {});
    void MU_CloseDB();
    bool isOpen(DBFile file) const;

    CMobileDBDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(CMobileDBDelegate* delegate) { delegate_.store(delegate); }

    // ---- units of work (the frame of every table operation) ----
    // Runs `work` as one exclusive transaction on the file's queue, synchronously. Returns true
    // when the file is open, the transaction committed (or rolled back on request) and no
    // checked statement failed. With the file closed, nothing runs, the delegate hears of it
    // and false comes back.
    [[nodiscard]] bool inTransaction(DBFile file, const std::function<void(DBWork&)>& work);
    // As inTransaction, but all or nothing: when any checked statement of `work` failed, the
    // whole unit is rolled back. For writes that answer a new row's id (or a count): the answer
    // then always describes what the file holds.
    [[nodiscard]] bool inAtomicTransaction(DBFile file, const std::function<void(DBWork&)>& work);
    // Runs `work` as plain work (reads) on the file's queue; the same result rules.
    [[nodiscard]] bool inDatabase(DBFile file, const std::function<void(DBWork&)>& work);

    // Tells the delegate, if set, of a failure (DBWork calls this after a failed statement).
    void reportError(const DBError& error);
    // Reports a write refused before it reached the file (its data cannot be stored as given)
    // as a constraint failure with the reason.
    void refuseWrite(std::string_view reason);

    // ---- shared helpers ----
    // The part of a JID before / after its first "@"; nullopt when absent or without "@".
    static std::optional<std::string> UIDFromJID(const std::optional<std::string>& jid);
    static std::optional<std::string> CIDFromJID(const std::optional<std::string>& jid);
    // The start of the date's day (local zone) less `days` days; nullopt for a negative count.
    static std::optional<ns::Date> dateWithDaysagowithDate(int days, ns::Date date);
    // The greatest RecordID of a user table: 0 for an empty table, -1 when no row came back
    // (no user file, an unknown table name, a failed query).
    int MU_MaxIdentityID(const std::optional<std::string>& table);
    // The same on a connection already running on the user file's queue.
    static int MU_MaxIdentityIDPrivatewith(const std::optional<std::string>& table, DBConnection& db);

    // ---- creation and version steps ----
    // Create the missing tables (indexes, triggers) of the file and write its default rows.
    // True when every checked statement succeeded.
    [[nodiscard]] bool SysDbTableCreate();
    [[nodiscard]] bool UserDbTableCreate();
    // The stored version of the file (configuration row 1); nullopt when none can be read.
    std::optional<std::string> storedVersion(DBFile file);
    // Steps the file from its stored version to the current one ("2.1.1"; `target` is what the
    // owner asks for). False when the file is closed or a checked statement failed.
    bool SysDBUpdateWithVersion(std::string_view target);
    bool UserDBUpdateWithVersion(std::string_view target);
    // The step chains, entered at the stored version; an unknown version runs nothing.
    bool SysDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool UserDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool SysDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view target);
    bool UserDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view target);

    // Rewrites the stored transfer-task paths onto the current Documents folder. Runs inside
    // the caller's unit of work on the user file.
    static void updateFilePathData(DBWork& work);

    // ---- system tables, chats, system messages, broadcasts, transfer tasks, receivers,
    //      recent list, locations and search (defined in CMobileDB_*.cpp files) ----
    //
    // Conventions of this section: a message, task or entry argument is a pointer that may be
    // null (the operation then answers its guard result without touching the file); a list to
    // fill is a pointer to the caller's vector, appended to; text that may be absent is an
    // optional. Record ids are 64-bit. Every outside value is bound through "?" placeholders.
    // Writes run as one transaction, reads as one pass, on the file's queue, synchronously; a
    // failed statement (or a query whose rows break off with an error) goes to the delegate, a
    // write then answers false, 0 or -1, a list read false, and a read of one object null. The
    // `...Private...with` forms run inside a unit of work that the caller already holds on the
    // user file's queue; calling a public form from inside one throws (same queue).

    // System configuration (MS_Config).
    [[nodiscard]] bool MS_Config_QueryData(std::vector<T_MS_Config>* list);
    std::optional<std::string> MS_Config_QueryDataByID(std::int32_t configID);
    [[nodiscard]] bool MS_Config_UpdateData(const T_MS_Config& config);
    static bool MS_Config_InsertDataPrivatewith(const T_MS_Config& config, DBWork& work);

    // Login history (MS_LoginInfo with its MS_ControlResponseInfo rows).
    [[nodiscard]] bool MS_LoginInfo_InsertData(const CEIMLoginInfo* info);
    [[nodiscard]] bool MS_LoginInfo_UpdateData(const CEIMLoginInfo* info);
    [[nodiscard]] bool MS_LoginInfo_DeleteData(const std::optional<std::string>& loginName);
    // Appends the stored logins, newest first, with their control-server answers.
    [[nodiscard]] bool MS_LoginInfo_QueryData(std::vector<std::shared_ptr<CEIMLoginInfo>>* list);
    std::uint32_t MS_LoginInfo_QueryOptionValueForJID(const std::optional<std::string>& jid);
    [[nodiscard]] bool MS_LoginInfo_UpdateForJIDoptionValue(const std::optional<std::string>& jid, std::uint32_t optionValue);
    [[nodiscard]] bool MS_LoginInfo_UpdateAccountforJID(const std::optional<std::string>& account,
                                                        const std::optional<std::string>& jid);
    [[nodiscard]] bool MS_LoginInfo_UpdateNamewithJID(const std::optional<std::string>& name,
                                                      const std::optional<std::string>& jid);
    [[nodiscard]] bool MS_LoginInfo_UpdatePhotoFilePathwithJID(const std::optional<std::string>& path,
                                                               const std::optional<std::string>& jid);
    [[nodiscard]] bool MS_LoginInfo_UpdateOptionValueatConnectES(const CEIMLoginInfo* info, bool autoLogin);
    // The two writes of a login's record at once, in one transaction (one commit, with its syncs,
    // instead of two): MS_LoginInfo_InsertData then MS_LoginInfo_UpdateOptionValueatConnectES,
    // and the name then the photo path of MS_LoginInfo_UpdateNamewithJID and
    // MS_LoginInfo_UpdatePhotoFilePathwithJID (both values needed). Each statement runs, fails
    // and is reported as it would alone; true when all of them succeeded.
    [[nodiscard]] bool MS_LoginInfo_InsertDataAndOptionValue(const CEIMLoginInfo* info, bool autoLogin);
    [[nodiscard]] bool MS_LoginInfo_UpdateNameAndPhotoFilePathwithJID(const std::optional<std::string>& name,
                                                                      const std::optional<std::string>& path,
                                                                      const std::optional<std::string>& jid);
    [[nodiscard]] bool MS_LoginInfo_UpdateSecurityCodeforLoginName(const std::optional<std::string>& code,
                                                                   const std::optional<std::string>& loginName);

    // Single-chat messages (MU_SUCMsg). The insert answers the new row's id, read from the
    // connection inside the same transaction; -1 for an unknown direction, 0 for null.
    [[nodiscard]] std::int64_t MU_SUCMsg_InsertDatawithStatus(const CEIMSUCMsg* msg, std::int32_t status);
    [[nodiscard]] bool MU_SUCMsg_UpdateData(const CEIMSUCMsg* msg);
    [[nodiscard]] bool MU_SUCMsg_QueryDatadataInfo(std::int64_t recordID, CEIMSUCMsg* msg);
    std::shared_ptr<CEIMSUCMsg> MU_SUCMsg_QueryLatestWithJID(const std::optional<std::string>& jid);
    // Appends the page of `count` messages after the newest `offset` ones, oldest first.
    [[nodiscard]] bool MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(std::vector<std::shared_ptr<CEIMSUCMsg>>* list,
                                                                          const std::optional<std::string>& jid,
                                                                          std::int32_t count, std::int32_t offset,
                                                                          double interval);
    std::optional<std::string> MU_SUCMsg_QueryLastRecvID();
    [[nodiscard]] bool MU_SUCMsg_QueryRecordIDwithMsgID(std::int32_t* recordID, const std::optional<std::string>& msgID);
    [[nodiscard]] std::int32_t MU_SUCMsg_QueryCountrecordIDLimit(const std::optional<std::string>& jid,
                                                                 std::int64_t recordIDLimit);
    [[nodiscard]] bool MU_SUCMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status);
    [[nodiscard]] bool MU_SUCMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] bool MU_SUCMsg_UpdateStatusToReaded(const std::optional<std::string>& jid);
    [[nodiscard]] bool MU_SucMsg_SetMsgReadedWithJID(const std::optional<std::string>& jid);
    [[nodiscard]] bool updateSUCMsgAndRecntMsgSetUnReadCountToZerowithRecentMsgRecordID(
        const std::optional<std::string>& jid, const std::optional<std::string>& recentMsgRecordID);
    // Unread messages of the peer, or of every peer for nullopt.
    std::uint32_t MU_SucMsg_SumUnReadCount(const std::optional<std::string>& jid);
    [[nodiscard]] bool MU_SUCMsg_DeleteWithRecordID(std::int64_t recordID);
    // Deletes the peer's messages, or every message for nullopt.
    [[nodiscard]] bool MU_SUCMsg_DeleteData(const std::optional<std::string>& jid);
    std::shared_ptr<CEIMSUCMsg> MU_SucMsg_QueryLatestWithJID(const std::optional<std::string>& jid);
    static std::shared_ptr<CEIMSUCMsg> MU_SucMsg_QueryLatestWithJIDPrivatewith(const std::optional<std::string>& jid,
                                                                              DBWork& work);
    // The latest message of each peer, the most recently written peer first.
    [[nodiscard]] bool MU_Global_QuerySucMsgrange(std::vector<std::shared_ptr<CEIMSUCMsg>>* list, std::int32_t offset,
                                                  std::int32_t count);

    // System messages (MU_SysMsg). The insert answers the new row's id (same transaction).
    [[nodiscard]] std::int64_t MU_SysMsg_InsertData(const CEIMSysMsg* msg);
    [[nodiscard]] bool MU_SysMsg_QueryDatacountLimitoffset(std::vector<std::shared_ptr<CEIMSysMsg>>* list,
                                                           std::int32_t count, std::int32_t offset);
    std::shared_ptr<CEIMSysMsg> MU_SysMsg_QueryDataWithRecordID(std::optional<std::int64_t> recordID);
    static std::shared_ptr<CEIMSysMsg> MU_SysMsg_QueryDataWithRecordIDPrivatewith(std::int64_t recordID, DBWork& work);
    std::shared_ptr<CEIMSysMsg> MU_SysMsg_QueryDataWithMid(const std::optional<std::string>& mid);
    [[nodiscard]] bool MU_SysMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status);
    // Deletes one message and answers how many are left (counted in the same transaction).
    [[nodiscard]] std::int32_t MU_SysMsg_DeleteMsg(std::int64_t recordID);
    [[nodiscard]] bool MU_SysMsg_Clear();
    std::uint32_t MU_SysMsg_SumUnReadCount();
    std::shared_ptr<CEIMSysMsg> MU_SysMsg_QueryLatest();
    static std::shared_ptr<CEIMSysMsg> MU_SysMsg_QueryLatestPrivate(DBWork& work);

    // Receivers of broadcasts (message type 2) and file tasks (6) (MU_MsgTosInfo).
    static void MU_MsgTosInfo_InsertDataPrivatemsgRecordIDMidmsgTypemsgSubTypewith(
        const CEIMToInfo* tos, const std::string& msgRecordID, const std::optional<std::string>& mid,
        std::int32_t msgType, std::int32_t msgSubType, DBWork& work);
    [[nodiscard]] bool MU_MsgTosInfo_InsertDatamsgRecordIDMidmsgTypemsgSubType(const CEIMToInfo* tos, const std::string& msgRecordID,
                                                                 const std::optional<std::string>& mid,
                                                                 std::int32_t msgType, std::int32_t msgSubType);
    static void MU_MsgTosInfo_QueryDataPrivatewithRecordIDOrMidwithLocalCompanyIDwith(
        CEIMToInfo* tos, const std::optional<std::string>& recordIDOrMid,
        const std::optional<std::string>& localCompanyID, DBWork& work);
    void MU_MsgTosInfo_QueryDatawithRecordIDOrMidwithLocalCompanyID(CEIMToInfo* tos,
                                                                    const std::optional<std::string>& recordIDOrMid,
                                                                    const std::optional<std::string>& localCompanyID);
    [[nodiscard]] std::int32_t MU_MsgTosInfo_QuerySumCountWithRecordID(std::int64_t recordID);
    static void MU_MsgTosInfo_UpdateMidPrivatewithMsgRecordIDwith(const std::optional<std::string>& mid,
                                                                  std::int64_t recordID, DBWork& work);
    [[nodiscard]] bool MU_MsgTosInfo_UpdateMidwithMsgRecordID(const std::optional<std::string>& mid, std::int64_t recordID);
    static void MU_MsgTosInfo_DeleteDataPrivatewith(const std::optional<std::string>& msgRecordID, DBWork& work);
    [[nodiscard]] bool MU_MsgTosInfo_DeleteData(const std::optional<std::string>& msgRecordID);

    // Latest room and group messages (the recent list attaches them).
    std::shared_ptr<CEIMMUCMsg> MU_MucMsg_QueryLatestWithRoomID(const std::optional<std::string>& roomID);
    static std::shared_ptr<CEIMMUCMsg> MU_MucMsg_QueryLatestWithRoomIDPrivatewith(const std::optional<std::string>& roomID,
                                                                                 DBWork& work);
    static std::shared_ptr<CEIMKVGroupMsg> MU_KVGroupMsg_QueryLatestWithGroupIDPrivatewith(
        const std::optional<std::string>& groupID, DBWork& work);

    // Broadcasts and their replies (MU_ExtMsg). The insert answers the row's id (-1 for null).
    [[nodiscard]] std::int64_t MU_ExtMsg_InsertData(const CEIMBrtMsg* msg);
    [[nodiscard]] bool MU_ExtMsg_UpdateStatusstatus(std::int64_t recordID, std::int32_t status);
    [[nodiscard]] bool MU_ExtMsg_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] bool MU_ExtMsg_UpdateMidwithRecordID(const std::optional<std::string>& mid, std::int64_t recordID);
    [[nodiscard]] bool MU_ExtMsg_UpdateNcStatusstatus(const std::optional<std::string>& mid, std::int32_t ncStatus);
    [[nodiscard]] bool MU_ExtMsg_UpdateNctypencType(std::int64_t recordID, std::int32_t ncType);
    [[nodiscard]] bool MU_ExtMsg_DeleteData(const CEIMBrtMsg* msg);
    [[nodiscard]] bool MU_ExtMsg_DeleteDataWithRecordID(std::int64_t recordID);
    [[nodiscard]] bool MU_EXtMsg_ClearData();
    [[nodiscard]] bool MU_EXtMsg_HandleReplayExtMsgWithoutOriginalMsgcurrentUserName(
        const std::optional<std::string>& ownJID, const std::optional<std::string>& ownName);
    // Appends one page of broadcasts (replies excluded), newest activity first, with replies.
    [[nodiscard]] bool MU_ExtMsg_QueryDatarangecompanyid(std::vector<std::shared_ptr<CEIMBrtMsg>>* list,
                                                         std::int32_t offset, std::int32_t count,
                                                         const std::optional<std::string>& companyID);
    std::shared_ptr<CEIMBrtMsg> MU_ExtMsg_QueryDataWithRecordIDcompanyid(std::int64_t recordID,
                                                                         const std::optional<std::string>& companyID);
    std::shared_ptr<CEIMBrtMsg> MU_ExtMsg_QueryDataWithMidcompanyid(const std::optional<std::string>& mid,
                                                                    const std::optional<std::string>& companyID);
    static bool MU_ExtMsg_QueryDataPrivatedataInfowithLocCompanyIDwith(std::int64_t recordID, CEIMBrtMsg* msg,
                                                                      const std::optional<std::string>& companyID,
                                                                      DBWork& work);
    [[nodiscard]] bool MU_ExtMsg_QueryDatadataInfowithLocCompanyID(std::int64_t recordID, CEIMBrtMsg* msg,
                                                                   const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_ExtMsg_QueryRevertMsgwithReMidcompanyID(std::vector<std::shared_ptr<CEIMBrtMsg>>* list,
                                                                  const std::optional<std::string>& reMid,
                                                                  const std::optional<std::string>& companyID);
    std::uint32_t MU_ExtMsg_SumUnReadCount();
    [[nodiscard]] std::int32_t MU_ExtMsg_TotalCount();
    [[nodiscard]] bool MU_ExtMsg_Exist(std::int64_t recordID);
    [[nodiscard]] bool MU_ExtMsg_ExistWithMid(const std::optional<std::string>& mid);
    [[nodiscard]] std::int64_t MU_ExtMsg_QueryRecordIDWithMid(const std::optional<std::string>& mid);
    // Broadcast (not reply) and system-message history, newest index time first, read in one
    // pass. False, with nothing appended, when the file could not be read.
    [[nodiscard]] bool MU_Global_QueryMsgrangecorpID(std::vector<std::shared_ptr<CEIMMsgBase>>* list,
                                                     std::int32_t offset, std::int32_t count,
                                                     const std::optional<std::string>& corpID);

    // File-transfer tasks (MU_FTTask, MU_FTTask_Image, MU_FTTask_Voice).
    [[nodiscard]] bool MU_FTTask_InsertData(const CEIMFTTask* task);
    [[nodiscard]] bool MU_FTTask_UpdateData(const CEIMFTTask* task);
    [[nodiscard]] bool MU_FTTask_DeleteWithTaskID(const std::optional<std::string>& taskID);
    // Deletes every task except those of the listed rooms (ids joined by ","), or every task.
    [[nodiscard]] bool MU_FTTask_DeleteExclued(const std::optional<std::string>& roomIDs);
    [[nodiscard]] bool MU_FTTask_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] bool MU_FTTask_UpdateStatuswithTaskID(std::int32_t status, const std::optional<std::string>& taskID);
    [[nodiscard]] bool MU_FTTask_UpdateSIDwithTaskID(const std::optional<std::string>& sid,
                                                     const std::optional<std::string>& taskID);
    [[nodiscard]] bool MU_FTTask_UpdateStatuswithFileType(std::int32_t status, std::int32_t fileType);
    [[nodiscard]] bool MU_FTTask_Voice_UpdateStatuswithTaskID(std::int32_t playStatus,
                                                              const std::optional<std::string>& taskID);
    [[nodiscard]] bool MU_FTTask_Voice_UpdateTotalTimewithTaskID(std::int16_t totalTime,
                                                                 const std::optional<std::string>& taskID);
    [[nodiscard]] bool MU_FTTask_ExitsWithTaskID(const std::optional<std::string>& taskID);
    [[nodiscard]] bool MU_FTTask_ExitsWithSid(const std::optional<std::string>& sid);
    [[nodiscard]] bool MU_FTTask_FileExitsWithFileNamewithSenderJIDwithRoomID(const std::optional<std::string>& fileName,
                                                                              const std::optional<std::string>& senderJID,
                                                                              const std::optional<std::string>& roomID);
    std::optional<std::vector<std::shared_ptr<CEIMFTTask>>> MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(
        std::int64_t fileSize, const std::optional<std::string>& fileHash, const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(
        std::uint32_t formType, const std::optional<std::string>& companyID, const std::optional<std::string>& groupID,
        std::vector<std::shared_ptr<CEIMFTTask>>* list);
    std::shared_ptr<CEIMFTTask> MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(const std::optional<std::string>& taskID,
                                                                                  const std::optional<std::string>& companyID,
                                                                                  std::int32_t fileType);
    std::shared_ptr<CEIMFTTask> MU_FTTask_QueryDataWithSIDwithLocalCompanyIDwithFileType(
        const std::optional<std::string>& id, const std::optional<std::string>& companyID, std::int32_t fileType);
    std::shared_ptr<CEIMFTTask_Image> MU_FTTask_QueryDataExtrawithLocalCompanyID(const std::optional<std::string>& imgID,
                                                                                 const std::optional<std::string>& companyID);
    std::optional<std::string> MU_FTTask_Image_QueryImageIDWithTaskID(const std::optional<std::string>& taskID);
    std::int16_t MU_FTTask_Voice_QueryStatusWithTaskID(const std::optional<std::string>& taskID);
    std::int16_t MU_FTTask_Voice_QueryTotalTimeWithTaskID(const std::optional<std::string>& taskID);
    static std::optional<std::string> MU_FTTask_Image_QueryImageIDWithTaskIDPrivatewith(
        const std::optional<std::string>& taskID, DBWork& work);
    static std::int16_t MU_FTTask_Voice_QueryStatusWithTaskIDPrivatewith(const std::optional<std::string>& taskID,
                                                                       DBWork& work);
    static std::int16_t MU_FTTask_Voice_QueryTotalTimeWithTaskIDPrivatewith(const std::optional<std::string>& taskID,
                                                                          DBWork& work);

    // Recent conversations (MU_RecentMsg). A stored status reads back as stored.
    [[nodiscard]] std::int64_t MU_RecentMsg_InsertData(const CEIMRecentMsg* entry);
    [[nodiscard]] bool MU_RecentMsg_ReplaceData(const CEIMRecentMsg* entry);
    [[nodiscard]] bool MU_RecentMsg_UpdateData(const CEIMRecentMsg* entry);
    [[nodiscard]] bool MU_RecentMsg_UpdateDataWithoutMsg(const CEIMRecentMsg* entry);
    [[nodiscard]] bool MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(std::int32_t count, std::int64_t recordID);
    [[nodiscard]] bool MU_RecentMsg_UpdateStatuswithRecordID(std::int32_t status, std::int64_t recordID);
    [[nodiscard]] bool MU_RecentMsg_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] bool MU_RecentMsg_UpdateFlagWithRecordIDflag(std::int64_t recordID, std::int32_t flag);
    [[nodiscard]] bool MU_RecentMsg_UpdateDataIfSendSucMsgFailed(const std::optional<std::string>& jid);
    [[nodiscard]] bool MU_RecentMsg_UpdateDataIfSendMucMsgFailed(const std::optional<std::string>& roomID);
    [[nodiscard]] bool MU_RecentMsg_DeleteData(std::int64_t recordID);
    [[nodiscard]] bool MU_RecentMsg_DeleteDatamsgRecordID(std::int32_t msgType, const std::optional<std::string>& key);
    // Deletes every row except those of the listed rooms (ids joined by ","), or every row.
    [[nodiscard]] bool MU_RecentMsg_DeleteExcluede(const std::optional<std::string>& roomIDs);
    std::int32_t MU_RecentMsg_SumUnReadCount();
    // One page of entries with their latest messages; flag -1 any, kind 0 any.
    [[nodiscard]] bool MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(
        std::vector<std::shared_ptr<CEIMRecentMsg>>* list, std::int32_t count, std::int32_t offset,
        std::int32_t visibleFlag, std::int32_t msgType, const std::optional<std::string>& companyID);
    std::shared_ptr<CEIMRecentMsg> MU_RecentMsg_QueryDataWithRecordIDwithLocCompanyID(
        std::int64_t recordID, const std::optional<std::string>& companyID);
    std::shared_ptr<CEIMRecentMsg> MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(
        std::int32_t msgType, const std::optional<std::string>& key, const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_RecentMsg_QueryBrtMsgcountLimitoffsetwithLocCompanyID(
        std::vector<std::shared_ptr<CEIMRecentMsg>>* list, std::int32_t count, std::int32_t offset,
        const std::optional<std::string>& companyID);
    [[nodiscard]] std::int32_t MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(std::int32_t msgType,
                                                                                const std::optional<std::string>& key);

    // Web-app channel shortcuts (MU_ShortcutChannel).
    [[nodiscard]] bool MU_ShortcutChannel_ReplaceData(const T_MU_ShortcutChannel* shortcut);
    [[nodiscard]] bool MU_ShortcutChannel_UpdateFOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                                           const std::optional<std::string>& jid);
    // Channel id -1 deletes every shortcut of the JID.
    [[nodiscard]] bool MU_ShortcutChannel_DeleteWithChannelIDwithJID(std::int32_t channelID,
                                                                     const std::optional<std::string>& jid);
    [[nodiscard]] bool MU_ShortcutChannel_QueryDatawithJID(std::vector<T_MU_ShortcutChannel>* list,
                                                           const std::optional<std::string>& jid);

    // Location fixes of chat messages (MU_UserLocation): business type 1 chat, 2 room.
    [[nodiscard]] bool MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        const CEIMUserLocation* location, const std::optional<std::string>& uid, const std::optional<std::string>& cid,
        std::int32_t businessType, const std::optional<std::string>& businessRecordID);
    [[nodiscard]] bool MU_UserLocation_UpdateBusinessRecordIDwithOldBusinessRecordIDwithBusinessType(
        const std::optional<std::string>& recordID, const std::optional<std::string>& oldRecordID,
        std::int32_t businessType);
    std::shared_ptr<CEIMUserLocation> MU_UserLocation_QueryDatawithBusinessRecordID(
        std::int32_t businessType, const std::optional<std::string>& businessRecordID);
    [[nodiscard]] bool MU_UserLocation_ClearData();

    // The room administrator's JID ("<uid>@<company id>") from a room id "<name>_<uid>@<svc>.<cid>";
    // nullopt when the id lacks ".", "@" or "_", or its last "_" does not precede its first "@".
    static std::optional<std::string> extractAdminJIDFromRoomID(const std::optional<std::string>& roomID);


    // ---- company, directory, partner and group tables, rooms, room messages and
    //      user-defined groups (defined in CMobileDB_*.cpp files) ----
    //
    // All run on the user file's queue, synchronously, from any thread. Writes run as one
    // transaction and return true when the file is open and every checked statement succeeded
    // (false from a guard: an absent required argument touches nothing). A failed statement is
    // reported to the delegate and the rest of the unit still runs. List reads append to the
    // caller's list. Model objects are shared with the caller; new ones pass to the caller.
    // Names ending in Privatewith run inside a unit of work the caller already holds.
    // Model and record types are named with `class` / `struct` here so that this header needs
    // none of their headers.

    // A page of rows: skip `location`, take `length`.
    struct Range {
        std::int32_t location = 0;
        std::int32_t length = 0;
    };

    // -- own company, resources, configuration rows (CMobileDB_Company.cpp) --
    // The whole downloaded own-company tree in one transaction: company row, resources (the
    // company's earlier resource rows removed first), every stored unit and person marked
    // stopped, then the download's departments, titles, people and assignments, then config
    // row 2. A null company stores nothing and returns false.
    [[nodiscard]] bool MU_Company_InitializeData(const std::shared_ptr<class CEIMLocCompany>& company);
    [[nodiscard]] bool MU_Company_InsertData(const std::shared_ptr<class CEIMLocCompany>& company);
    [[nodiscard]] bool MU_Company_UpdateData(const std::shared_ptr<class CEIMLocCompany>& company);
    [[nodiscard]] bool MU_Company_UpdateOrgVerOrgVer(const std::optional<std::string>& version,
                                                     const std::optional<std::string>& companyID);
    // A new own company filled from its row and resources; null without a row.
    std::shared_ptr<class CEIMLocCompany> MU_Company_QueryData(const std::optional<std::string>& companyID);
    // Fills the given company (its resource list replaced, never appended twice). False, with
    // the company left as it was, when there is no row or the read failed.
    [[nodiscard]] bool MU_Company_QueryDatawithCID(const std::shared_ptr<class CEIMLocCompany>& company,
                                     const std::optional<std::string>& companyID);
    bool MU_Company_QueryExist(const std::optional<std::string>& companyID);
    std::optional<std::string> MU_Company_QueryOrgVer(const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_Config_InsertData(const std::optional<struct T_MU_Config>& record);
    static bool MU_Config_InsertDataPrivatewith(const struct T_MU_Config& record, DBWork& work);
    [[nodiscard]] bool MU_Config_UpdateData(const std::optional<struct T_MU_Config>& record);
    // configID -1 reads every row.
    bool MU_Config_QueryDatadataList(std::int32_t configID, std::vector<struct T_MU_Config>& list);
    std::optional<std::string> MU_Config_QueryDataByID(std::int32_t configID);
    bool MU_Config_QueryDataByIDvalue(std::int32_t configID, std::string& value);
    // Stores the organisation version of a company inside the caller's unit of work.
    static void MU_Company_StoreOrgVersionPrivatewith(const std::optional<std::string>& version,
                                                      const std::optional<std::string>& companyID, DBWork& work);

    // -- departments and titles (CMobileDB_Dept.cpp) --
    [[nodiscard]] bool MU_Dept_InsertDataparentDeptwithVersion(const std::shared_ptr<class CEIMDept>& dept,
                                                               const std::shared_ptr<class CEIMDept>& parentDept,
                                                               const std::optional<std::string>& version);
    [[nodiscard]] bool MU_Dept_UpdateDataoldParentDeptwithVersion(const std::shared_ptr<class CEIMDept>& dept,
                                                                  const std::shared_ptr<class CEIMDept>& oldParentDept,
                                                                  const std::optional<std::string>& version);
    [[nodiscard]] bool MU_Dept_UpdateDatawithDeptIDwithCompanyID(bool expanded, const std::optional<std::string>& deptID,
                                                                 const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_Dept_StopDeptwithVersion(const std::shared_ptr<class CEIMDept>& dept,
                                                   const std::optional<std::string>& version);
    [[nodiscard]] bool MU_Dept_ForderDeptwithVerdion(const std::shared_ptr<class CEIMDept>& dept,
                                                     const std::optional<std::string>& version);
    // Active departments of the company, by parent id then order: own-company objects when
    // companyID equals locCompanyID, partner objects otherwise.
    bool MU_Dept_QueryDatadataListlocCompanyID(const std::optional<std::string>& companyID,
                                               std::vector<std::shared_ptr<class CEIMDept>>& list,
                                               const std::optional<std::string>& locCompanyID);
    [[nodiscard]] bool MU_Title_InsertDatacompany(const std::shared_ptr<class CEIMTitle>& title,
                                                  const std::shared_ptr<class CEIMCompany>& company);
    [[nodiscard]] bool MU_Title_StopTitlecompany(const std::shared_ptr<class CEIMTitle>& title,
                                                 const std::shared_ptr<class CEIMCompany>& company);
    // Active titles of the company, in order (stopped titles stay out of the tree).
    bool MU_Title_QueryDatadataListlocCompanyID(const std::optional<std::string>& companyID,
                                                std::vector<std::shared_ptr<class CEIMTitle>>& list,
                                                const std::optional<std::string>& locCompanyID);
    bool MU_Title_QueryTitleNametitleName(const std::optional<std::string>& titleID, std::string& titleName);
    std::optional<std::string> MU_Title_QueryTitleNameByTitleID(const std::optional<std::string>& titleID);
    [[nodiscard]] bool MU_Title_ClearTable();
    // Row writers shared by the bulk stores (inside the caller's unit of work).
    static void MU_Dept_ReplacePrivatewith(const class CEIMDept& dept, const std::string& companyID, DBWork& work);
    static void MU_Title_ReplacePrivatewith(const class CEIMTitle& title, const std::string& companyID, DBWork& work);

    // -- organisation contact groups (CMobileDB_OrgGroup.cpp) --
    [[nodiscard]] bool MU_Group_InitializeDatagroupVer(const std::vector<std::shared_ptr<class CEIMGroup>>& groups,
                                                       const std::optional<std::string>& groupVersion);
    // Stores the group's members (the group's earlier member rows replaced), optionally their
    // contact rows, then the group's count, name and version.
    [[nodiscard]] bool MU_GroupContact_InsertDatawithOtherInfo(const std::shared_ptr<class CEIMGroup>& group,
                                                               bool withContacts);
    [[nodiscard]] bool MU_Group_UpdateUserCountgroup(std::int32_t count, const std::optional<std::string>& groupID);
    bool MU_Group_QueryDatadataList(const std::optional<std::string>& groupID,
                                    std::vector<std::shared_ptr<class CEIMGroup>>& list);
    bool MU_Group_QueryDatadataInfo(const std::optional<std::string>& groupID,
                                    const std::shared_ptr<class CEIMGroup>& group);
    std::optional<std::string> MU_Group_QueryVersion(const std::optional<std::string>& groupID);
    [[nodiscard]] bool MU_Group_ClearTable();
    bool MU_GroupContact_QueryDatadataList(const std::optional<std::string>& groupID,
                                           std::vector<struct T_MU_GroupContact>& list);
    // 0 without an id; -1 when no row came back.
    std::int32_t MU_GroupContact_QueryCountByGroupID(const std::optional<std::string>& groupID);
    [[nodiscard]] bool MU_GroupContact_ClearTable();
    [[nodiscard]] bool MU_GroupContact_DeleteDatacompany(const std::optional<std::string>& userID,
                                                         const std::optional<std::string>& companyID);

    // -- partner companies (CMobileDB_UnCompany.cpp) --
    [[nodiscard]] bool MU_unCompany_InitializeDatacompanyVer(const std::vector<std::shared_ptr<class CEIMunCompany>>& companies,
                                                             const std::optional<std::string>& companyVersion);
    // One partner's people, titles and departments; its earlier people and assignments are
    // replaced and units the download no longer holds are marked stopped.
    [[nodiscard]] bool MU_unContact_InsertData(const std::shared_ptr<class CEIMunCompany>& company);
    [[nodiscard]] bool MU_unCompany_UpdateCorpExInfo(const std::shared_ptr<class CEIMunCompany>& company);
    [[nodiscard]] bool MU_unCompany_UpdateCorpInfocodenameuserCountversionforder(
        const std::optional<std::string>& companyID, const std::optional<std::string>& code,
        const std::optional<std::string>& name, std::int32_t userCount, const std::optional<std::string>& version,
        std::int32_t forder);
    bool MU_unCompany_QueryDatadataList(const std::optional<std::string>& companyID,
                                        std::vector<std::shared_ptr<class CEIMunCompany>>& list);
    std::int32_t MU_unCompany_QueryCorpCount(const std::optional<std::string>& companyID);
    std::optional<std::string> MU_unCompany_QueryVersion(const std::optional<std::string>& companyID);
    [[nodiscard]] bool MU_unCompany_ClearTable();
    bool MU_unContact_QueryDataByUnCorpIDdataList(const std::optional<std::string>& companyID,
                                                  std::vector<std::shared_ptr<class CEIMunContact>>& list);
    bool MU_unContact_QueryDatadataList(const std::optional<std::string>& userID,
                                        std::vector<std::shared_ptr<class CEIMunContact>>& list);
    std::int32_t MU_unContact_QueryCountByUnCorpID(const std::optional<std::string>& companyID);
    std::int32_t MU_unContact_QueryCountByUserID(const std::optional<std::string>& userID);
    [[nodiscard]] bool MU_unContact_ClearTable();

    // -- cached vCards (CMobileDB_VCard.cpp) --
    [[nodiscard]] bool MU_vCard_InsertData(const std::shared_ptr<class CEIMvCard>& card);
    [[nodiscard]] bool MU_vCard_UpdateAccountforJID(const std::optional<std::string>& account,
                                                    const std::optional<std::string>& jid);
    [[nodiscard]] bool MU_vCard_UpdatePhotoTypephotoFilePathByJID(const std::optional<std::string>& photoType,
                                                                  const std::optional<std::string>& photoFilePath,
                                                                  const std::optional<std::string>& jid);
    bool MU_vCard_QueryDatadataList(const std::optional<std::string>& jid,
                                    std::vector<std::shared_ptr<class CEIMvCard>>& list);
    // -1 without a JID, 0 when no row came back.
    std::int32_t MU_vCard_QueryCountByJID(const std::optional<std::string>& jid);

    // -- own-company people and assignments (CMobileDB_Contact.cpp) --
    [[nodiscard]] bool MU_Contact_InsertDatawithVersion(const std::shared_ptr<class CEIMContact>& contact,
                                                        const std::optional<std::string>& version);
    [[nodiscard]] bool MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(
        const std::shared_ptr<class CEIMContact>& contact, const std::optional<std::string>& version,
        const std::optional<std::string>& oldDeptID, const std::optional<std::string>& oldTitleID,
        std::int32_t oldFOrder);
    // Stops the person (Status 2), lowering its unit counts and removing its assignment.
    [[nodiscard]] bool MU_Contact_UpdateDatawithVersion(const std::shared_ptr<class CEIMContact>& contact,
                                                        const std::optional<std::string>& version);
    [[nodiscard]] bool MU_Contact_UpdateNameWithUIDwithName(const std::optional<std::string>& userID,
                                                            const std::optional<std::string>& name);
    [[nodiscard]] bool MU_Contact_UpdateKeywordsWithArray(const std::vector<std::shared_ptr<class CEIMContact>>& contacts);
    [[nodiscard]] bool MU_Contact_UpdateSignatureWithArray(const std::vector<std::shared_ptr<class CEIMContact>>& contacts);
    bool MU_Contact_QueryDatadataList(const std::optional<std::string>& userID,
                                      std::vector<std::shared_ptr<class CEIMLocContact>>& list);
    bool MU_Contact_QueryDataByDeptIDdataList(const std::optional<std::string>& deptID,
                                              std::vector<std::shared_ptr<class CEIMLocContact>>& list);
    std::optional<std::string> MU_Contact_QueryDeptIDWithUID(const std::optional<std::string>& userID);
    [[nodiscard]] bool MU_ContactTitle_InsertData(const std::optional<struct T_MU_ContactTitle>& record);
    bool MU_ContactTitle_QueryTitleIDByUIDvalue(const std::optional<std::string>& userID, std::string& value);
    bool MU_ContactTitle_QueryDeptIDByUIDvalue(const std::optional<std::string>& userID, std::string& value);
    [[nodiscard]] bool MU_ContactTitle_ClearTable();
    // Every person's links, one read each, answering per user id what the per-person reads above
    // answer (the first row in key order): the department of its own row, as
    // MU_Contact_QueryDeptIDWithUID (deptID), and the department and title of its first
    // assignment row, as MU_ContactTitle_QueryDeptIDByUIDvalue and ..._QueryTitleIDByUIDvalue
    // (assignmentDeptID, titleID). Each read fills its own fields of the entries, so both may
    // fill one map. For loading a whole directory without two queries per person. False when
    // the read failed.
    struct ContactLink {
        std::string deptID;
        std::string assignmentDeptID;
        std::string titleID;
    };
    using ContactLinks = std::unordered_map<std::string, ContactLink>;
    bool MU_Contact_QueryDeptIDsByUID(ContactLinks& links);
    bool MU_ContactTitle_QueryLinksByUID(ContactLinks& links);
    // Row writers shared by the bulk stores (inside the caller's unit of work): the person's
    // row (own or partner table) with the given department id.
    static void MU_Contact_ReplacePrivatewith(const class CEIMContact& contact, const std::string& deptID,
                                              DBWork& work);
    static void MU_unContact_ReplacePrivatewith(const class CEIMContact& contact, const std::string& deptID,
                                                DBWork& work);

    // -- room messages and the message index (CMobileDB_MUCMsg.cpp) --
    // 1 (setting exists and status when the id is indexed), 0 without an id.
    std::int32_t MU_MsgIndex_QueryAttrattr(const std::optional<std::string>& msgID, struct T_MU_MsgIndexAttr& attr);
    std::int32_t MU_MsgIndex_QuerySysDatacountLimitoffset(std::vector<std::shared_ptr<class CEIMSysMsg>>& list,
                                                          std::int32_t count, std::int32_t offset);
    // Stores the message and, in the same transaction, moves its room's latest-message time and
    // id. Returns its RecordID; -1 when nothing was stored (null message, unknown direction).
    [[nodiscard]] std::int32_t MU_MUCMsg_InsertDatawithStatus(const std::shared_ptr<class CEIMMUCMsg>& msg, std::int32_t status);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateData(const std::shared_ptr<class CEIMMUCMsg>& msg);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateMsgID(const std::shared_ptr<class CEIMMUCMsg>& msg);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateStatusstatus(std::int32_t recordID, std::int32_t status);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateStatusToReaded(const std::optional<std::string>& roomID);
    [[nodiscard]] std::int32_t MU_MUCMsg_UpdateStatusToReadedWithRoomID(const std::optional<std::string>& roomID);
    std::int32_t updateMUCMsgAndRecntMsgSetUnReadCountToZerowithRecentMsgRecordID(
        const std::optional<std::string>& roomID, std::int32_t recentRecordID);
    // Unread messages of the room, or of every room without an id.
    std::int32_t MU_MucMsg_SumUnReadCount(const std::optional<std::string>& roomID);
    bool MU_MUCMsg_QueryExistWithMsgID(const std::optional<std::string>& msgID);
    // The rows of this user's messages in the room that say `text` and have no room id yet
    // (their echo never reached the store), oldest first.
    std::vector<std::int32_t> MU_MUCMsg_QueryOwnWithoutMsgID(const std::string& roomID, const std::string& text);
    std::optional<std::string> MU_MUCMsg_QueryLatestDataForRoom(const std::optional<std::string>& roomID);
    std::shared_ptr<class CEIMMUCMsg> MU_MUCMsg_QueryLastMsgWithRoomID(const std::optional<std::string>& roomID);
    void MU_MUCMsg_QueryDataroomID(std::vector<std::shared_ptr<class CEIMMUCMsg>>& list,
                                   const std::optional<std::string>& roomID);
    // One page of the room's history, oldest first, put in front of the list; DispTime marks a
    // message written more than `interval` seconds after the list's last one.
    std::int32_t MU_MUCMsg_QueryDataroomIDcountLimitoffsetinterval(std::vector<std::shared_ptr<class CEIMMUCMsg>>& list,
                                                                   const std::optional<std::string>& roomID,
                                                                   std::int32_t count, std::int32_t offset,
                                                                   double interval);
    [[nodiscard]] std::int32_t MU_MUCMsg_DeleteWithRecordID(std::int32_t recordID);
    [[nodiscard]] std::int32_t MU_MUCMsg_DeleteData(const std::optional<std::string>& roomID);

    // -- rooms and members (CMobileDB_MUCRoom.cpp) --
    [[nodiscard]] std::int32_t MU_MUCRoom_InsertData(const std::shared_ptr<class CEIMMUCRoom>& room);
    [[nodiscard]] std::int32_t MU_MUCRoom_UpdateStatusstatus(const std::optional<std::string>& roomID, std::int32_t status);
    [[nodiscard]] std::int32_t MU_MUCRoom_UpdateStatuswithOldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] std::int32_t MU_MUCRoom_UpdateEndTimevalue(const std::optional<std::string>& roomID,
                                               const std::optional<ns::Date>& endTime);
    [[nodiscard]] std::int32_t MU_MUCRoom_UpdateMsgIDmsgID(const std::optional<std::string>& roomID,
                                             const std::optional<std::string>& msgID);
    // Removes the room with its messages and members.
    [[nodiscard]] std::int32_t MU_MUCRoom_DeleteData(const std::optional<std::string>& roomID);
    // Removes every room (with messages and members) but the ids of the comma-joined list;
    // every room without a list. The ids are bound, never written into the statement.
    [[nodiscard]] std::int32_t MU_MUCRoom_DeleteDataExcluede(const std::optional<std::string>& keptRoomIDs);
    [[nodiscard]] std::int32_t MU_MUCRoom_ClearData();
    // Removes the rooms in status 1 or 3 with their messages, members and recent rows.
    [[nodiscard]] std::int32_t MU_MUCRoom_DeleteCreateFailedRoom();
    std::shared_ptr<class CEIMMUCRoom> MU_MUCRoom_QueryDataWithRoomID(const std::optional<std::string>& roomID);
    static std::shared_ptr<class CEIMMUCRoom> MU_MUCRoom_QueryDataWithRoomIDPrivatewith(
        const std::optional<std::string>& roomID, DBWork& work);
    std::int32_t MU_MUCRoom_QueryRunningRoom(std::vector<std::shared_ptr<class CEIMMUCRoom>>& list);
    // Appends the page of earlier rooms (neither being created, running nor failed), the latest
    // message first: 1, or 0 with nothing appended when the file could not be read.
    std::int32_t MU_MUCRoom_QueryDatarange(std::vector<std::shared_ptr<class CEIMMUCRoom>>& list, Range range);
    std::int32_t MU_MUCRoom_QueryDatacountLimitdayLimitoffset(std::vector<std::shared_ptr<class CEIMMUCRoom>>& list,
                                                              std::int32_t count, std::int32_t dayLimit,
                                                              std::int32_t offset);
    std::int32_t MU_MUCRoomIndex_QueryDatacountLimitoffset(std::vector<std::shared_ptr<class CEIMMUCRoom>>& list,
                                                           std::int32_t count, std::int32_t offset);
    std::optional<ns::Date> MU_MUCRoom_QueryMsgStamp(const std::optional<std::string>& roomID);
    std::optional<std::string> MU_MUCRoom_QueryMsgIDWithRoomID(const std::optional<std::string>& roomID);
    // Room id -> names of its other members (administrators first), for rooms with a recent row.
    std::int32_t MU_MUCRoom_QueryCacheDatafilterJID(std::map<std::string, std::vector<std::string>>& cache,
                                                    const std::optional<std::string>& filterJID);
    [[nodiscard]] std::int32_t MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(const std::optional<std::string>& roomID,
                                                                      const std::optional<std::string>& jid,
                                                                      const std::optional<std::string>& name,
                                                                      std::int32_t role, std::int32_t status,
                                                                      const std::optional<ns::Date>& enterTime);
    [[nodiscard]] std::int32_t MU_MUCMember_UpdateLeaveTimewithRoomIDwithJID(const std::optional<ns::Date>& leaveTime,
                                                               const std::optional<std::string>& roomID,
                                                               const std::optional<std::string>& jid);
    [[nodiscard]] std::int32_t MU_MUCMember_UpdateStatusnewStatus(std::int32_t oldStatus, std::int32_t newStatus);
    [[nodiscard]] std::int32_t MU_MUCMember_UpdateMemberStatus(const std::shared_ptr<class CEIMMUCRoom>& room);
    std::shared_ptr<class CEIMMUCContact> MU_MUCMember_QueryroomIDname(const std::optional<std::string>& jid,
                                                                       const std::optional<std::string>& roomID,
                                                                       std::string* name);
    std::int32_t MU_MUCMember_QueryDatanameDictroomID(std::map<std::string, std::shared_ptr<class CEIMMUCContact>>& members,
                                                      std::map<std::string, std::string>* names,
                                                      const std::optional<std::string>& roomID);
    std::int32_t MU_MUCMember_QueryForOldVersionWithRoomIDdataSource(
        const std::optional<std::string>& roomID, std::map<std::string, std::shared_ptr<class CEIMMUCContact>>& members);

    // -- user-defined chat groups (CMobileDB_UdefGroup.cpp) --
    [[nodiscard]] std::int32_t MU_KVGroup_InsertData(const std::shared_ptr<class CEIMKVGroup>& group);
    [[nodiscard]] std::int32_t MU_KVGroup_UpdateData(const std::shared_ptr<class CEIMKVGroup>& group);
    [[nodiscard]] std::int32_t MU_KVGroup_UpdateMsgNotifyStatuswithGroupID(std::int32_t status, const std::optional<std::string>& groupID);
    // Removes the group with its members and messages.
    [[nodiscard]] std::int32_t MU_KVGroup_DeleteData(const std::shared_ptr<class CEIMKVGroup>& group);
    // Appends the member groups (status 2), or that one group, each with its members; a group
    // already in the list is not appended again.
    std::int32_t MU_KVGroup_QueryWithGroupIDgroupData(const std::optional<std::string>& groupID,
                                                      std::vector<std::shared_ptr<class CEIMKVGroup>>& list);
    std::shared_ptr<class CEIMKVGroup> MU_KVGroup_QueryWithGroupID(const std::optional<std::string>& groupID);
    [[nodiscard]] std::int32_t MU_KVGroupMember_InsertData(const std::shared_ptr<class CEIMKVGroupMember>& member);
    [[nodiscard]] std::int32_t MU_KVGroupMember_DeleteData(const std::shared_ptr<class CEIMKVGroupMember>& member);
    [[nodiscard]] std::int32_t MU_KVGroupMember_UpdateMemberRole(const std::shared_ptr<class CEIMKVGroupMember>& member);

    // -- group messages and notices (CMobileDB_KVGroupMsg.cpp) --
    // The new row's RecordID; -1 for a null message.
    [[nodiscard]] std::int32_t MU_KVGroupMsg_InsertData(const std::shared_ptr<class CEIMKVGroupMsg>& msg);
    [[nodiscard]] std::int32_t MU_KVGroupMsg_UpdateStatusAndMidForMsg(const std::shared_ptr<class CEIMKVGroupMsg>& msg);
    [[nodiscard]] std::int32_t MU_KVGroupMsg_UpdateStatusoldStatus(std::int32_t status, std::int32_t oldStatus);
    [[nodiscard]] std::int32_t MU_KVGroupMsg_UpdateStatusToReadedWithGroupID(const std::optional<std::string>& groupID);
    std::int32_t MU_KVGroupMsg_SumUnReadCount(const std::optional<std::string>& groupID);
    bool MU_KVGroupMsg_QueryMsgIsExistWithMsgID(const std::optional<std::string>& msgID);
    std::optional<std::string> MU_KVGroupMsg_QueryLastMsgIDForGroupWithGID(const std::optional<std::string>& groupID);
    std::shared_ptr<class CEIMKVGroupMsg> MU_KVGroupMsg_QueryLatestWithGroupID(const std::optional<std::string>& groupID);
    std::int32_t MU_KVGroupMsg_QueryDatagroupIDrangeinterval(std::vector<std::shared_ptr<class CEIMKVGroupMsg>>& list,
                                                             const std::optional<std::string>& groupID, Range range,
                                                             double interval);
    [[nodiscard]] std::int32_t MU_KVGroupMsg_DeleteWithRecordID(std::int32_t recordID);
    [[nodiscard]] std::int32_t MU_KVGroupMsg_ClearData();
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_InsertData(const std::shared_ptr<class CEIMKVGroupNotificationMsg>& notice);
    bool MU_KVGroup_Notification_Msg_QueryMsgIsExistWithMid(const std::optional<std::string>& mid);
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(std::int32_t processStatus,
                                                                            std::int32_t recordID);
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(
        std::int32_t processStatus, const std::optional<std::string>& groupID, std::int32_t msgSubType);
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_UpdateStatusforRecordID(std::int32_t status, std::int32_t recordID);
    // Sets the time of the notices with the id (their read state is left as it is).
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_UpdateStampwithMid(const std::optional<ns::Date>& stamp,
                                                               const std::optional<std::string>& mid);
    std::int32_t MU_KVGroup_Notification_Msg_SumUnReadCount();
    std::int32_t MU_KVGroup_Notification_Msg_QueryDatarange(
        std::vector<std::shared_ptr<class CEIMKVGroupNotificationMsg>>& list, Range range);
    static std::shared_ptr<class CEIMKVGroupNotificationMsg> MU_KVGroup_Notification_Msg_QueryLatestPrivate(DBWork& work);
    // The number of notices left after the delete (one unit of work); -1 when unreadable.
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_DeleteWithRecordID(std::int32_t recordID);
    [[nodiscard]] std::int32_t MU_KVGroup_Notification_Msg_ClearData();

private:
    // The queue of the file; waits while the file is being opened.
    std::shared_ptr<DBQueue> queue(DBFile file) const;
    std::shared_ptr<DBQueue>& slot(DBFile file);  // under mutex_
    bool& opening(DBFile file) const;             // under mutex_
    bool openFile(DBFile file, const std::filesystem::path& path, std::string_view key, DBError* error);
    // The two halves of openFile: the mark (after any open of the file in progress), then the
    // open, which lifts it.
    void markOpening(DBFile file);
    bool finishOpen(DBFile file, const std::filesystem::path& path, std::string_view key, DBError* error);
    void closeFile(DBFile file);
    bool runChain(DBFile file, bool phone, std::string_view version);

    mutable std::mutex mutex_;           // guards the two queue pointers and opening marks, not the files
    mutable std::condition_variable openDone_;  // an open of a file ended
    mutable bool openingFile_[2] = {false, false};  // system, user: an open is in progress
    std::shared_ptr<DBQueue> sysDBQueue_;
    std::shared_ptr<DBQueue> userDBQueue_;
    std::atomic<CMobileDBDelegate*> delegate_{nullptr};
    // Background opens whose threads still use this object (under mutex_; the destructor waits
    // for none to be left, signalled by openDone_).
    int backgroundOpens_ = 0;
};
