#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GroupService/GroupServiceDelegate.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CEIMFTTask;
class CEIMKVGroup;
class CEIMKVGroupMsg;
class CEIMKVGroupNotificationMsg;
class CEIMList;
class GSGroupMessage;
class GSGroupSharedFile;
class GroupManagerDelegate;
namespace ns {
struct Notification;
}

// The group manager as the list of the account's user-defined chat groups: one ordered,
// keyed CEIMList of CEIMKVGroup (keyed by groupID) that the data store, the transfer centre
// and the group actions search. In this client nothing fills the list (no group service is
// created and no group event arrives), so every lookup finds nothing; the operations are
// complete all the same.
//
// Threads and locks: the list object itself is the lock (ns::synchronized, re-entrant); every
// access goes through fetchGroupList or the operations below, which take it on the caller's
// thread. removeGroup calls the data store only after releasing it, so the list lock is never
// held while the store's recent-row locks are taken (the store takes this lock inside them
// when it restores group rows).
class GroupManager : public ns::Object, public GroupServiceDelegate {
public:
    // Posted on the default centre, no object, by a resort asked to notify; the user
    // information holds the list under kGroupListKey.
    static constexpr const char* kGroupListResortedNotification = "GMGroupListResortedNotification";
    static constexpr const char* kGroupListKey = "GMGroupListKey";

    GroupManager();
    ~GroupManager() override;
    const char* className() const override { return "GroupManager"; }

    // The process-wide manager, made on first use (thread-safely) and kept.
    static std::shared_ptr<GroupManager> defaultManager();
    // The seam's factory: a real, empty manager observing the engine notifications.
    static std::shared_ptr<GroupManager> makeProvisional();

    // Runs `block` once, synchronously, with the list while holding its lock; the block may
    // read and change the list and call the operations below (the lock is re-entrant).
    void fetchGroupList(const std::function<void(CEIMList& groups)>& block);
    // The list's own group with that id, or null. Callers change it without the lock.
    std::shared_ptr<CEIMKVGroup> searchGroupWithGroupID(const std::string& groupId);
    // Appends the group under its groupID; a group whose id is listed already is not added.
    void appendGroup(const std::shared_ptr<CEIMKVGroup>& group);
    // A group the user no longer belongs to (the caller set its status to the reason): its row
    // is written with that status and it leaves the list; then its recent row goes (through the
    // data store when the store holds the row, else straight from the database).
    void removeGroup(const std::shared_ptr<CEIMKVGroup>& group);
    // Sorts the list by each group's keywords with the current locale's collation (equal keys
    // keep their order); posts kGroupListResortedNotification when `notify`, under the lock.
    void resortGroupListWithNotification(bool notify);
    // The sort key of a name: Chinese characters transliterated to Latin letters without tone
    // marks; everything else unchanged.
    static std::string pinyin(const std::string& name);

    // ---- state, initialisation and environment ----
    // The net center's group service (none while the group service is off).
    static std::shared_ptr<GroupService> groupService();
    // The error domain of every error the manager reports.
    static constexpr const char* kGroupErrorDomain = "GMGroupErrorDomain";
    // Keys of a group-service answer dictionary.
    static constexpr const char* kResponseStatusKey = "GSResponseStatus";
    static constexpr const char* kResponseErrorCodeKey = "GSResponseErrorCode";
    static constexpr const char* kResponseInParamKey = "GSResponseInParam";
    static constexpr const char* kResponseOutParamKey = "GSResponseOutParam";

    // Notifications of the group chat service: default centre, no object.
    static constexpr const char* kGroupInfoDidUpdateNotification = "GMGroupInfoDidUpdateNotification";
    static constexpr const char* kNewGroupMessageNotification = "GMNewGroupMessageNotification";
    static constexpr const char* kMemberUpdateNotification = "GMMemberUpdateNotification";
    static constexpr const char* kGroupAssignNotification = "GMGroupAssignNotification";
    static constexpr const char* kGroupDissolveNotification = "GMGroupDissolveNotification";
    static constexpr const char* kBeRemovedNotification = "GMBeRemovedNotification";
    static constexpr const char* kInvalidGroupListNotification = "GMInvalidGroupListNotification";
    static constexpr const char* kSuccessJoinGroupNotification = "GMSuccessJoinGroupNotification";
    static constexpr const char* kRejectJoinGroupNotification = "GMRejectJoinGroupNotification";
    static constexpr const char* kNewInvationNotification = "GMNewInvationNotification";
    static constexpr const char* kGroupInfoKey = "GMGroupInfoKey";
    static constexpr const char* kGroupMessageKey = "GMGroupMessageKey";
    static constexpr const char* kInvalidGroupListKey = "GMInvalidGroupListKey";
    static constexpr const char* kGroupNotificatioMsgKey = "GMGroupNotificatioMsgKey";

    // Trigger strings of a single-group request: who asked and what follows the answer.
    static constexpr const char* kTriggerGSNewMsg = "kFetchHistroyMsgTriggerGSNewMsgNotification";
    static constexpr const char* kTriggerESNewMsg = "kFetchHistroyMsgTriggerESNewMsgNotification";
    static constexpr const char* kTriggerESOfflineMsg = "kFetchHistroyMsgTriggerESOfflineMsgNotification";
    static constexpr const char* kTriggerGroupAssign = "kGroupAssignMessage";
    static constexpr const char* kTriggerESInvite = "kFetchHistroyMsgTriggerESInviteNotification";

    using Error = std::optional<KSError>;
    using ResponseBlock = std::function<void(const std::shared_ptr<ns::Object>& inParam,
                                             const std::shared_ptr<ns::Object>& outParam, const Error& error)>;

    // Registers the observers of the engine notifications on the net center; removeObservers
    // takes them away again. The shared manager registers once, when it is made.
    void initObservers();
    void removeObservers();

    void initializeWithClientJIDclientResourse(const std::string& jid, const std::string& resource);
    // 1 when the server's configuration and the company both enable groups, 2 when either
    // disables them, else 0 (not yet known).
    unsigned status() const;
    Error checkNetworkIsReachableAndGroupEnabled() const;
    void checkGroupEnvironmentWithAvailableunavailable(const std::function<void()>& available,
                                                       const std::function<void(const KSError&)>& unavailable) const;
    void processPermInfo(const ns::Notification& notification);
    void processConfigureInfo(const ns::Notification& notification);
    void processCompanyResourse(const ns::Notification& notification);
    void reset();
    void processNetDisconnect();

    static unsigned statusFromResDict(const ns::Dictionary& resDict);
    static unsigned errorCodeFromResDict(const ns::Dictionary& resDict);
    static std::shared_ptr<ns::Object> inParamFromResDict(const ns::Dictionary& resDict);
    static std::shared_ptr<ns::Object> outParamFromResDict(const ns::Dictionary& resDict);
    static KSError extraErrorWithResponseDict(const ns::Dictionary& resDict);
    static void processGroupServiceResponseDictcompleteBlock(const ns::Dictionary& resDict,
                                                             const ResponseBlock& block);
    // An error of the manager's domain with that code.
    static KSError groupError(int code);

    unsigned systemGroupStatus() const { return systemGroupStatus_.load(); }
    unsigned corpGroupStatus() const { return corpGroupStatus_.load(); }
    unsigned createGroupEnable() const { return createGroupEnable_.load(); }
    unsigned invitedUnCorpEnable() const { return invitedUnCorpEnable_.load(); }
    unsigned totalCount() const { return totalCount_.load(); }
    unsigned availableCount() const { return availableCount_.load(); }
    std::string token() const;
    void setToken(const std::string& token);
    bool hasUpdatedGroupList() const { return hasUpdatedGroupList_.load(); }
    bool isUpdatingGroupList() const { return isUpdatingGroupList_.load(); }
    unsigned updateGroupListCounter() const { return updateGroupListCounter_.load(); }
    // The delegate is held weakly.
    std::shared_ptr<GroupManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<GroupManagerDelegate> delegate);
    // Calls `call` with the delegate when one is set (on this thread).
    void withDelegate(const std::function<void(GroupManagerDelegate& delegate)>& call) const;
    // Posts a notification of the group chat service: default centre, no object, `info` as
    // the user information.
    static void postGroupNotification(const char* name, ns::Dictionary info);
    // Asks the IM server for one group; `trigger` (one of the trigger strings, or empty) says
    // what follows the answer and comes back as the answer's request record. The engine's result.
    int fetchGroupWithGroupIDtrigger(const std::string& groupId, const std::string& trigger);
    // Asks the IM server for the group-server token. After a refused authentication (or a new
    // login) the tries start again from 0; a failed answer is asked again while fewer than
    // kGroupListTries tries were made in a row.
    void requestGroupAuthCode(bool startAgain);
    static constexpr unsigned kGroupListTries = 5;

    // A successful login (while the group service exists): initialises the manager for the
    // account, asks the IM server for the group-server token and fetches the group list.
    void loginSucceeded(const ns::Notification& notification);

    // ---- group list and group events from the IM server ----
    void updateGroupList();
    int groupPushStatusWithGIDs(const std::string& gids);
    // Each dictionary holds a CEIMKVGroup (object reference) under "gid".
    int setGroupPushStatus(const ns::Array& groups);
    void processFetchGroupList(const ns::Notification& notification);
    void processFetchGroup(const ns::Notification& notification);
    void processFetchGroupAuthCode(const ns::Notification& notification);
    void processCreateNewGroup(const ns::Notification& notification);
    void processGroupServiceUpdate(const ns::Notification& notification);
    void processGroupResourseUpdate(const ns::Notification& notification);
    void processGroupStatus(const ns::Notification& notification);
    void processGroupSetStatus(const ns::Notification& notification);

    // ---- group messages and offline message ids ----
    void sendGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message);
    void createGroupMessageWithMsggroupfacemessagepostNotification(const std::shared_ptr<GSGroupMessage>& record,
                                                                   const std::shared_ptr<CEIMKVGroup>& group,
                                                                   int face, const std::string& message,
                                                                   bool postNotification);
    static std::vector<std::string> extraExpandMessageInOriginalMessagewithTag(const std::string& text,
                                                                               const std::string& tag);
    void extraGroupMsggrouporiginalMsgwithSpecialFace(const std::shared_ptr<GSGroupMessage>& record,
                                                      const std::shared_ptr<CEIMKVGroup>& group,
                                                      const std::string& originalMsg, int face);
    static std::string extraNormalMessageInOriginalMsg(const std::string& text);
    void fetchHistroyMessagesForGroupignoreTimeMonitor(const std::shared_ptr<CEIMKVGroup>& group, bool ignore);
    void processNewGroupMessage(const ns::Notification& notification);
    void processGroupOfflineMsg(const ns::Notification& notification);
    void processGroupNewMsgFile(const ns::Notification& notification);
    void processReceiveGroupMsg(const ns::Dictionary& resDict);
    void processFetchHistroyMessage(const ns::Dictionary& resDict);
    void processSendGroupMsgResponse(const ns::Dictionary& resDict);
    std::optional<std::string> offlineMidsWithGroupID(const std::string& groupId);
    void addOfflineMidwithGroupID(const std::string& mid, const std::string& groupId);
    void ackOfflineMsgWithGroupID(const std::string& groupId);
    void ackWithEventTypemid(int eventType, const std::optional<std::string>& mid);

    // ---- invitations, members and group events ----
    void refreshInfoForGroup(const std::shared_ptr<CEIMKVGroup>& group);
    void editInfoForGroupwithNametitlenotice(const std::shared_ptr<CEIMKVGroup>& group,
                                             const std::optional<std::string>& name,
                                             const std::optional<std::string>& title,
                                             const std::optional<std::string>& notice);
    void updateMemberListForGroup(const std::shared_ptr<CEIMKVGroup>& group);
    void exitGroup(const std::shared_ptr<CEIMKVGroup>& group);
    void rejectJoinGroupWithNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
    void acceptJoinGroupWithGIDWithNotificationMsg(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
    void processGroupInfoUpdate(const ns::Notification& notification);
    void processNewGroupInvite(const ns::Notification& notification);
    void processRejectGroupInvite(const ns::Notification& notification);
    void processGroupMembersUpdate(const ns::Notification& notification);
    void processGroupAssignInfo(const ns::Notification& notification);
    void processGroupDestoryInfo(const ns::Notification& notification);

    // ---- shared files ----
    void updateShareFileListForGroup(const std::shared_ptr<CEIMKVGroup>& group);
    std::shared_ptr<CEIMFTTask> taskWithSharedFilegid(const GSGroupSharedFile& file, const std::string& gid);
    void processGroupNewListFile(const ns::Notification& notification);
    void processGroupDeleteListFile(const ns::Notification& notification);
    void processSharedFileListResponse(const ns::Dictionary& resDict);
    void processSharedFilesListResponse(const ns::Dictionary& resDict);
    void processUploddFileResponse(const ns::Dictionary& resDict);
    void processReUploadFileResponse(const ns::Dictionary& resDict);
    void processDownloadFileResponse(const ns::Dictionary& resDict);
    void processSharedFileInfoResponse(const ns::Dictionary& resDict);
    void processActiveUploadFileResponse(const ns::Dictionary& resDict);

    // ---- answers from the group service ----
    void groupServiceDidFaildAuth() override;
    void groupServicetypestatuserrorCodeinParamoutParam(GroupService* service, int type, int status, int errorCode,
                                                        const std::shared_ptr<ns::Object>& inParam,
                                                        const std::shared_ptr<ns::Object>& outParam) override;
    void processUpdateGroupInfoResponse(const ns::Dictionary& resDict);
    void processEditGroupInfoResponse(const ns::Dictionary& resDict);
    void processUpdateGroupMembers(const ns::Dictionary& resDict);
    void processRejectJoinResponse(const ns::Dictionary& resDict);
    void processAceptInviteResponse(const ns::Dictionary& resDict);
    void processQuitGroupResponse(const ns::Dictionary& resDict);

private:
    std::shared_ptr<CEIMList> groupList_;  // made with the manager, kept for its lifetime

    // ---- state, initialisation and environment ----
    std::atomic<unsigned> systemGroupStatus_{0};
    std::atomic<unsigned> corpGroupStatus_{0};
    std::atomic<unsigned> createGroupEnable_{0};
    std::atomic<unsigned> invitedUnCorpEnable_{0};
    std::atomic<unsigned> totalCount_{0};
    std::atomic<unsigned> availableCount_{0};
    mutable std::mutex tokenMutex_;
    std::string token_;  // guarded by tokenMutex_; never logged
    std::atomic<bool> hasUpdatedGroupList_{false};
    std::atomic<bool> isUpdatingGroupList_{false};
    std::atomic<unsigned> updateGroupListCounter_{0};
    // Group id to the offline notice ids seen for it, joined with ",".
    std::mutex groupOfflineMsgMidMutex_;
    std::map<std::string, std::string> groupOfflineMsgMidDict_;  // guarded by groupOfflineMsgMidMutex_
    mutable std::mutex delegateMutex_;
    std::weak_ptr<GroupManagerDelegate> delegate_;  // guarded by delegateMutex_
    bool observing_ = false;
    std::atomic<unsigned> tokenTries_{0};  // token requests in a row without a token
    // Sends the group-list request (the engine's fetchGroupList): accepted, marks the list as
    // updating and counts the try; refused, clears the counter and reports error 0.
    void sendGroupListRequest();
    // Reports the group list with `error` to the delegate while holding the list's lock.
    void reportGroupList(const Error& error);

    // ---- shared files ----
public:
    // The group's stored shared-file tasks, each replaced by the transfer centre's live task of
    // the same id when there is one. Caller's thread; reads the database.
    std::vector<std::shared_ptr<CEIMFTTask>> storedSharedFileTasks(const std::string& gid);

private:
    struct AnnouncedFile {
        std::shared_ptr<GSGroupSharedFile> file;
        std::shared_ptr<CEIMFTTask> task;
    };
    // Asks for the list of a listed group (with its version); nothing for a group not listed.
    void requestSharedFileList(const std::string& gid, std::shared_ptr<ns::Object> userInfo);
    // Stores a task for each file not on the device yet, appends every file's task to `tasks`
    // and writes the group's row; answers the file to announce when it is new.
    std::optional<AnnouncedFile> applySharedFiles(const std::shared_ptr<CEIMKVGroup>& group,
                                                  const std::vector<std::shared_ptr<GSGroupSharedFile>>& files,
                                                  CEIMList& tasks, const std::optional<std::string>& announce);
    void announceSharedFile(const GSGroupSharedFile& file, const std::shared_ptr<CEIMFTTask>& task,
                            const std::string& gid);
    void reportSharedFiles(int update, const std::shared_ptr<CEIMList>& tasks, const Error& error);

    // ---- invitations, members and group events ----
    // The record of a pushed group event; null when the event reports a failure or the company
    // has no group resource (then the event is ignored).
    template <class Record>
    std::shared_ptr<Record> pushedGroupEvent(const ns::Notification& notification) const;
    // A user operation on a group: `request` runs with the group service when the environment
    // check passes; else the delegate hears `refused` with the group and the check's error.
    using GroupReport = void (GroupManagerDelegate::*)(GroupManager*, const std::shared_ptr<CEIMKVGroup>&,
                                                       const std::optional<KSError>&);
    void requestForGroup(const std::shared_ptr<CEIMKVGroup>& group,
                         const std::function<void(GroupService& service)>& request, GroupReport refused);
    // A group's new name with its sort key.
    static void renameGroup(CEIMKVGroup& group, const std::string& name);
    // Sets a notice's processing state and writes it to its row.
    static void writeNoticeProcessStatus(CEIMKVGroupNotificationMsg& notice, std::int32_t processStatus);

    // ---- group messages and offline message ids ----
    // The send once the environment check passed: stored as sending, handed to the group
    // service (a voice clip to the transfer centre), its file upload started.
    void sendCheckedGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message);
    void reportSentGroupMessage(const std::shared_ptr<CEIMKVGroupMsg>& message, const Error& error);
    // Gives a received image, custom-emoticon or voice message its download task (stored),
    // named from the token's id in the group's folder; none when the group has no safe folder.
    void attachDownloadTask(const std::shared_ptr<CEIMKVGroupMsg>& msg, const GSGroupMessage& record);
    // Asks the IM server for one group; `trigger` comes back with its answer.
    void fetchGroupFromIMServer(const std::string& groupId, const char* trigger);

    // ---- answers from the group service ----
    // A failed answer to an acceptance sent with only the group id (after the group was fetched).
    void refuseFetchedGroupAcceptance(const std::string& gid);
};
