#pragma once

#include <string_view>

#include "KovaltService/KovaltServiceRelays.h"

class CEIMFTTask;

// The service's callbacks that the application delegate turns into notifications, declared once:
// each row gives the callback, its parameters, the arguments it hands on and what it posts. The
// delegate's overrides, their bodies and the table the code reads (ZKAppDelegate::callbackNotices)
// are all expanded from ZK_CALLBACK_NOTICES, so a callback cannot post something the table does
// not say.
//
// Every notification is posted on the default centre, synchronously on the callback's thread;
// observers move screen work to the main thread themselves.
//
// Callbacks that post nothing keep the service interface's empty default body: the room query
// cache (three callbacks), the system-message page, the user-defined groups (five callbacks),
// the WAP token, the unread mail count, the service error, the work log (three callbacks), an
// account switch's user data, the network status, and a room message for the recent list.

// What a notification of the table carries.
enum class NoticeObject : unsigned char {
    None,             // no object
    Argument,         // the callback's model object, as the service passed it
    Code,             // the callback's code as a number
    UnreadCount,      // a number: the service's unread room-message count, read on the callback's thread
    RoomCreated,      // CEIMUIRoomInfo (room, status, create YES)
    RoomClosed,       // CEIMUIRoomInfo (room, status, create NO): who closed it is not passed on
    MemberEntered,    // CEIMUIMUCInfo (contact, the room's RoomID, enter YES)
    MemberLeft,       // CEIMUIMUCInfo (contact, the room's RoomID, enter NO)
    SingleChatPage,   // ZKLoadInfo (type 1, all loaded, the list)
    RoomPage,         // CEIMUILoadInfo (type 1, all loaded, the list)
    MessageList,      // CEIMUILoadInfo (the list kind, all loaded, the list)
    BroadcastStatus,  // CEIMUIBrtStatus (record id, succeeded)
    Photo,            // PhotoInfo (path, success)
    TaskWithCode,     // the transfer task; user information {"code": the result code}
};

// Which of a row's names a callback posts.
enum class NoticeBranch : unsigned char {
    Always,      // `name`
    ByCode,      // `name` when the callback's code is 0, else `otherName`
    ByFormType,  // `name` for a transfer of FormType 0 or 1, `otherName` for 2, nothing for others
};

// When a callback plays the message sound.
enum class NoticeSound : unsigned char {
    None,
    AfterName,                 // between `name` and `thenName`
    ForChatBroadcastOrSystem,  // for a recent message of MsgType 1, 3 or 5 (no notification)
};

// One row of the table. `thenName` follows `name` on the same branch; `otherName` replaces both.
struct CallbackNotice {
    std::string_view callback = {};  // the delegate method
    NoticeBranch branch = NoticeBranch::Always;
    const char* name = nullptr;
    NoticeObject object = NoticeObject::None;
    const char* thenName = nullptr;
    NoticeObject thenObject = NoticeObject::None;
    NoticeSound sound = NoticeSound::None;
    const char* otherName = nullptr;
    NoticeObject otherObject = NoticeObject::None;
};

// X(callback, (parameters), (arguments: designated fields of the arguments record), (row)).
// The arguments record holds: service, object (the model object), room (of a member's entry or
// exit), number (code, status, record id or list kind), kind (FormType or MsgType, -1 with no
// task or message), flag (all loaded, succeeded), list and text (a photo path).
// clang-format off
#define ZK_CALLBACK_NOTICES(X)                                                                                      \
    /* Messages. */                                                                                                 \
    X(kovaltServicedidReceiveSUCMsg, (KovaltService&, const std::shared_ptr<CEIMSUCMsg>& msg), (.object = msg),    \
      (.name = "kUpdateReceiveSucMsgNotification", .object = NoticeObject::Argument))                               \
    X(kovaltServicedidReceiveMUCMsg, (KovaltService& service, const std::shared_ptr<CEIMMUCMsg>& msg),             \
      (.service = &service, .object = msg),                                                                         \
      (.name = "kUpdateReceiveMucMsgNotification", .object = NoticeObject::Argument,                                \
       .thenName = "kUpdateTabMucUnreadCountNotification", .thenObject = NoticeObject::UnreadCount,                 \
       .sound = NoticeSound::AfterName))                                                                            \
    X(kovaltServicedidReceiveExgmsg, (KovaltService&, const std::shared_ptr<CEIMBrtMsg>& msg), (.object = msg),    \
      (.name = "kUpdateReceiveBrtMsgNotification", .object = NoticeObject::Argument))                               \
    X(kovaltServiceextMsgsentStatus, (KovaltService&, std::int64_t recordId, bool sent),                           \
      (.number = recordId, .flag = sent),                                                                           \
      (.name = "kUpdateSendBrtStatusNotification", .object = NoticeObject::BroadcastStatus))                        \
    X(kovaltServicedidReceiveUnionSystemMsg, (KovaltService&, const std::shared_ptr<CEIMSysMsg>& msg),             \
      (.object = msg), (.name = "kReceiveKovaltSystemMsg", .object = NoticeObject::Argument))                       \
    X(kovaltServicedidReceiveKovaltSystemMsg, (KovaltService&, const std::shared_ptr<CEIMSysMsg>& msg),            \
      (.object = msg), (.name = "kReceiveKovaltSystemMsg", .object = NoticeObject::Argument))                       \
    X(kovaltServicedidReceiveOrgUpdateSystemMsg, (KovaltService&, const std::shared_ptr<CEIMSysMsg>& msg),         \
      (.object = msg), (.name = "kReceiveOrgUpdateSystemMsg", .object = NoticeObject::Argument))                    \
    X(kovaltServicedidReceiveMemoSystemMsg, (KovaltService&, const std::shared_ptr<CEIMSysMsg>& msg),              \
      (.object = msg), (.name = "kReceiveMemoSystemMsg", .object = NoticeObject::Argument))                         \
    X(kovaltServicedidReceiveNewMessage, (KovaltService&, const std::shared_ptr<CEIMRecentMsg>& recent),           \
      (.kind = recent ? int(recent->MsgType()) : -1), (.sound = NoticeSound::ForChatBroadcastOrSystem))             \
    X(kovaltServicedidSendMessage, (KovaltService&, const std::shared_ptr<CEIMRecentMsg>&), (),                    \
      (.name = "kDidSendMessage"))                                                                                  \
    X(kovaltServicemessageStatusChanged, (KovaltService&, const std::shared_ptr<ns::Object>&), (),                 \
      (.name = "kMessageStatusChanged"))                                                                            \
    X(kovaltServicedidUpdateRecentMsgList, (KovaltService&, const std::shared_ptr<CEIMList>&), (),                 \
      (.name = "kDidUpdateRecentMsgList"))                                                                          \
    X(kovaltServicedidLoadSUCMsgListisAllLoaded, (KovaltService&, const KSSUCMsgList& msgs, bool allLoaded),       \
      (.flag = allLoaded, .list = listValue(msgs)),                                                                 \
      (.name = "kUpdateSucMessageNotification", .object = NoticeObject::SingleChatPage))                            \
    X(kovaltServicedidLoadMUCMsgListisAllLoaded, (KovaltService&, const KSMUCMsgList& msgs, bool allLoaded),       \
      (.flag = allLoaded, .list = listValue(msgs)),                                                                 \
      (.name = "kUpdateMucMessageNotification", .object = NoticeObject::RoomPage))                                  \
    X(kovaltServicedidUpdateMessageListmsgListisAllLoaded,                                                          \
      (KovaltService&, int listKind, const KSRecentMsgArray& rows, bool allLoaded),                                 \
      (.number = listKind, .flag = allLoaded, .list = listValue(rows)),                                             \
      (.name = "kUpdateMessageDataSourceNotification", .object = NoticeObject::MessageList))                        \
    /* Rooms. */                                                                                                    \
    X(kovaltServiceroomCreatedstatus, (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room, int status),      \
      (.object = room, .number = status),                                                                           \
      (.name = "kUpdateMucRoomCreateRetNotification", .object = NoticeObject::RoomCreated))                         \
    X(kovaltServiceroomClosedbyCurrentContactstatus,                                                                \
      (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room, bool, int status),                                 \
      (.object = room, .number = status),                                                                           \
      (.name = "kUpdateMucRoomCloseNotification", .object = NoticeObject::RoomClosed))                              \
    X(kovaltServicecurrentContactInvitedToRoom, (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room),        \
      (.object = room), (.name = "kUpdateMeInvitedNotification", .object = NoticeObject::Argument))                 \
    X(kovaltServicecurrentContactJoinRoomstatus, (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room, int),  \
      (.object = room), (.name = "kUpdateMeInvitedNotification", .object = NoticeObject::Argument))                 \
    X(kovaltServiceotherContactenterRoom,                                                                           \
      (KovaltService&, const std::shared_ptr<CEIMContact>& contact, const std::shared_ptr<CEIMMUCRoom>& room),      \
      (.object = contact, .room = room),                                                                            \
      (.name = "kUpdateEnterMucRoomNotification", .object = NoticeObject::MemberEntered))                           \
    X(kovaltServiceotherContactquitRoom,                                                                            \
      (KovaltService&, const std::shared_ptr<CEIMContact>& contact, const std::shared_ptr<CEIMMUCRoom>& room),      \
      (.object = contact, .room = room),                                                                            \
      (.name = "kUpdateExitMucRoomNotification", .object = NoticeObject::MemberLeft))                               \
    X(kovaltServicedidReceiveMemberListForMucRoom, (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room),     \
      (.object = room), (.name = "kReceiveMemberListForMucRoom", .object = NoticeObject::Argument))                 \
    /* the room whose members that could not be added were marked */                                                \
    X(kovaltServiceupdateFailToEnterRoomMembersList, (KovaltService&, const std::shared_ptr<CEIMMUCRoom>& room),   \
      (.object = room), (.name = "kFailToEnterRoomMemberList", .object = NoticeObject::Argument))                   \
    X(kovaltServiceupdateMucRoomListmucRoomList, (KovaltService&, int code, const KSRoomList&), (.number = code),  \
      (.branch = NoticeBranch::ByCode, .name = "kUPdateMucRoomListNotification",                                    \
       .otherName = "kUpdateMucRoomListErrorNotification"))                                                         \
    /* Directory. */                                                                                                \
    X(kovaltServicefinishLoadCompanyDatacompany, (KovaltService&, int code, const std::shared_ptr<CEIMLocCompany>&),\
      (.number = code),                                                                                             \
      (.branch = NoticeBranch::ByCode, .name = "kUpdateOrgNotification", .object = NoticeObject::Code,              \
       .otherName = "kUpdateOrgErrorNotification", .otherObject = NoticeObject::Code))                              \
    X(kovaltServicebeginLoadUnCorpData, (KovaltService&, const std::shared_ptr<CEIMunCompany>& company),           \
      (.object = company), (.name = "kBeginLoadUnCorpData", .object = NoticeObject::Argument))                      \
    /* the data store's partner-companies object; the code is not passed on */                                     \
    X(kovaltServicefinishLoadUnCorpDataunCorp, (KovaltService&, int, const std::shared_ptr<KSUnCorp>& unCorp),     \
      (.object = unCorp), (.name = "kFinishLoadUnCorpData", .object = NoticeObject::Argument))                      \
    X(kovaltServicefinishLoadUnCorpContactunCompany, (KovaltService&, int, const std::shared_ptr<CEIMunCompany>&), \
      (), (.name = "kUpdateCorpContactNotification"))                                                               \
    X(kovaltServicefinishLoadVCardcode, (KovaltService&, const std::shared_ptr<CEIMvCard>& card, int code),        \
      (.object = card, .number = code),                                                                             \
      (.branch = NoticeBranch::ByCode, .name = "kUpdateVCardNotification", .object = NoticeObject::Argument,        \
       .thenName = "kContactAvatarDidLoad", .otherName = "kUpdateInfoFailedNotification"))                          \
    X(kovaltServicefinishLoadCompanyInfocode,                                                                       \
      (KovaltService&, const std::shared_ptr<CEIMLocCompany>& company, int code), (.object = company, .number = code),\
      (.branch = NoticeBranch::ByCode, .name = "kUpdateCorpInfoNotification", .object = NoticeObject::Argument,     \
       .otherName = "kUpdateInfoFailedNotification"))                                                               \
    X(kovaltServicefinishLoadUnCompanyInfocode,                                                                     \
      (KovaltService&, const std::shared_ptr<CEIMunCompany>& company, int code), (.object = company, .number = code),\
      (.branch = NoticeBranch::ByCode, .name = "kUpdateUnCorpInfoNotification", .object = NoticeObject::Argument,   \
       .otherName = "kUpdateInfoFailedNotification"))                                                               \
    X(kovaltServicefinishUpdateMyPhotophotoPath,                                                                    \
      (KovaltService&, bool success, const std::optional<std::string>& photoPath),                                  \
      (.flag = success, .text = photoPath.value_or("")),                                                            \
      (.name = "kUpdatevCardPhotoResNotification", .object = NoticeObject::Photo))                                  \
    X(kovaltServicefinishDeleteMyPhotophotoPath,                                                                    \
      (KovaltService&, bool success, const std::optional<std::string>& photoPath),                                  \
      (.flag = success, .text = photoPath.value_or("")),                                                            \
      (.name = "kUpdatevCardPhotoResNotification", .object = NoticeObject::Photo))                                  \
    X(didUpdateContactsOnlineStatus, (), (), (.name = "kUpdateContactsOnlineStatus"))                              \
    X(didUpdateContactOnlineStatus, (const std::shared_ptr<CEIMContact>& contact), (.object = contact),            \
      (.name = "kUpdateContactsOnlineStatus", .object = NoticeObject::Argument))                                    \
    X(didReceiveOrgVersionChangeMessage, (), (), (.name = "kUpdateOrgVersion"))                                    \
    X(didReceiveUnCorpVersionChangeMessage, (), (), (.name = "kUpdateUnCorpVersion"))                              \
    X(didReceiveOrgChangeMessageobject, (int, const std::shared_ptr<CEIMObject>&), (),                             \
      (.name = "kReceiveOrgChangeMessageNotification"))                                                             \
    /* File transfers, by the task's FormType. */                                                                   \
    X(kovaltServiceprogressForFTTask, (KovaltService&, const std::shared_ptr<CEIMFTTask>& task),                   \
      (.object = task, .kind = task ? int(task->FormType()) : -1),                                                  \
      (.branch = NoticeBranch::ByFormType, .name = "kUpdateRecvTransferProgress", .object = NoticeObject::Argument, \
       .otherName = "kUpdateMucTransferProgress", .otherObject = NoticeObject::Argument))                           \
    X(kovaltServiceresultForFTTaskresultCode, (KovaltService&, const std::shared_ptr<CEIMFTTask>& task, int code), \
      (.object = task, .number = code, .kind = task ? int(task->FormType()) : -1),                                  \
      (.branch = NoticeBranch::ByFormType, .name = "kUpdateTransferResult", .object = NoticeObject::TaskWithCode,   \
       .otherName = "kUpdateMucTransferResult", .otherObject = NoticeObject::TaskWithCode))                         \
    /* The connection and logout (the other login callbacks have behaviour of their own). */                        \
    X(kovaltServicedisconnect, (KovaltService&, bool), (), (.name = "kLoginErrorUpdateUIForEIMSwitchNotification"))\
    X(didLogout, (), (), (.name = "kKovaltServiceIsLogoutNotification"))
// clang-format on

// Declares a row's override inside the delegate.
#define ZK_DECLARE_NOTICE_CALLBACK(V, P, A, R) void V(KS_PARAMS P) override;
