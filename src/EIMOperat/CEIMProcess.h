#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <vector>

class EIM_ClinteVersionInfo;
class EIM_FT_SendFile;
class EIM_ReSendFileArg;
namespace ns {
class Object;
class Value;
}
class EIM_RequestToken;
class Udef_UserArg;
struct tagXmlNode;

class CEIMLoginInfo;
class CEIMLocCompany;
class CEIMMUCMsg;
class CEIMSUCMsg;
class CEIMUserLocation;
class EIM_Org_RequestUser;
class EIMNetDelegate;
class EIM_MUC_AddUserToRoom;
class EIM_MUC_IJoinRoom;
class EIM_BRT_MsgRevert;
class EIM_BRT_MsgSendAll;
class EIM_BRT_MsgSendPart;

// The engine's facade: lifecycle calls (open, start login, pause, resume, close, link test,
// state) and, later, one request method per outbound stanza. No state of its own: everything
// lives in CGlbParam. Every int-returning method returns -10 when an exception is caught.
// Threads: any thread, the delegate's callbacks included (Close joins the engine's threads,
// detaching the one it runs on).
class CEIMProcess {
public:
    // Stores the delegate (held weakly).
    void setDelegate(const std::shared_ptr<EIMNetDelegate>& delegate);
    // 0: iq id prefix "mip_"; 1: "pip_"; anything else changes nothing.
    void setClientResource(unsigned int resource);
    // "" for empty text; otherwise the text XML-escaped.
    std::string extrastr(const std::string& text) const;

    // Prepares the engine (state 1, fresh IQ registry, copy of the login record, parts made and
    // their threads started). 0, -1 (no login record), -10.
    [[nodiscard]] int OpenConnectTypeNetTypeWapProxyIPWapProxyPort(const std::shared_ptr<CEIMLoginInfo>& loginInfo,
                                                                  int connectType, int netType,
                                                                  const std::string& proxyIP, int proxyPort);
    // Connects (TCP) and starts the login. 0, -1 (no transport), -2 (connect not started),
    // -10, -20 (state does not allow it), -30 (plain HTTP not allowed).
    [[nodiscard]] int StartLogin(std::uint8_t signMode);
    [[nodiscard]] int Pause();
    [[nodiscard]] int ResumeNetTypeWapProxyIPWapProxyPort(int connectType, int netType, const std::string& proxyIP,
                                                          int proxyPort);
    // State 0, IQ registry closed, parts closed (threads joined) and dropped.
    [[nodiscard]] int Close();
    int GetEIMStatus() const;
    // Logged in with a send queue: asks the keep-alive for a ping, 0; otherwise -1.
    [[nodiscard]] int TestLink();

    // ---- chat messages (EIMProcessChat.cpp) ----
    // Queues one single-chat message to the peer `FromJID` of `msg` (the `to` resource is the
    // user's own), with pending event 29 (5 s). `location` (may be null) is sent only for Face 6;
    // a fix without a provider gets "0". Returns the iq id number (1 or more), -1 (no message or
    // empty FromJID: no id consumed), -20 (state below 3), -10. Any thread.
    [[nodiscard]] int SUC_SendMsglocation(const std::shared_ptr<CEIMSUCMsg>& msg,
                                          const std::shared_ptr<CEIMUserLocation>& location);
    // Queues one room message to `RoomID` of `msg`; its response token "UID_n" (the `resp`
    // attribute) matches the server's echo, which completes pending event 75 (5 s). Returns 0,
    // -1 (no message or empty RoomID), -20 (state below 3), -10. Any thread.
    [[nodiscard]] int MUC_SendMsglocation(const std::shared_ptr<CEIMMUCMsg>& msg,
                                          const std::shared_ptr<CEIMUserLocation>& location);
    // The "tavor:location" extension element for `location`, every text escaped once.
    static std::string LocationExtension(const CEIMUserLocation& location);

    // ---- own status and presence polls (EIMProcessPresence.cpp) ----
    // Publishes the own status (10 online, 20-23 away, 30-31 dnd; other codes send nothing) with
    // its text escaped, stores it in CGlbParam::UserStatus and enables and resets the keep-alive;
    // 0 ends the stream instead (keep-alive untouched). 0, -20 (state below 4), -10. Any thread.
    [[nodiscard]] int SetUserStatusStatusDisplay(int status, const std::string& text);
    // Polls the presence of the comma-separated `jids` ("poll" when `total`, else
    // "user_online"); answer event 99 with EIM_ContactPresenceResult. 0, -20, -10. Any thread.
    [[nodiscard]] int GetContactPresencerequestTotalPresence(const std::string& jids, bool total);
    // Polls the online contacts of the comma-separated partner-company ids; event 99.
    [[nodiscard]] int GetUnCorpContactPresence(const std::string& cids);

    // ---- rooms (EIMProcessRoom.cpp) ----
    // Room requests. Each returns 0 once its stanza is queued, -20 when the engine state is below
    // 4 (login under way), -10 on an exception, or a refusal named below; a refused request
    // records and sends nothing. Every value put into a stanza is XML-escaped. Any thread; the
    // answers come as events with the public delay (20 s). Joined-room list: CMUCRoomList.
    // Room information (disco#info): event 60 with EIM_MUC_QueryRoomResult (RoomID, Subject;
    // Subject empty when the room has none); request record EIM_StringRecord. -1: empty JID.
    [[nodiscard]] int MUC_QueryRoom(const std::string& roomJID);
    // The rooms the user belongs to, asked of the server: event 61 with
    // EIM_MUC_QueryRoomListResult; no request record.
    [[nodiscard]] int MUC_QueryRoomList();
    // Creates (enters) the room with the own user id as nickname, stored with the room's entry
    // in the joined-room list for later joins; event 63 (EIM_StringRecord), completed by the
    // room's presence. -1: empty JID.
    [[nodiscard]] int MUC_CreateRoom(const std::string& roomJID);
    // Destroys the room; the reason sent is always "admin_close" (`reason` is not used). Event 65
    // (EIM_StringRecord), no result record. -1: empty JID.
    [[nodiscard]] int MUC_DestroyRoomReason(const std::string& roomJID, const std::string& reason);
    // Enters the room `RoomID` of `room` (added to the joined-room list) with its stored
    // nickname or the own user id, asking for history after `recordTime` (at most
    // `unReadCountLimit` messages unless that is kNoHistoryLimit); event 57 with `room` as request
    // record, completed by the room's presence. -1: no record; -2: empty RoomID (no list entry).
    [[nodiscard]] int MUC_IJoinRoom(const std::shared_ptr<EIM_MUC_IJoinRoom>& room);
    // Leaves the room `RoomID` of `room` under `Nick` (or the own user id); event 58 with `room`,
    // completed by the room's presence, which also takes the room off the list. -1: no record;
    // -2: the room is not in the joined-room list.
    [[nodiscard]] int MUC_IQuitRoom(const std::shared_ptr<EIM_MUC_IJoinRoom>& room);
    // Invites every user of `UserInfoList` into `RoomID` with `Topic` as reason ("continue" for
    // a single chat continued as the room). No event: the server does not answer it.
    // -1: no record, no invitee or empty RoomID.
    [[nodiscard]] int MUC_AddUserToRoom(const std::shared_ptr<EIM_MUC_AddUserToRoom>& invitation);
    // The same as MUC_AddUserToRoom.
    [[nodiscard]] int MUC_InviteUserToRoom(const std::shared_ptr<EIM_MUC_AddUserToRoom>& invitation);
    // Asks the room for `count` messages of the single chat with `peerJID`/`peerResource` that it
    // continues: event 59 with EIM_MUC_GetChatHistory (count, again); request record
    // EIM_StringRecord. -1: empty room or peer JID.
    [[nodiscard]] int MUC_GetChatHistoryMsgChatDestJIDChatDestResourcecount(const std::string& roomJID,
                                                                           const std::string& peerJID,
                                                                           const std::string& peerResource,
                                                                           std::int32_t count);

    // ---- signatures and push status (EIMProcessSignature.cpp) ----
    // Sends this device's push setting ("tavor:mobile_push" upload of the device id, push token
    // and status, values escaped). No answer is awaited and nothing is reported. `inQueue`: queued
    // in turn; otherwise written at once past the queue (used at logout). 0, -20 (state below 4),
    // -10. Any thread.
    [[nodiscard]] int PS_SendDeviceDatadeviceTokendeviceStatusinQueue(const std::string& deviceID,
                                                                    const std::string& token, int status,
                                                                    bool inQueue);
    // Asks which contacts of the comma-separated company ids receive pushes on a device; event
    // 120 with EIM_ContactPushStatusResult (request record: EIM_StringRecord of `cids`).
    // 0, -20, -10. Any thread.
    [[nodiscard]] int PS_GetContactsPushStatus(const std::string& cids);
    // Asks for the signatures of the own company's contacts; event 121 with
    // EIM_ContactSignatureResult, no request record. 0, -20, -10. Any thread.
    [[nodiscard]] int fetchSignature();
    // Asks for the signatures of the contacts of the comma-separated partner-company ids; event
    // 121 (request record: EIM_StringRecord of `cids`). 0, -20, -10. Any thread.
    [[nodiscard]] int fetchUnCorpSignature(const std::string& cids);
    // Publishes the own signature with a presence (text escaped; empty text: empty element).
    // Nothing is reported. 0, -20, -10. Any thread.
    [[nodiscard]] int editSignature(const std::string& text);


    // ---- partner companies (EIMProcessPartner.cpp) ----
    // Version of the partner list (`companyID` empty) or of one partner's directory; event 104
    // with EIM_un_Version (or none). 0, -20 (state below 4), -10. Any thread.
    [[nodiscard]] int un_GetVersion(const std::string& companyID);
    // The partner companies; event 105 with EIM_un_CompanyList (or none). 0, -20, -10.
    [[nodiscard]] int un_GetList();
    // One partner's directory; event 106 with EIM_un_UserList (request record: EIM_StringRecord
    // of the id; status 3 when the answer lacks the company or its users). 0, -20, -10.
    [[nodiscard]] int un_GetOrgBuddy(const std::string& companyID);
    // One partner's company card; event 108 with CEIMunCompany (request record: EIM_StringRecord
    // of the id). 0, -20, -10.
    [[nodiscard]] int un_GetBuddyCorpInfo(const std::string& companyID);
    // A partner contact's vCard, with the photo when `withPhoto`; event 109 with CEIMvCard. An
    // answer for another JID than `jid` fails (status 1, error -1); a photo type that is not a
    // plain file-name word is left out. 0, -20, -10. Any thread.
    [[nodiscard]] int un_GetvCarduserPhoto(const std::string& jid, bool withPhoto);


    // ---- contact cards (EIMProcessCard.cpp) ----
    // Fetches the vCard of `jid`, with the photo when `withPhoto`; event 95 with CEIMvCard. An
    // answer from another JID fails (status 1, error -1); a photo type that is not a plain
    // file-name word is left out. 0, -1 (empty JID), -20 (state below 4), -10. Any thread.
    [[nodiscard]] int GetvCarduserPhoto(const std::string& jid, bool withPhoto);
    // Replaces the own photo with `base64` of picture type `type` (the word after "image/");
    // event 96 without result (request record: EIM_StringRecord of `photoPath`). 0, -1 (empty
    // base64 text), -20, -10. Any thread.
    [[nodiscard]] int updateUserVCardPhototypephotoPath(const std::string& base64, const std::string& type,
                                                        const std::string& photoPath);
    // Removes the own photo; event 97 without result. 0, -20, -10. Any thread.
    [[nodiscard]] int deleteUserVCardPhoto();


    // ---- server information (EIMProcessServerInfo.cpp) ----
    // Each of the five queues one "get" iq and records its pending event (public delay; the
    // token 10 s); the answer completes it. 0 queued, -20 (state below 4), -10. Any thread.
    // Client version and device record (event 4, EIM_MobileClientVer). A null record sends
    // empty values. The id is "<resource>_<n>" when that names the request for the answer
    // routing, otherwise the usual "<prefix><n>".
    [[nodiscard]] int SendMobileVer(const std::shared_ptr<EIM_ClinteVersionInfo>& info);
    // Server configuration (event 5, CEIMConfigure; status 3 when the answer has no content).
    [[nodiscard]] int GetCfgInfo();
    // The user's permissions (event 6, CEIMPerm; status 3 when the answer has no content).
    [[nodiscard]] int GetUserPerm();
    // The own company's information (event 21, CEIMLocCompany). `sections` holds any of the
    // letters r (resources), s (space), a (address); empty asks for the default set. A resource
    // "100" in the answer switches the engine's file transfer (CGlbParam::FTOpen).
    [[nodiscard]] int GetCorpInfo(const std::string& sections);
    // A web token (event 98 after at most 10 s, result EIM_StringRecord). `request` (may be
    // null) is not sent; it comes back as the event's request record.
    [[nodiscard]] int GetToken(const std::shared_ptr<EIM_RequestToken>& request);

    // ---- organisation download (EIMProcessOrg.cpp) ----
    // Asks for the organisation version ("tavor:dept", action "ver"). Event 7 with an
    // EIM_Org_Version; the request record is an EIM_StringRecord holding `trigger` (opaque to the
    // engine). 0, -20 (state below 4), -10. Any thread.
    [[nodiscard]] int Org_GetVersion(const std::string& trigger);
    // Downloads the whole organisation (action "m-company", zlib payload) and merges it into
    // `company` in place (null: a new company is made). Event 8 (the directory delay) with an
    // EIM_Org_GetAllOrgOutInfo; a payload that cannot be decoded, inflated or parsed to the end
    // fails the event (status 1, error 1, 2 or 3) and leaves the company untouched.
    // Ownership of `company`: see IqResultOrg_GetAllOrgInfo.h (the merge holds the company's
    // object lock; the caller takes the same lock to touch the tree until event 8 is heard).
    // 0, -20 (state below 4), -10. Any thread.
    [[nodiscard]] int Org_GetAllOrgInfogetUserPresence(const std::shared_ptr<CEIMLocCompany>& company,
                                                       bool getUserPresence);
    // Asks for the departments alone (action "m-depts"). Its answer is never read: event 9 always
    // ends by time-out. 0, -20, -10. Any thread.
    [[nodiscard]] int Org_GetDept();
    // Fetches users by department, user and title id (each sent, escaped, only when non-empty).
    // Event 10 with an EIM_Org_RequestUserResult; `request` travels back as the request record.
    // 0, -1 (no record), -20, -10. Any thread.
    [[nodiscard]] int Org_GetUser(const std::shared_ptr<EIM_Org_RequestUser>& request);

    // ---- directory sync (EIMProcessSync.cpp) ----
    // Asks the server what changed since the last look ("tavor:sync"). Event 52 with an
    // EIM_SyncInfo; the request record is an EIM_StringRecord holding `action` (the caller's own
    // tag). Pushed notes raise event 52 too, with no request record. 0, -20 (state below 4), -10.
    // Any thread.
    [[nodiscard]] int Sync_QueryUpdate(const std::string& action);

    // ---- broadcasts (EIMProcessBroadcast.cpp) ----
    // Queues a notice to the whole own company and to the partner companies and strangers of
    // `msg->ToInfo()` (a null ToInfo addresses the own company alone); answer event 22 with an
    // EIM_BRT_MsgServerBack. The stanza and its answer handler survive a pause and go out after
    // the next login; the pending event does not (a pause reports it failed). 0, -1 (no record),
    // -20 (state below 3), -10. Any thread.
    [[nodiscard]] int BRT_SendAll(const std::shared_ptr<EIM_BRT_MsgSendAll>& msg);
    // As BRT_SendAll, to the chosen departments, titles and users of the own company (the first
    // own-company entry of ToInfo) and of the partner companies, and to strangers; event 23.
    [[nodiscard]] int BRT_SendPart(const std::shared_ptr<EIM_BRT_MsgSendPart>& msg);
    // Queues a reply to the received notice `msg->Mid()`, addressed to the user id of
    // `msg->ToJID()` (before its first "@"); event 24, kept across a pause like the sends.
    // 0, -1 (no record, or an empty ToJID), -20 (state below 3), -10. Any thread.
    [[nodiscard]] int BRT_Revert(const std::shared_ptr<EIM_BRT_MsgRevert>& msg);

    // ---- server message store and offline messages (EIMProcessMsgStore.cpp) ----
    // Category codes of the server message store (`type` below): 0 everything, 1 "general",
    // 2 "event", 3 "sms", 4 "smszf", 10 "normal". Every request needs state 4 or more (else -20)
    // and returns -10 when an exception was caught. Any thread.
    // Asks how many messages wait per category; answer event 30 with EIM_Msg_TypeCountInfo.
    [[nodiscard]] int Msg_GetTypeCount();
    // Asks the server to deliver up to `num` (all when below 1) waiting messages of category
    // `type` (1 to 4); event 31. The messages arrive as pushed deliveries. 0, -1 (another code).
    [[nodiscard]] int Msg_GetMsgByNumNum(std::uint8_t type, std::int32_t num);
    // Asks for the messages `msgIds` of category `type` (1 to 4, 10); code 0 polls everything
    // and ignores the ids. Event 31. 0, -1 (another code).
    [[nodiscard]] int Msg_GetMsgByIdsMsgIds(std::uint8_t type, const std::string& msgIds);
    // Acknowledges message `mid` (category 1 to 4; any other code acknowledges in "general") so
    // that the server drops it. No event: a lost acknowledgement means a second delivery. 0.
    [[nodiscard]] int Msg_DelMsgMid(std::uint8_t type, const std::string& mid);
    // Offline chat messages. Event 76 with the count as EIM_StringRecord.
    [[nodiscard]] int Offline_GetNum();
    // Event 77 with the headers addressed to the user as EIM_Offline_HeadList.
    [[nodiscard]] int Offline_GetHead();
    // Has the message `msgId` sent (it arrives as event 27); event 78 once the server is done.
    [[nodiscard]] int Offline_GetMsg(const std::string& msgId);
    // Has every offline message sent (each arrives as event 27); event 79.
    [[nodiscard]] int Offline_GetAllMsg();
    // Removes the messages of the comma-separated `msgIds` (empty parts are skipped); event 80
    // with the ids as request record (EIM_StringRecord). 0, -1 (no id).
    [[nodiscard]] int Offline_DelMsg(const std::string& msgIds);
    // Removes every offline message; event 81.
    [[nodiscard]] int Offline_DelAllMsg();

    // ---- notices (EIMProcessNotice.cpp) ----
    // A "tavor:msg" delivery of category "general" (`iq`, owned by the reader): reports a system
    // notice (33, EIM_CMNMsg_SysSendInfo), a broadcast or a reply to one (25, CEIMBrtMsg) or a
    // forwarded notice (32, CEIMCMNMsg_Forward), status 0 and no request record. Malformed
    // deliveries, source "external" and receipt rules that do not hold report nothing; nothing
    // is answered. Parsing thread.
    static void ExtMsg_ProGeneralUserData(tagXmlNode* iq, CEIMLoginInfo* userData);

    // ---- file-transfer control (EIMProcessFileTransfer.cpp) ----
    // Every request: 0 accepted (the answer arrives as the event named, or it fails with status
    // 2 after the public delay), -20 (state below 4, nothing sent), -1 (an argument or engine
    // part missing, as stated), -10 (exception). Every value is XML-escaped. Any thread.
    // Upload announcement (event 82, request record `send`, result EIM_FT_HttpUpLoad_Result):
    // the TCP form with the ranged flag and a new range, or the HTTP form, by the connect type.
    // -1 without a record or for a form type other than 0 (man), 1 (chat), 2 (room).
    [[nodiscard]] int FT_FS_RequestSend(const std::shared_ptr<EIM_FT_SendFile>& send);
    // Activation of a TCP upload (event 83, request record the task id as an
    // EIM_StringRecord, result EIM_FT_SendFileActive_Result). -1 over HTTP (nothing to activate).
    [[nodiscard]] int FT_FS_RequestSendActiveFilesidhostID(const std::string& taskID, const std::string& sid,
                                                           const std::string& hostID);
    // Resumes an interrupted upload (event 84, request record `arg`, result as event 82).
    // -1 without a record.
    [[nodiscard]] int FT_FS_RestartSend(const std::shared_ptr<EIM_ReSendFileArg>& arg);
    // Tells the sender how a reception ended (result 0 success, 1 cancel, 2 error; file type 1-3
    // "image", others "normal"). Written at once, no event. 1 (empty session id or unknown
    // result: nothing sent), -1 when the write could not be handed to the connection.
    [[nodiscard]] int FT_FR_NotifySendersenderUIDsendResultfileType(const std::string& sid,
                                                                    const std::string& senderUID, int sendResult,
                                                                    int fileType);
    // Asks about the comma-joined sessions (event 89, no result). -1 for an empty list.
    [[nodiscard]] int FT_FR_PollFileBySids(const std::string& sids);
    // Asks for a download (event 91, request record the task id string, result
    // EIM_FT_RequestRecv_Result). -1 for an empty session id.
    [[nodiscard]] int FT_FR_RequestRecvFiletaskID(const std::string& sid, const std::string& taskID);
    // Activation of a TCP download at a byte range (event 92, request record the task id
    // string, no result). -1 over HTTP.
    [[nodiscard]] int FT_FR_RequestActiveFilesidhostIDoffsetlength(const std::string& taskID, const std::string& sid,
                                                                   const std::string& hostID, std::int32_t offset,
                                                                   std::int32_t length);

    // ---- group-server bootstrap (EIMProcessGroupServer.cpp) ----
    // Every request: 0 accepted (answer event as named, or status 2 after the public delay),
    // -20 (state below 4, nothing sent), -10 (exception). Every value is XML-escaped. Any thread.
    // The user's groups with their servers and the group quota (event 122, EIM_Group_List_Info).
    [[nodiscard]] int fetchGroupList();
    // One group (event 123, EIM_Group_List_Info); `action` is not sent: it comes back as the
    // event's request record.
    [[nodiscard]] int fetchGroupWithGroupIDaction(const std::string& groupID, std::shared_ptr<ns::Object> action);
    // Polls the group events stored while offline (event 124, no result; the events arrive as
    // pushes).
    [[nodiscard]] int fetchGroupOfflineMsg();
    // The group-server token (event 125, the token as an EIM_StringRecord).
    [[nodiscard]] int fetchGroupAuthCode();
    // Creates a group (event 126, request record the name as an EIM_StringRecord, result
    // EIM_Group_Info; failures status 1 with codes 1-4).
    [[nodiscard]] int createGroupWithNametitlememberJIDs(const std::string& name, const std::string& title,
                                                         const std::string& memberJIDs);
    // Push states of the groups (ids as one text; event 137, an
    // EIM_Group_PushStatusList).
    [[nodiscard]] int groupPushStatusWithGIDs(const std::string& groupIDs);
    // Sets push states: dictionaries {"gid": id, "status": number}, in order (event 138, request
    // record an EIM_Group_PushStatusList, no result).
    [[nodiscard]] int setGroupPushStatus(const std::vector<ns::Value>& entries);
    // Acknowledges a received group event (127-136, named as the server named it) with its id;
    // no answer awaited. -10 for another number (checked first), -20, 0.
    [[nodiscard]] int deleteGroupMsgWithTypemid(std::int32_t eventType, const std::string& mid);

    // ---- user-defined contact groups (EIMProcessUdefGroup.cpp) ----
    // Reads and changes of the user's own contact groups ("tavor:udef"). Each queues one iq and
    // records its pending event (public delay); the answer completes it (a change: status 0
    // with no result, or 1 with the server's code). Request records are EIM_StringRecord (the
    // group id; the name for a create; none for 11, 12 and 20). Every value is escaped once.
    // 0 queued, -20 (state below 4), -10. Any thread.
    // Version of the group set (event 11, EIM_Udef_ListVersion).
    [[nodiscard]] int Udef_GetVersion();
    // The groups without members (event 12, EIM_Udef_GroupListResult; no record when the
    // answer holds no group set).
    [[nodiscard]] int Udef_GetGroupList();
    // Members of one group, or of all when `groupID` is empty (event 13,
    // EIM_Udef_GroupUserResult). -1 for no group id (nullopt).
    [[nodiscard]] int Udef_GetGroupUser(const std::optional<std::string>& groupID);
    [[nodiscard]] int Udef_CreateUdefGroup(const std::string& name);                        // 14
    [[nodiscard]] int Udef_EditUdefGruopNamenewGroupName(const std::string& groupID,
                                                         const std::string& newGroupName);  // 15
    [[nodiscard]] int Udef_DeleteUdefGroup(const std::string& groupID);                     // 16
    [[nodiscard]] int Udef_MoveUdefGroupfromRanktoRank(const std::string& groupID, std::int32_t fromRank,
                                                       std::int32_t toRank);                 // 17
    // Adds (18) or removes (19) members; each entry names its own group (`groupID` is only the
    // event's request record). Null entries are skipped.
    [[nodiscard]] int Udef_AddUsersuserList(const std::string& groupID,
                                            const std::vector<std::shared_ptr<Udef_UserArg>>& userList);
    [[nodiscard]] int Udef_DeleteUsersuserIDList(const std::string& groupID,
                                                 const std::vector<std::shared_ptr<Udef_UserArg>>& userIDList);
    // Moves a member between groups (event 20, no request record).
    [[nodiscard]] int Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank(const std::string& userID,
                                                                      const std::string& fromGroupID,
                                                                      const std::string& toGroupID,
                                                                      std::int32_t fromRank, std::int32_t toRank);

    // ---- management-application events (EIMProcessEvent.cpp) ----
    // A management-application notice: a "tavor:msg" delivery of category "event" (`iq`, owned
    // by the reader). Reads the common header (sender, id, time and recipients for source
    // "external"; group) and reports the payload kind's notice object: 34-39, 43, 44 or 45,
    // 46-51 (status 0, no request record). Malformed deliveries (the router passes only the own
    // server's), and the kinds "telex", "mail" and unknown ones report nothing. Parsing thread.
    static void ExtMsg_ProEventUserData(tagXmlNode* iq, CEIMLoginInfo* userData);

    // PEM file of further trusted CAs for STARTTLS (from the configuration; tests: a test CA).
    static void setTrustedCAFile(const std::string& path);
    // Whether the plain-HTTP transport may be used (from the configuration; off by default: it
    // sends the password hash and the session id in clear). With it off, StartLogin over plain
    // HTTP returns kEIMUnencryptedRefused before anything is sent.
    static void setAllowsUnencryptedTransport(bool allowed);
};
