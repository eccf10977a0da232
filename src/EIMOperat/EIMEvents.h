/*
 * Builds one compile-time constant per engine event from a single list, so that an event's number,
 * path, delay and result record sit together in one row. EIM_EVENTS takes the name of another
 * macro and applies it to the rows; that macro picks the columns it wants, and here just the name
 * and number are taken. A request hands the constant to the pending table together with its iq id
 * number, and the delegate later receives the same event number with the outcome. The list stays
 * defined after this header, because the index expands it again with a different macro.
 */
#pragma once

#include <cstdint>

// Every event number the engine reports to its delegate, declared once. Each row gives the
// constant's name, its number, how it reaches the delegate (EIMEventPath), which maximum delay
// a pending one gets (EIMEventDelay) and the class name of its successful result ("" for none).
// The enum below and the index in EIMEventIndex.cpp are both made from this list; code names
// an event only through these constants.
#define EIM_EVENTS(E)                                                                        \
    E(kEventTcpLogin, 1, kPendingAndDirect, kLogin, "EIM_TCPLoginResult")                    \
    E(kEventHttpLogin, 2, kPending, kPublic, "EIM_HttpLoginResult")                          \
    E(kEventExistSession, 3, kDirect, kNone, "EIM_ExistSession")                             \
    E(kEventVersion, 4, kPending, kPublic, "EIM_MobileClientVer")                            \
    E(kEventConfigure, 5, kPending, kPublic, "CEIMConfigure")                                \
    E(kEventPermission, 6, kPending, kPublic, "CEIMPerm")                                    \
    E(kEventOrgVersion, 7, kPending, kPublic, "EIM_Org_Version")                             \
    E(kEventOrgAll, 8, kPendingAndDirect, kDirectory, "EIM_Org_GetAllOrgOutInfo")            \
    E(kEventOrgDept, 9, kPending, kPublic, "")                                               \
    E(kEventOrgUser, 10, kPending, kPublic, "EIM_Org_RequestUserResult")                     \
    E(kEventUdefVersion, 11, kPending, kPublic, "EIM_Udef_ListVersion")                      \
    E(kEventUdefList, 12, kPending, kPublic, "EIM_Udef_GroupListResult")                     \
    E(kEventUdefMembers, 13, kPending, kPublic, "EIM_Udef_GroupUserResult")                  \
    E(kEventUdefCreate, 14, kPending, kPublic, "")                                           \
    E(kEventUdefRename, 15, kPending, kPublic, "")                                           \
    E(kEventUdefDelete, 16, kPending, kPublic, "")                                           \
    E(kEventUdefMove, 17, kPending, kPublic, "")                                             \
    E(kEventUdefAddUsers, 18, kPending, kPublic, "")                                         \
    E(kEventUdefDeleteUsers, 19, kPending, kPublic, "")                                      \
    E(kEventUdefMoveUser, 20, kPending, kPublic, "")                                         \
    E(kEventCompany, 21, kPending, kPublic, "CEIMLocCompany")                                \
    E(kEventBrtSendAll, 22, kPending, kPublic, "EIM_BRT_MsgServerBack")                      \
    E(kEventBrtSendPart, 23, kPending, kPublic, "EIM_BRT_MsgServerBack")                     \
    E(kEventBrtRevert, 24, kPending, kPublic, "EIM_BRT_MsgServerBack")                       \
    E(kEventBroadcast, 25, kDirect, kNone, "CEIMBrtMsg")                                     \
    E(kEventSUCRecvLive, 26, kDirect, kNone, "EIM_SUC_Message")                              \
    E(kEventSUCRecvOffline, 27, kDirect, kNone, "EIM_SUC_Message")                           \
    E(kEventSUCSendMsg, 29, kPending, kFive, "")                                             \
    E(kEventMsgTypeCount, 30, kPending, kPublic, "EIM_Msg_TypeCountInfo")                    \
    E(kEventMsgGet, 31, kPending, kPublic, "")                                               \
    E(kEventForward, 32, kDirect, kNone, "CEIMCMNMsg_Forward")                               \
    E(kEventSystemNotice, 33, kDirect, kNone, "EIM_CMNMsg_SysSendInfo")                      \
    E(kEventCMNPortal, 34, kDirect, kNone, "CEIMCMNMsg_Portal")                              \
    E(kEventCMNTask, 35, kDirect, kNone, "CEIMCMNMsg_TaskAdmin")                             \
    E(kEventCMNAffair, 36, kDirect, kNone, "CEIMCMNMsg_Affair")                              \
    E(kEventCMNWorkLog, 37, kDirect, kNone, "CEIMCMNMsg_WorkLog")                            \
    E(kEventCMNMyPlan, 38, kDirect, kNone, "CEIMCMNMsg_MyPlan")                              \
    E(kEventCMNMyWork, 39, kDirect, kNone, "CEIMCMNMsg_MyWork")                              \
    E(kEventCMNUnion, 43, kDirect, kNone, "CEIMCMNMsg_UnionInfo")                            \
    E(kEventCMNJob, 44, kDirect, kNone, "CEIMCMNMsg_Job")                                    \
    E(kEventCMNJobOther, 45, kDirect, kNone, "CEIMCMNMsg_Job")                               \
    E(kEventCMNFileCab, 46, kDirect, kNone, "CEIMCMNMsg_FileCab")                            \
    E(kEventCMNMemo, 47, kDirect, kNone, "CEIMCMNMsg_Memo")                                  \
    E(kEventCMNAuditing, 48, kDirect, kNone, "CEIMCMNMsg_Auditing")                          \
    E(kEventCMNMainLine, 49, kDirect, kNone, "CEIMCMNMsg_MainLine")                          \
    E(kEventCMNWeibo, 50, kDirect, kNone, "CEIMCMNMsg_Weibo")                                \
    E(kEventCMNClient, 51, kDirect, kNone, "CEIMCMNMsg_Client")                              \
    E(kEventSyncQueryUpdate, 52, kPending, kPublic, "EIM_SyncInfo")                          \
    E(kEventStopService, 54, kDirect, kNone, "EIM_StopServiceInfo")                          \
    E(kEventContactStatus, 56, kDirect, kNone, "EIM_ContactStatus")                          \
    E(kEventMUCJoin, 57, kPending, kPublic, "")                                              \
    E(kEventMUCQuit, 58, kPending, kPublic, "")                                              \
    E(kEventMUCChatHistory, 59, kPending, kPublic, "EIM_MUC_GetChatHistory")                 \
    E(kEventMUCQueryRoom, 60, kPending, kPublic, "EIM_MUC_QueryRoomResult")                  \
    E(kEventMUCQueryRoomList, 61, kPending, kPublic, "EIM_MUC_QueryRoomListResult")          \
    E(kEventMUCMemberList, 62, kDirect, kNone, "EIM_MUC_RoomMemberList")                     \
    E(kEventMUCCreate, 63, kPending, kPublic, "")                                            \
    E(kEventMUCDestroy, 65, kPending, kPublic, "")                                           \
    E(kEventMUCDestroyed, 66, kDirect, kNone, "EIM_MUC_RoomDestroyed")                       \
    E(kEventMUCInvited, 69, kDirect, kNone, "EIM_MUC_MeAddedToRoomInfo")                     \
    E(kEventMUCConferenceInvited, 70, kDirect, kNone, "EIM_MUC_MeAddedToRoomInfo")           \
    E(kEventMUCMemberIn, 71, kDirect, kNone, "EIM_MUC_OtherUserStatus")                      \
    E(kEventMUCMemberOut, 72, kDirect, kNone, "EIM_MUC_OtherUserStatus")                     \
    E(kEventMUCMessage, 73, kDirect, kNone, "EIM_MUC_Message")                               \
    E(kEventMUCSendMsg, 75, kPending, kFive, "")                                             \
    E(kEventOfflineNum, 76, kPending, kPublic, "string")                                     \
    E(kEventOfflineHead, 77, kPending, kPublic, "EIM_Offline_HeadList")                      \
    E(kEventOfflineGetMsg, 78, kPending, kPublic, "")                                        \
    E(kEventOfflineGetAll, 79, kPending, kPublic, "")                                        \
    E(kEventOfflineDel, 80, kPending, kPublic, "")                                           \
    E(kEventOfflineDelAll, 81, kPending, kPublic, "")                                        \
    E(kEventFTUpload, 82, kPending, kPublic, "EIM_FT_HttpUpLoad_Result")                     \
    E(kEventFTUploadActivate, 83, kPending, kPublic, "EIM_FT_SendFileActive_Result")         \
    E(kEventFTUploadRestart, 84, kPending, kPublic, "EIM_FT_HttpUpLoad_Result")              \
    E(kEventFTRecvStatus, 87, kDirect, kNone, "EIM_FT_RecvStatusInfo")                       \
    E(kEventFTPoll, 89, kPending, kPublic, "")                                               \
    E(kEventFTNewFile, 90, kDirect, kNone, "EIM_FT_NewRecvFileInfo")                         \
    E(kEventFTDownload, 91, kPending, kPublic, "EIM_FT_RequestRecv_Result")                  \
    E(kEventFTDownloadActivate, 92, kPending, kPublic, "")                                   \
    E(kEventGetvCard, 95, kPending, kPublic, "CEIMvCard")                                    \
    E(kEventUpdateVCardPhoto, 96, kPending, kPublic, "")                                     \
    E(kEventDeleteVCardPhoto, 97, kPending, kPublic, "")                                     \
    E(kEventToken, 98, kPending, kTen, "string")                                             \
    E(kEventContactPresence, 99, kPending, kPublic, "EIM_ContactPresenceResult")             \
    E(kEventUnVersion, 104, kPending, kPublic, "EIM_un_Version")                             \
    E(kEventUnList, 105, kPending, kPublic, "EIM_un_CompanyList")                            \
    E(kEventUnOrgBuddy, 106, kPending, kPublic, "EIM_un_UserList")                           \
    E(kEventUnCorpInfo, 108, kPending, kPublic, "CEIMunCompany")                             \
    E(kEventUnvCard, 109, kPending, kPublic, "CEIMvCard")                                    \
    E(kEventServiceUpgrade, 110, kDirect, kNone, "EIM_SysMsg_ServiceUpgrade")                \
    E(kEventServiceHalt, 111, kDirect, kNone, "EIM_SysMsg_ServiceHalt")                      \
    E(kEventSysMsg, 112, kDirect, kNone, "EIM_SysMsg")                                       \
    E(kEventContactPushStatus, 119, kDirect, kNone, "EIM_ContactPushStatus")                 \
    E(kEventContactsPushStatus, 120, kPending, kPublic, "EIM_ContactPushStatusResult")       \
    E(kEventContactSignature, 121, kPendingAndDirect, kPublic, "EIM_ContactSignatureResult") \
    E(kEventGroupList, 122, kPending, kPublic, "EIM_Group_List_Info")                        \
    E(kEventGroupInfo, 123, kPending, kPublic, "EIM_Group_List_Info")                        \
    E(kEventGroupOfflineMsg, 124, kPending, kPublic, "")                                     \
    E(kEventGroupAuthCode, 125, kPending, kPublic, "string")                                 \
    E(kEventGroupCreate, 126, kPending, kPublic, "EIM_Group_Info")                           \
    E(kEventGroupUpdate, 127, kDirect, kNone, "EIM_Group_UpdateInfo")                        \
    E(kEventGroupServiceUpdate, 128, kDirect, kNone, "EIM_Group_UpdateService")              \
    E(kEventGroupResourceUpdate, 129, kDirect, kNone, "EIM_Group_ResourseInfo")              \
    E(kEventGroupNewMessage, 130, kDirect, kNone, "EIM_Group_NewMessageInfo")                \
    E(kEventGroupInviteRequest, 131, kDirect, kNone, "EIM_Group_InviteInfo")                 \
    E(kEventGroupInviteReject, 132, kDirect, kNone, "EIM_Group_RejectInviteInfo")            \
    E(kEventGroupUserUpdate, 133, kDirect, kNone, "EIM_Group_UpdateUserInfo")                \
    E(kEventGroupAssign, 134, kDirect, kNone, "EIM_Group_AssignInfo")                        \
    E(kEventGroupDestroy, 135, kDirect, kNone, "EIM_Group_DestroyInfo")                      \
    E(kEventGroupOfflineMessages, 136, kDirect, kNone, "EIM_Group_OfflineMsg")               \
    E(kEventGroupPushStatus, 137, kPending, kPublic, "array")                                \
    E(kEventGroupSetPushStatus, 138, kPending, kPublic, "")                                  \
    E(kEventGroupFileListNew, 139, kDirect, kNone, "EIM_Group_ListFileAction")               \
    E(kEventGroupFileListDelete, 140, kDirect, kNone, "EIM_Group_ListFileAction")            \
    E(kEventGroupMessageFile, 141, kDirect, kNone, "EIM_Group_NewMsgFile")                   \
    E(kEventDisconnect, 142, kDirect, kNone, "")

// Keeps the first two columns and drops the other three, so the row of kEventSUCSendMsg becomes
// "kEventSUCSendMsg = 29,"; the comma left after the last row is legal in an enum. Dropped words
// such as kPending or kFive are enumerators of scoped enums: they need no declaration here, but a
// macro that uses them has to put EIMEventPath:: or EIMEventDelay:: in front. Adding or removing a
// column means changing this macro and the others applied to the list together, since they must
// accept the same number of arguments.
#define EIM_EVENT_CONSTANT(name, number, path, delay, record) name = number,
// The enum is unnamed and unscoped, so the constants are used bare and convert without a cast to
// the std::int16_t parameters that take an event; the largest, 142, fits easily. Numbers are
// explicit, so gaps such as 28 or 40 to 42 do not shift the rows after them. The index is promised
// in increasing order and is made from the same rows, so a new row belongs at its numeric place. A
// repeated name fails to compile, but a repeated number does not by itself: the two constants
// would be equal and the delegate could not tell their events apart.
enum : std::int16_t { EIM_EVENTS(EIM_EVENT_CONSTANT) };
#undef EIM_EVENT_CONSTANT
