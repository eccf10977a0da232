#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

class CEIMMUCMsg;
class CEIMSUCMsg;
class CEIMUserLocation;

// Records of multi-user chat rooms and of received chat messages: the arguments of the room
// requests, the results of the room queries, the member list that the server pushes, and the
// wrappers in which a received single-chat or room message is reported.
//
// Copy: every class copies all its fields; lists of records become lists of copies, and the
// wrappers share the message and location they carry.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). A received
// message travels on, unchanged, to the service's queue; the service changes the message
// object (read state, status) only under its own lock once the wrapper reached it.

// Argument of MUC_IJoinRoom and MUC_IQuitRoom (events 57 and 58).
class EIM_MUC_IJoinRoom : public EIMOBJECT {
public:
    // unReadCountLimit that asks for no history limit.
    static constexpr std::uint32_t kNoHistoryLimit = 0xFFFFFFFFu;

#define EIM_MUC_IJoinRoom_FIELDS(F)                                                            \
    F(std::string, RoomID, {}, ns::Copy) /* the room's JID */                                  \
    F(std::string, Nick, {}, ns::Copy) /* the nickname the leave request uses */               \
    F(std::string, Password, {}, ns::Copy) /* room password; for the caller, never sent */     \
    F(bool, IsCreateMan, false, ns::Copy) /* the user created the room */                      \
    F(double, recordTime, 0, ns::Copy) /* sent as the join's record time */                    \
    F(bool, isLocalCreate, false, ns::Copy)                                                    \
    F(bool, isMUCRoomEnd, false, ns::Copy) /* the join carries an empty lookat element */      \
    F(std::uint32_t, unReadCountLimit, kNoHistoryLimit, ns::Copy) /* history asked for */      \
    F(std::uint32_t, trigger, 0, ns::Copy) /* what made the service join; for the caller */

    NS_FIELDS(EIM_MUC_IJoinRoom, EIMOBJECT, EIM_MUC_IJoinRoom_FIELDS)
};

// One invitee of MUC_AddUserToRoom.
class EIM_MUC_AddUserToRoom_UserInfo : public EIMOBJECT {
public:
#define EIM_MUC_AddUserToRoom_UserInfo_FIELDS(F)                                               \
    F(std::string, JID, {}, ns::Copy)                                                          \
    F(bool, ChatToMUC, false, ns::Copy) /* continues a single chat that became this room */

    NS_FIELDS(EIM_MUC_AddUserToRoom_UserInfo, EIMOBJECT, EIM_MUC_AddUserToRoom_UserInfo_FIELDS)
};

// Argument of MUC_AddUserToRoom.
class EIM_MUC_AddUserToRoom : public EIMOBJECT {
public:
    using Invitees = std::vector<std::shared_ptr<EIM_MUC_AddUserToRoom_UserInfo>>;

#define EIM_MUC_AddUserToRoom_FIELDS(F)                                                        \
    F(std::string, RoomID, {}, ns::Copy)                                                       \
    F(std::string, Topic, {}, ns::Copy) /* the invitation's reason text */                     \
    F(Invitees, UserInfoList, {}, ns::ListCopy)

    NS_FIELDS(EIM_MUC_AddUserToRoom, EIMOBJECT, EIM_MUC_AddUserToRoom_FIELDS)
};

// Result of event 60.
class EIM_MUC_QueryRoomResult : public EIMOBJECT {
public:
#define EIM_MUC_QueryRoomResult_FIELDS(F)                                                      \
    F(std::string, RoomID, {}, ns::Copy) /* the answering room's address */                    \
    F(std::string, Subject, {}, ns::Copy)

    NS_FIELDS(EIM_MUC_QueryRoomResult, EIMOBJECT, EIM_MUC_QueryRoomResult_FIELDS)
};

// One room of the room list.
class EIM_MUC_RoomStatus : public EIMOBJECT {
public:
#define EIM_MUC_RoomStatus_FIELDS(F)                                                           \
    F(std::string, indentifier, {}, ns::Copy) /* the room's id attribute */                    \
    F(std::string, roomID, {}, ns::Copy) /* the room's JID */                                  \
    F(bool, isFinish, false, ns::Copy) /* the room is closed */                                \
    F(std::string, creatorName, {}, ns::Copy)                                                  \
    F(std::string, creatorJID, {}, ns::Copy)                                                   \
    F(std::string, recordid, {}, ns::Copy) /* id of the room's newest record */

    NS_FIELDS(EIM_MUC_RoomStatus, EIMOBJECT, EIM_MUC_RoomStatus_FIELDS)
};

// Result of event 61.
class EIM_MUC_QueryRoomListResult : public EIMOBJECT {
public:
    using Rooms = std::vector<std::shared_ptr<EIM_MUC_RoomStatus>>;

#define EIM_MUC_QueryRoomListResult_FIELDS(F) F(Rooms, roomList, {}, ns::ListCopy)

    NS_FIELDS(EIM_MUC_QueryRoomListResult, EIMOBJECT, EIM_MUC_QueryRoomListResult_FIELDS)
};

// Result of event 59; the parser fills only count and again.
class EIM_MUC_GetChatHistory : public EIMOBJECT {
public:
#define EIM_MUC_GetChatHistory_FIELDS(F)                                                       \
    F(std::string, roomID, {}, ns::Copy)                                                       \
    F(std::string, chatDestJID, {}, ns::Copy)                                                  \
    F(std::int32_t, count, 0, ns::Copy) /* number of history messages */                       \
    F(bool, again, false, ns::Copy) /* more history can be fetched */

    NS_FIELDS(EIM_MUC_GetChatHistory, EIMOBJECT, EIM_MUC_GetChatHistory_FIELDS)
};

// One member of a pushed member list.
class EIM_MUC_RoomMember : public EIMOBJECT {
public:
#define EIM_MUC_RoomMember_FIELDS(F)                                                           \
    F(std::string, name, {}, ns::Copy)                                                         \
    F(std::string, jid, {}, ns::Copy)                                                          \
    F(std::int32_t, status, 0, ns::Copy) /* presence status */

    NS_FIELDS(EIM_MUC_RoomMember, EIMOBJECT, EIM_MUC_RoomMember_FIELDS)
};

// The member list the server pushes (event 62).
class EIM_MUC_RoomMemberList : public EIMOBJECT {
public:
    using Members = std::vector<std::shared_ptr<EIM_MUC_RoomMember>>;

#define EIM_MUC_RoomMemberList_FIELDS(F)                                                       \
    F(std::string, roomID, {}, ns::Copy)                                                       \
    F(Members, memberList, {}, ns::ListCopy)

    NS_FIELDS(EIM_MUC_RoomMemberList, EIMOBJECT, EIM_MUC_RoomMemberList_FIELDS)
};

// A received single-chat message (events 26 and 27) with the location parsed from its stanza.
class EIM_SUC_Message : public EIMOBJECT {
public:
#define EIM_SUC_Message_FIELDS(F)                                                              \
    F(std::shared_ptr<CEIMSUCMsg>, sucmsg, {}, ns::Share)                                      \
    F(std::shared_ptr<CEIMUserLocation>, location, {}, ns::Share)

    NS_FIELDS(EIM_SUC_Message, EIMOBJECT, EIM_SUC_Message_FIELDS)
};

// A received room message (event 73) with the location parsed from its stanza.
class EIM_MUC_Message : public EIMOBJECT {
public:
#define EIM_MUC_Message_FIELDS(F)                                                              \
    F(std::shared_ptr<CEIMMUCMsg>, mucmsg, {}, ns::Share)                                      \
    F(std::shared_ptr<CEIMUserLocation>, location, {}, ns::Share)

    NS_FIELDS(EIM_MUC_Message, EIMOBJECT, EIM_MUC_Message_FIELDS)
};
