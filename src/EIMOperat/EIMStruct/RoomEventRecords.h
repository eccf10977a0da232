#pragma once

#include <cstdint>
#include <string>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// Records of room events that the server pushes: the user's invitation into a room, another
// member entering or leaving a room, and the destruction of a room. Every class copies all its
// fields.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). The processor
// creates one record per event and lets it go after reporting it.

// The user was invited into a room (event 69: an invitation message; event 70: a conference
// element).
class EIM_MUC_MeAddedToRoomInfo : public EIMOBJECT {
public:
#define EIM_MUC_MeAddedToRoomInfo_FIELDS(F)                                                    \
    F(std::string, RoomJID, {}, ns::Copy)                                                      \
    F(std::string, InviteUserJID, {}, ns::Copy)                                                \
    F(std::string, InviteUserName, {}, ns::Copy)                                               \
    F(std::string, Topic, {}, ns::Copy) /* the invitation's reason */                          \
    F(std::string, Password, {}, ns::Copy) /* the room password, when the room has one */      \
    F(bool, ChatToMuc, false, ns::Copy) /* a one-to-one chat continued as a room */

    NS_FIELDS(EIM_MUC_MeAddedToRoomInfo, EIMOBJECT, EIM_MUC_MeAddedToRoomInfo_FIELDS)
};

// A member entered (event 71) or left (event 72) a room.
class EIM_MUC_OtherUserStatus : public EIMOBJECT {
public:
#define EIM_MUC_OtherUserStatus_FIELDS(F)                                                      \
    F(bool, Owner, false, ns::Copy) /* the member's affiliation is owner */                    \
    F(std::string, RoomID, {}, ns::Copy)                                                       \
    F(std::string, UID, {}, ns::Copy) /* the resource of the room presence */                  \
    F(std::string, CID, {}, ns::Copy) /* the member's company id */                            \
    F(std::string, Name, {}, ns::Copy)

    NS_FIELDS(EIM_MUC_OtherUserStatus, EIMOBJECT, EIM_MUC_OtherUserStatus_FIELDS)
};

// A room was destroyed (event 66).
class EIM_MUC_RoomDestroyed : public EIMOBJECT {
public:
    // reason codes
    static constexpr std::int32_t kReasonOther = 0;
    static constexpr std::int32_t kReasonAdminClose = 1;    // "admin_close"
    static constexpr std::int32_t kReasonNoMsgTimeout = 2;  // "nomsg_timeout"

#define EIM_MUC_RoomDestroyed_FIELDS(F)                                                        \
    F(std::string, RoomID, {}, ns::Copy)                                                       \
    F(std::int32_t, reason, kReasonOther, ns::Copy)                                            \
    F(bool, DestroyByMe, false, ns::Copy) /* the user was the room's owner */

    NS_FIELDS(EIM_MUC_RoomDestroyed, EIMOBJECT, EIM_MUC_RoomDestroyed_FIELDS)
};
