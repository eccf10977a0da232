/*
 * Maps the event numbers of three clients to the names under which their results are posted, and
 * makes a string constant for each name. The flow is one way: a client reports a number, the
 * lookup for that client gives a name or nullptr, and observers register under the constant made
 * from the same row. The numbers are separate per client, so a number means something only
 * together with the list it is looked up in. Group events have a list and a lookup of their own
 * because a switch decides whether they are posted. Adding a row makes the constant and gives the
 * lookups their entry.
 */
#pragma once

#include "EIMOperat/EIMEvents.h"
#include "LoginCheck/LoginCheckDelegate.h"

// The notifications the net center posts, declared once: which client event becomes which
// notification. Each row gives the event and the notification's name; the name constants
// below (kNCTcpLoginNotification, ...) and the net center's lookups are made from these lists.
// Events without a row have no name: the net center drops them.

// Engine events (65 of the numbers 1 to 142), posted on the global queue.
#define NETCENTER_ENGINE_NOTIFICATIONS(N)                                     \
    N(kEventTcpLogin, NCTcpLoginNotification)                                 \
    N(kEventHttpLogin, NCHttpLoginNotification)                               \
    N(kEventExistSession, NCSessionExistNotification)                         \
    N(kEventVersion, NCClientVersionNotification)                             \
    N(kEventOrgVersion, NCOrgVersionDidReceivedNotification)                  \
    N(kEventOrgAll, NCOrgFullDataNotification)                                \
    N(kEventOrgDept, NCOrgListDidReceivedNotification)                        \
    N(kEventOrgUser, NCOrgUserDidReceivedNotification)                        \
    N(kEventCompany, NCLocCorpInfoNotification)                               \
    N(kEventBrtSendPart, NCBrtMsgSendPartDidReceivedNotification)             \
    N(kEventBrtRevert, NCBrtMsgRevertDidReceivedNotification)                 \
    N(kEventBroadcast, NCBrtMsgDidReceivedNotification)                       \
    N(kEventSUCRecvLive, NCSUCReceiveMsgNotification)                         \
    N(kEventSUCRecvOffline, NCSUCReceiveOfflineMsgNotification)               \
    N(kEventSUCSendMsg, NCSUCSendMsgResponseNotification)                     \
    N(kEventCMNPortal, NCCorbrowMsgNotification)                              \
    N(kEventCMNTask, NCTaskAdminMsgNotification)                              \
    N(kEventCMNMyPlan, NCMyPlanMsgNotification)                               \
    N(kEventCMNUnion, NCUnionMessageNotification)                             \
    N(kEventCMNJob, NCJobMsgNotification)                                     \
    N(kEventCMNMemo, NCMemoMessageNotification)                               \
    N(kEventCMNAuditing, NCAuditingMessageNotification)                       \
    N(kEventCMNMainLine, NCMainLineMsgNotification)                           \
    N(kEventCMNWeibo, NSWeiboMessageNotification)                             \
    N(kEventCMNClient, NCClientMsgNotification)                               \
    N(kEventSyncQueryUpdate, NCSyncMsgNotification)                           \
    N(kEventStopService, NCStopServiceNotification)                           \
    N(kEventContactStatus, NCContactStatusNotification)                       \
    N(kEventMUCJoin, NCMUCIJoinRoomNotification)                              \
    N(kEventMUCQuit, NCMUCIQuitRoomNotification)                              \
    N(kEventMUCQueryRoom, NCMUCQueryRoomNotification)                         \
    N(kEventMUCQueryRoomList, NCMUCQueryRoomListNotification)                 \
    N(kEventMUCMemberList, NCMUCRoomMemberListNotification)                   \
    N(kEventMUCCreate, NCMUCCreateTempRoomNotification)                       \
    N(kEventMUCDestroy, NCMUCIDestroyRoomNotification)                        \
    N(kEventMUCDestroyed, NCMUCRoomDestroyedNotification)                     \
    N(kEventMUCInvited, NCMUCMeAddNotification)                               \
    N(kEventMUCMemberIn, NCMUCOtherUserJoinNotification)                      \
    N(kEventMUCMemberOut, NCMUCOtherUserQuitNotification)                     \
    N(kEventMUCMessage, NCMUCRecvMsgNotification)                             \
    N(kEventMUCSendMsg, NCMUCSendMsgResponseNotification)                     \
    N(kEventOfflineHead, NCOfflineHeadNotification)                           \
    N(kEventFTUpload, NCSendFileNotification)                                 \
    N(kEventFTUploadActivate, NCSendFileActiveNotification)                   \
    N(kEventFTUploadRestart, NCReSendFileNotification)                        \
    N(kEventFTRecvStatus, NCSendFileRecvStatusNotification)                   \
    N(kEventFTPoll, NCPollFileNotification)                                   \
    N(kEventFTNewFile, NCRecvFileComingNotification)                          \
    N(kEventFTDownload, NCRecvFileNotification)                               \
    N(kEventFTDownloadActivate, NCRecvFileActiveNotification)                 \
    N(kEventGetvCard, NCVCardLocDidReceivedNotification)                      \
    N(kEventUpdateVCardPhoto, NCVCardUpdateNotification)                      \
    N(kEventDeleteVCardPhoto, NCVCardDeleteNotification)                      \
    N(kEventToken, NCTokenMsgNotification)                                    \
    N(kEventContactPresence, NCContactPresenceNotification)                   \
    N(kEventUnVersion, NCUnionVersionDidReceivedNotification)                 \
    N(kEventUnList, NCUnionListDidReceivedNotification)                       \
    N(kEventUnOrgBuddy, NCUnionUserDidReceivedNotification)                   \
    N(kEventUnCorpInfo, NCUnCorpInfoNotification)                             \
    N(kEventUnvCard, NCVCardUnDidReceivedNotification)                        \
    N(kEventSysMsg, NCSysGeneralMsgNotification)                              \
    N(kEventContactPushStatus, NCContactPushStatusNotification)               \
    N(kEventContactsPushStatus, NCContactPushPresenceNotification)            \
    N(kEventContactSignature, NCContactSignatureNotification)                 \
    N(kEventDisconnect, NCDisConnectedEIMServerNotification)

// Engine events posted only while the group service is switched on (KSNetworkConfig's
// groupService): the permission and configuration answers and the group events. Without the
// switch they have no name and are dropped like the events of no row.
#define NETCENTER_GROUP_NOTIFICATIONS(N)                                      \
    N(kEventConfigure, NCConfigureInfoResponseNotification)                   \
    N(kEventPermission, NCUserPermInfoResponseNotification)                   \
    N(kEventGroupList, NCGroupFetchListNotification)                          \
    N(kEventGroupInfo, NCGroupFetchGroupNotification)                         \
    N(kEventGroupAuthCode, NCGroupFetchGroupAuthCodeNotification)             \
    N(kEventGroupCreate, NCGroupCreateNewGroupNotification)                   \
    N(kEventGroupUpdate, NCGroupInfoUpdateNotification)                       \
    N(kEventGroupServiceUpdate, NCGroupServiceUpdateNotification)             \
    N(kEventGroupResourceUpdate, NCGroupResourseUpdateNotification)           \
    N(kEventGroupNewMessage, NCGroupNewMessageNotification)                   \
    N(kEventGroupInviteRequest, NCGroupNewInviteNotification)                 \
    N(kEventGroupInviteReject, NCGroupRejectInviteNotification)               \
    N(kEventGroupUserUpdate, NCGroupMembersUpdateNotification)                \
    N(kEventGroupAssign, NCGroupAssignNotification)                           \
    N(kEventGroupDestroy, NCGroupDestroyNotification)                         \
    N(kEventGroupOfflineMessages, NCGroupOfflineMsgNotification)              \
    N(kEventGroupPushStatus, NCGroupPushStatusNotification)                   \
    N(kEventGroupSetPushStatus, NCGroupSetPushStatusNotifiation)              \
    N(kEventGroupFileListNew, NCGroupNewListFileNotification)                 \
    N(kEventGroupFileListDelete, NCGroupDeleteListFileNotification)           \
    N(kEventGroupMessageFile, NCGroupNewMsgFileNotification)

// Control-lookup outcomes (kinds of LoginCheckDelegate), posted on the reporting thread.
#define NETCENTER_LOGINCHECK_NOTIFICATIONS(N)                                 \
    N(kLoginCheckControl, NCControlConnectNotification)                       \
    N(kLoginCheckQueryService, NCQueryServiceNotification)

// Older management client results (types of WebNetDelegate), posted on the reporting thread.
#define NETCENTER_MGT_NOTIFICATIONS(N)                                        \
    N(2, NCWorkLogUpdateNotification)                                         \
    N(3, NCWorkLogInsertNotification)                                         \
    N(4, NCWorkLogEditNotification)                                           \
    N(17, NCAppVersionNotification)                                           \
    N(18, NCDyncChnTotalVerNotification)                                      \
    N(19, NCDyncChnEachVerNotification)                                       \
    N(20, NCDyncChnInfoNotification)

// Joins k and the row's name for the identifier and turns the same name into the text, so the two
// cannot drift apart: NCTokenMsgNotification becomes kNCTokenMsgNotification with the value
// "NCTokenMsgNotification". The prefix comes from the row, which is why the Weibo row yields
// kNSWeiboMessageNotification. The event argument is ignored here, so plain numbers and named
// constants both fit. Being inline, each constant is a single object across all sources that
// include the header. Renaming a row changes both the identifier and the posted text, so code that
// spells the text by hand would no longer match.
#define NETCENTER_DETAIL_NAME_CONSTANT(event, name) inline constexpr const char k##name[] = #name;
// Four expansions give 95 constants: 65 engine names, 21 group names, 2 control-lookup names and 7
// management names. They share one scope, so a name used in two rows, even in different lists, is
// a redefinition and does not compile. The group constants exist whatever the state of the group
// service switch; an observer may register under one and simply hears nothing while the switch is
// off. The helper macro is removed right after the last list, leaving the lists free to be
// expanded elsewhere with another macro.
NETCENTER_ENGINE_NOTIFICATIONS(NETCENTER_DETAIL_NAME_CONSTANT)
NETCENTER_GROUP_NOTIFICATIONS(NETCENTER_DETAIL_NAME_CONSTANT)
NETCENTER_LOGINCHECK_NOTIFICATIONS(NETCENTER_DETAIL_NAME_CONSTANT)
NETCENTER_MGT_NOTIFICATIONS(NETCENTER_DETAIL_NAME_CONSTANT)
#undef NETCENTER_DETAIL_NAME_CONSTANT

// The notification name of each client's event, or nullptr when the event has none (also for
// numbers outside every table: 0, negative, 143 and above).
const char* NetCenterEngineNotificationName(int event);
// The name of a group event (NETCENTER_GROUP_NOTIFICATIONS), or nullptr.
const char* NetCenterGroupNotificationName(int event);
// Takes a kind reported by LoginCheckDelegate, not an engine event; both are plain int, so the
// compiler cannot catch a mix-up. Two kinds have a row: kLoginCheckControl gives
// NCControlConnectNotification and kLoginCheckQueryService gives NCQueryServiceNotification.
// Another kind gives nullptr, which a caller must test before making a std::string of the result,
// as constructing one from a null pointer is undefined.
const char* NetCenterLoginCheckNotificationName(int kind);
// Takes a WebNetDelegate result type. The rows cover 2 to 4 and 17 to 20 and leave a gap between
// them: 3 gives NCWorkLogInsertNotification and 17 gives NCAppVersionNotification, while 5 or 16
// gives nullptr and so has nothing to be posted under. The types are written as bare numbers in
// the list, so a change to the numbering on the client's side has to be repeated there by hand;
// the compiler will not notice a difference.
const char* NetCenterMGTNotificationName(int type);
