/*
 * Turns one table of engine requests into a family of small command classes, each holding its
 * request's arguments and a name for itself. A caller creates a command, fills it through the
 * setters and hands it on; excute() then reads the stored fields and makes the engine call. The
 * table is expanded here for the class definitions only, so the third column of a C row is dropped
 * in this header and its expressions need nothing declared here. The fields carry no lock, so a
 * command must be filled before another thread can see it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommand.h"

// These names are only declared because the commands hold them through std::shared_ptr, which can
// be stored, moved and destroyed while its target is incomplete: the deleter is fixed when the
// pointer is first made. Code that creates one of these objects or reads its members must include
// the real definition. A field held by value would need that definition here as well, and so would
// each source that includes this header.
class CEIMBrtMsg;
class CEIMLocCompany;
class CEIMMUCMsg;
class CEIMSUCMsg;
// Optional companion of both NetCmd_SendSucMsg and NetCmd_SendMucMsg. Its field starts as a null
// pointer, and the request passes it on as it stands, so a message sent without setlocation()
// reaches the engine call with a null location.
class CEIMUserLocation;
class EIM_FT_SendFile;
// Like EIM_FT_SendFile, this record is made by the field's default value, which runs once for each
// command constructed, so two commands never start with the same record. The getter returns a
// const reference to the pointer, but the record behind it stays writable: addUserInfo()-> is
// enough to fill it, with no setter call. Calling setaddUserInfo() replaces the command's own
// record with the caller's. newNetCommandRecord is only declared above, as its body has to be
// compiled where the record type is complete.
class EIM_MUC_AddUserToRoom;
// Taken as a ready record by NetCmd_QuitRoom alone, whose field is null until setquitmsg() is
// called. NetCmd_IJoinRoom instead keeps nine plain values and passes itself to joinRoomRecord
// when the request is made, so its setters count up to that moment.
class EIM_MUC_IJoinRoom;
// Element type of NetCmdUserList. setuserList() takes the vector by value, so the command has a
// list of its own whose pointers lead to the caller's objects. Adding a user to the caller's
// vector afterwards does not reach the command, while changing a user already in it does. The
// alias also keeps the type short in the rows.
class Udef_UserArg;

using NetCmdUserList = std::vector<std::shared_ptr<Udef_UserArg>>;

// A fresh, empty record that a command owns from its creation; the caller fills it in place.
// Made for EIM_MUC_AddUserToRoom and EIM_FT_SendFile.
template <class Record>
std::shared_ptr<Record> newNetCommandRecord();

// Every engine request command, declared once. A row names the class, its parameters and the
// engine request that excute() makes with them, in the engine's argument order:
//   C(class, parameters, engine request)   the request is an expression over the engine `e`
//                                           and the parameters (members `name_`); a few build
//                                           the engine's argument record first (NetCommands.cpp)
//   N(class, parameters)                   a command that makes no request: excute() is the
//                                           base's, which returns 0
//   P(type, name, default)                 one parameter: getter name(), setter setname(v)
// A parameter that is an object or a list is shared with the caller, except the two records
// made by newNetCommandRecord, which are the command's own.
#define NET_COMMANDS(C, N, P)                                                                                         \
    C(NetCmd_GetOrgVersion, P(std::string, trigger, {}), e.Org_GetVersion(trigger_))                                  \
    C(NetCmd_GetOrgData, P(std::shared_ptr<CEIMLocCompany>, company, {}) P(bool, needUpdateUsersPresence, false),     \
      e.Org_GetAllOrgInfogetUserPresence(company_, needUpdateUsersPresence_))                                         \
    C(NetCmd_SetUserStatus, , e.SetUserStatusStatusDisplay(10 /* online */, {}))                                      \
    C(NetCmd_GetUsersPresence, P(std::string, uidString, {}) P(bool, totoalPresence, false),                          \
      e.GetContactPresencerequestTotalPresence(uidString_, totoalPresence_))                                          \
    C(NetCmd_GetCorpUsersPresence, P(std::string, cids, {}), e.GetUnCorpContactPresence(cids_))                       \
    N(NetCmd_IMNecessaryDataDownload, )                                                                               \
    C(NetCmd_GetOfflineMsgHead, , e.Offline_GetHead())                                                                \
    C(NetCmd_GetOfflineMsg, P(std::string, msgID, {}), e.Offline_GetMsg(msgID_))                                      \
    C(NetCmd_DelOfflineMsg, P(std::string, msgID, {}), e.Offline_DelMsg(msgID_))                                      \
    C(NetCmd_GetSyncMsg, P(std::string, action, {}), e.Sync_QueryUpdate(action_))                                     \
    C(NetCmd_SendSucMsg, P(std::shared_ptr<CEIMSUCMsg>, sucmsg, {}) P(std::shared_ptr<CEIMUserLocation>, location, {}), \
      e.SUC_SendMsglocation(sucmsg_, location_))                                                                      \
    C(NetCmd_SendMucMsg, P(std::shared_ptr<CEIMMUCMsg>, mucmsg, {}) P(std::shared_ptr<CEIMUserLocation>, location, {}), \
      e.MUC_SendMsglocation(mucmsg_, location_))                                                                      \
    C(NetCmd_SendExtmsg, P(std::shared_ptr<CEIMBrtMsg>, extmsg, {}), e.BRT_SendPart(brtSendPartRecord(extmsg_)))      \
    C(NetCmd_SendRevertExtmsg, P(std::shared_ptr<CEIMBrtMsg>, extmsg, {}), sendBrtRevert(e, extmsg_))                 \
    C(NetCmd_CreateRoom, P(std::string, roomID, {}), e.MUC_CreateRoom(roomID_))                                       \
    C(NetCmd_CloseRoom, P(std::string, roomID, {}) P(std::string, reason, {}), e.MUC_DestroyRoomReason(roomID_, reason_)) \
    C(NetCmd_QuitRoom, P(std::shared_ptr<EIM_MUC_IJoinRoom>, quitmsg, {}), e.MUC_IQuitRoom(quitmsg_))                 \
    C(NetCmd_QueryRoom, P(std::string, roomID, {}), e.MUC_QueryRoom(roomID_))                                         \
    C(NetCmd_InviteUserToRoom,                                                                                        \
      P(std::shared_ptr<EIM_MUC_AddUserToRoom>, addUserInfo, newNetCommandRecord<EIM_MUC_AddUserToRoom>()),           \
      e.MUC_AddUserToRoom(addUserInfo_))                                                                              \
    C(NetCmd_IJoinRoom,                                                                                               \
      P(std::string, roomID, {}) P(std::string, nick, {}) P(std::string, password, {}) P(bool, isCreateMan, false)   \
      P(double, recordTime, 0) P(bool, isLocalCreate, false) P(bool, isMUCRoomEnd, false)                             \
      P(std::uint32_t, unreadCountLimit, 0xFFFFFFFFu /* no limit */) P(std::uint32_t, trigger, 0),                    \
      e.MUC_IJoinRoom(joinRoomRecord(*this)))                                                                         \
    C(NetCmd_GetUdefVersion, , e.Udef_GetVersion())                                                                   \
    C(NetCmd_GetUdefList, , e.Udef_GetGroupList())                                                                    \
    /* without a group id the request asks for the empty id, never for none */                                       \
    C(NetCmd_GetUdefUser, P(std::string, groupID, {}), e.Udef_GetGroupUser(std::optional<std::string>(groupID_)))     \
    C(NetCmd_CreateUdefGroup, P(std::string, groupName, {}), e.Udef_CreateUdefGroup(groupName_))                      \
    C(NetCmd_EditUdefGroupName, P(std::string, groupID, {}) P(std::string, groupName, {}),                            \
      e.Udef_EditUdefGruopNamenewGroupName(groupID_, groupName_))                                                     \
    C(NetCmd_DeleteUdefGroup, P(std::string, groupID, {}), e.Udef_DeleteUdefGroup(groupID_))                          \
    C(NetCmd_MoveUdefGroup, P(std::string, groupID, {}) P(std::int32_t, fromRank, 0) P(std::int32_t, toRank, 0),      \
      e.Udef_MoveUdefGroupfromRanktoRank(groupID_, fromRank_, toRank_))                                               \
    C(NetCmd_AddUserToUdef, P(std::string, groupID, {}) P(NetCmdUserList, userList, {}),                              \
      e.Udef_AddUsersuserList(groupID_, userList_))                                                                   \
    C(NetCmd_DeleteUdefGroupUser, P(std::string, groupID, {}) P(NetCmdUserList, userList, {}),                        \
      e.Udef_DeleteUsersuserIDList(groupID_, userList_))                                                              \
    C(NetCmd_MoveUdefGroupUser,                                                                                       \
      P(std::string, userID, {}) P(std::string, fromGroupID, {}) P(std::string, toGroupID, {})                        \
      P(std::int32_t, fromRank, 0) P(std::int32_t, toRank, 0),                                                        \
      e.Udef_MoveUserfromGroupIDtoGroupIDfromRanktoRank(userID_, fromGroupID_, toGroupID_, fromRank_, toRank_))       \
    C(NetCmd_GetUnCorpVersion, , e.un_GetVersion({}))                                                                 \
    C(NetCmd_GetUnCorpList, , e.un_GetList())                                                                         \
    C(NetCmd_GetUnCorpUsers, P(std::string, unCorpID, {}), e.un_GetOrgBuddy(unCorpID_))                               \
    C(NetCmd_DeleteMessage, P(std::uint8_t, msgType, 0) P(std::string, mid, {}), e.Msg_DelMsgMid(msgType_, mid_))     \
    C(NetCmd_GetMessage, P(std::uint8_t, msgType, 0) P(std::string, msgids, {}),                                      \
      e.Msg_GetMsgByIdsMsgIds(msgType_, msgids_))                                                                     \
    C(NetCmd_GetVCard, P(std::string, jid, {}) P(bool, fetchPhoto, true), e.GetvCarduserPhoto(jid_, fetchPhoto_))     \
    C(NetCmd_GetUnVCard, P(std::string, jid, {}) P(bool, fetchPhoto, true), e.un_GetvCarduserPhoto(jid_, fetchPhoto_)) \
    C(NetCmd_GetCompanyInfo, , e.GetCorpInfo("rsa"))                                                                  \
    C(NetCmd_GetUnCompanyInfo, P(std::string, corpID, {}), e.un_GetBuddyCorpInfo(corpID_))                            \
    C(NetCmd_DeleteVCardPhoto, , e.deleteUserVCardPhoto())                                                            \
    /* binvalValue: the photo's content in base64; photoPhoto: its file path */                                      \
    C(NetCmd_UpdateUserVCardPhoto, P(std::string, binvalValue, {}) P(std::string, type, {}) P(std::string, photoPhoto, {}), \
      e.updateUserVCardPhototypephotoPath(binvalValue_, type_, photoPhoto_))                                          \
    C(NetCmd_GetContactData, P(std::uint8_t, userType, 0) P(std::string, userID, {}) P(std::int32_t, companyOrder, 0), \
      e.Org_GetUser(requestUserRecord(*this)))                                                                        \
    C(NetCmd_GetToken, P(std::int32_t, type, 0) P(std::int32_t, tokenid, 0), e.GetToken(requestTokenRecord(*this)))   \
    C(NetCmd_RequestSend, P(std::shared_ptr<EIM_FT_SendFile>, fileInfo, newNetCommandRecord<EIM_FT_SendFile>()),      \
      e.FT_FS_RequestSend(fileInfo_))                                                                                 \
    C(NetCmd_RequestSendActiveFile, P(std::string, taskid, {}) P(std::string, sid, {}) P(std::string, hostid, {}),    \
      e.FT_FS_RequestSendActiveFilesidhostID(taskid_, sid_, hostid_))                                                 \
    C(NetCmd_RestartSend, P(std::string, sid, {}) P(std::string, taskid, {}) P(std::int32_t, fileType, 0),            \
      e.FT_FS_RestartSend(reSendFileRecord(*this)))                                                                   \
    C(NetCmd_NotifySender,                                                                                            \
      P(std::string, sid, {}) P(std::string, senderUID, {}) P(std::uint8_t, result, 0) P(std::uint8_t, fileType, 0),  \
      e.FT_FR_NotifySendersenderUIDsendResultfileType(sid_, senderUID_, result_, fileType_))                          \
    C(NetCmd_PollFileBySids, P(std::string, sids, {}), e.FT_FR_PollFileBySids(sids_))                                 \
    C(NetCmd_RequestRecvFile, P(std::string, sid, {}) P(std::string, taskid, {}), e.FT_FR_RequestRecvFiletaskID(sid_, taskid_)) \
    C(NetCmd_RequestActiveFile,                                                                                       \
      P(std::string, sid, {}) P(std::string, taskid, {}) P(std::string, hostid, {}) P(std::int32_t, offset, 0)        \
      P(std::int32_t, length, 0),                                                                                     \
      e.FT_FR_RequestActiveFilesidhostIDoffsetlength(taskid_, sid_, hostid_, offset_, length_))                       \
    C(NetCmd_FetchSignature, , e.fetchSignature())                                                                    \
    /* partner signatures are asked for by the net center itself */                                                  \
    N(NetCmd_FetchUnCorpSignature, P(std::string, cids, {}))

// ---- The classes, generated from the table. ----

#define NETCMD_DETAIL_PARAM(T, N, D)                                                           \
public:                                                                                        \
    const T& N() const { return N##_; }                                                        \
    void set##N(T value) { N##_ = std::move(value); }                                          \
                                                                                               \
private:                                                                                       \
    T N##_ = D;

// Params comes last because each P opens with public: for the accessors and ends in private: for
// the field; a member placed after it would be private in some classes and public in those without
// parameters. For NetCmd_GetOfflineMsg the result has msgID(), setmsgID(std::string) and a private
// msgID_ that starts empty, and className() returns "NetCmd_GetOfflineMsg". The getter returns a
// reference to the field, so a later setter call changes what that reference shows. Request is
// accepted but unused, which lets both expansions of a row share one shape.
#define NETCMD_DETAIL_CLASS(Class, Params, Request)                                            \
    class Class final : public NetCommand {                                                    \
    public:                                                                                    \
        const char* className() const override { return #Class; }                              \
        [[nodiscard]] int excute() override;                                                   \
        Params                                                                                 \
    };

// Leaves excute() undeclared, so the inherited one runs; such a command serves only by its type,
// its class name and its parameters. Moving a row from N to C adds an excute() declaration, and
// with it the duty to supply a body.
#define NETCMD_DETAIL_NO_REQUEST_CLASS(Class, Params)                                          \
    class Class final : public NetCommand {                                                    \
    public:                                                                                    \
        const char* className() const override { return #Class; }                              \
        Params                                                                                 \
    };

// The helper macros must still be defined at this point, because the table's rows are expanded
// here and not where the table is written; after the #undef lines another source can expand it
// again with macros of its own. Each C row declares a virtual excute() that needs a body
// elsewhere, or linking fails. In a row, a comma outside parentheses splits an argument, so a type
// such as a map needs an alias first. Notes inside the table must use the block form, since a line
// comment would run on through the backslashes.
NET_COMMANDS(NETCMD_DETAIL_CLASS, NETCMD_DETAIL_NO_REQUEST_CLASS, NETCMD_DETAIL_PARAM)

#undef NETCMD_DETAIL_CLASS
#undef NETCMD_DETAIL_NO_REQUEST_CLASS
#undef NETCMD_DETAIL_PARAM
