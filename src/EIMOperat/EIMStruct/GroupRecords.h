#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "platform/foundation/Date.h"

// Records of the user-defined chat groups that live on the group servers: the group list with
// each group's server address and the user's group quota, a single or created group, the push
// setting of groups, and the group events that the server pushes ("tavor:event"). The pushed
// events share the base EIM_TAVOR_EVENT, whose mid is the id to acknowledge.
//
// Copy: none of these classes has a field copy of its own. A copy is a fresh record of the
// same class with its defaults (new empty lists, dictionary and quota record), whatever the
// source holds.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h); since a copy
// carries nothing, a holder keeps the record it was handed rather than a copy of it. Each
// record owns its lists, dictionary and sub-records.

// A group of the bootstrap answers.
class EIM_Group_Info : public EIMOBJECT {
public:
#define EIM_Group_Info_FIELDS(F)                                                               \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, code, {}, ns::Copy) /* filled only by the create answer */                  \
    F(std::string, addr, {}, ns::Copy) /* the group's group server, as the server writes it */

    NS_FIELDS(EIM_Group_Info, EIMOBJECT, EIM_Group_Info_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Base of the pushed group events.
class EIM_TAVOR_EVENT : public EIMOBJECT {
public:
#define EIM_TAVOR_EVENT_FIELDS(F) F(std::string, mid, {}, ns::Copy) /* empty: no acknowledgement */

    NS_FIELDS(EIM_TAVOR_EVENT, EIMOBJECT, EIM_TAVOR_EVENT_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The user's group quota (event 129; also inside EIM_Group_List_Info).
class EIM_Group_ResourseInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_ResourseInfo_FIELDS(F)                                                       \
    F(std::uint32_t, groupResourceTotalCount, 0, ns::Copy) /* groups the user may have */      \
    F(std::uint32_t, groupAvailableCount, 0, ns::Copy) /* of these, still free */

    NS_FIELDS(EIM_Group_ResourseInfo, EIM_TAVOR_EVENT, EIM_Group_ResourseInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The group list (events 122 and 123).
class EIM_Group_List_Info : public EIMOBJECT {
public:
    using Groups = std::vector<std::shared_ptr<EIM_Group_Info>>;

#define EIM_Group_List_Info_FIELDS(F)                                                          \
    F(Groups, groupList, {}, ns::ListCopy)                                                     \
    F(std::shared_ptr<EIM_Group_ResourseInfo>, resourseInfo, std::make_shared<EIM_Group_ResourseInfo>(), ns::Copy)

    NS_FIELDS(EIM_Group_List_Info, EIMOBJECT, EIM_Group_List_Info_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The push setting of one group (arrays of them: result of 137, request record of 138).
class EIM_Group_PushStatus : public EIMOBJECT {
public:
#define EIM_Group_PushStatus_FIELDS(F)                                                         \
    F(std::string, gid, {}, ns::Copy)                                                          \
    F(std::int32_t, status, 0, ns::Copy) /* as the server or the caller states it */

    NS_FIELDS(EIM_Group_PushStatus, EIMOBJECT, EIM_Group_PushStatus_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A group's name, title or notice changed (event 127).
class EIM_Group_UpdateInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_UpdateInfo_FIELDS(F)                                                         \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, title, {}, ns::Copy)                                                        \
    F(std::string, notice, {}, ns::Copy)                                                       \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)

    NS_FIELDS(EIM_Group_UpdateInfo, EIM_TAVOR_EVENT, EIM_Group_UpdateInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A group's server was reset (event 128): the new group-server address maps to the group id.
class EIM_Group_UpdateService : public EIM_TAVOR_EVENT {
public:
    using ServiceMap = std::map<std::string, std::string>;

#define EIM_Group_UpdateService_FIELDS(F) F(ServiceMap, serviceUpdateInfo, {}, ns::Copy)

    NS_FIELDS(EIM_Group_UpdateService, EIM_TAVOR_EVENT, EIM_Group_UpdateService_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A group has a new message (event 130).
class EIM_Group_NewMessageInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_NewMessageInfo_FIELDS(F) F(std::string, gid, {}, ns::Copy)

    NS_FIELDS(EIM_Group_NewMessageInfo, EIM_TAVOR_EVENT, EIM_Group_NewMessageInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// An invitation to a group (event 131).
class EIM_Group_InviteInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_InviteInfo_FIELDS(F)                                                         \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, groupCode, {}, ns::Copy)                                                    \
    F(std::string, groupAddr, {}, ns::Copy)                                                    \
    F(std::string, title, {}, ns::Copy)                                                        \
    F(std::string, notice, {}, ns::Copy)                                                       \
    F(std::string, ownerName, {}, ns::Copy)                                                    \
    F(std::string, ownerJID, {}, ns::Copy)                                                     \
    F(std::optional<ns::Date>, createStamp, {}, ns::Copy)                                      \
    F(std::uint32_t, memberCount, 0, ns::Copy)                                                 \
    F(std::uint32_t, memberLimit, 0, ns::Copy)                                                 \
    F(std::string, fromName, {}, ns::Copy) /* who invites */                                   \
    F(std::string, fromJID, {}, ns::Copy)                                                      \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)

    NS_FIELDS(EIM_Group_InviteInfo, EIM_TAVOR_EVENT, EIM_Group_InviteInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// An invitation that the user sent was declined (event 132).
class EIM_Group_RejectInviteInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_RejectInviteInfo_FIELDS(F)                                                   \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, groupCode, {}, ns::Copy)                                                    \
    F(std::string, fromName, {}, ns::Copy)                                                     \
    F(std::string, fromJID, {}, ns::Copy)                                                      \
    F(std::string, reason, {}, ns::Copy)                                                       \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)

    NS_FIELDS(EIM_Group_RejectInviteInfo, EIM_TAVOR_EVENT, EIM_Group_RejectInviteInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// updateType of a member change.
inline constexpr std::int32_t kGroupMemberNew = 0;          // "new"
inline constexpr std::int32_t kGroupMemberExit = 1;         // "exit"
inline constexpr std::int32_t kGroupMemberRemove = 2;       // "remove"
inline constexpr std::int32_t kGroupMemberAddAdmin = 3;     // "add_admin"
inline constexpr std::int32_t kGroupMemberDeleteAdmin = 4;  // "delete_admin"

// One member change inside EIM_Group_UpdateUserInfo.
class EIM_Group_UpdateUserInfo_MemberInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_UpdateUserInfo_MemberInfo_FIELDS(F)                                          \
    F(std::string, jid, {}, ns::Copy)                                                          \
    F(std::string, name, {}, ns::Copy)                                                         \
    F(std::int32_t, updateType, kGroupMemberNew, ns::Copy)

    NS_FIELDS(EIM_Group_UpdateUserInfo_MemberInfo, EIM_TAVOR_EVENT, EIM_Group_UpdateUserInfo_MemberInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Members of a group changed (event 133).
class EIM_Group_UpdateUserInfo : public EIM_TAVOR_EVENT {
public:
    using MemberChanges = std::vector<std::shared_ptr<EIM_Group_UpdateUserInfo_MemberInfo>>;

#define EIM_Group_UpdateUserInfo_FIELDS(F)                                                     \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, groupCode, {}, ns::Copy)                                                    \
    F(MemberChanges, memberUpdateInfoList, {}, ns::ListCopy)                                   \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)

    NS_FIELDS(EIM_Group_UpdateUserInfo, EIM_TAVOR_EVENT, EIM_Group_UpdateUserInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The group has a new owner (event 134).
class EIM_Group_AssignInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_AssignInfo_FIELDS(F)                                                         \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, ownerName, {}, ns::Copy)                                                    \
    F(std::string, ownerJID, {}, ns::Copy)                                                     \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)

    NS_FIELDS(EIM_Group_AssignInfo, EIM_TAVOR_EVENT, EIM_Group_AssignInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The group was dissolved (event 135).
class EIM_Group_DestroyInfo : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_DestroyInfo_FIELDS(F)                                                        \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, groupName, {}, ns::Copy)                                                    \
    F(std::string, groupCode, {}, ns::Copy)                                                    \
    F(std::string, reason, {}, ns::Copy)

    NS_FIELDS(EIM_Group_DestroyInfo, EIM_TAVOR_EVENT, EIM_Group_DestroyInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A group holds messages kept while the user was offline (event 136).
class EIM_Group_OfflineMsg : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_OfflineMsg_FIELDS(F) F(std::string, gids, {}, ns::Copy)

    NS_FIELDS(EIM_Group_OfflineMsg, EIM_TAVOR_EVENT, EIM_Group_OfflineMsg_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A file was added to (event 139) or removed from (event 140) a group's file list.
class EIM_Group_ListFileAction : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_ListFileAction_FIELDS(F)                                                     \
    F(std::string, gid, {}, ns::Copy)                                                          \
    F(std::string, sid, {}, ns::Copy) /* the file's id in the group's file list */

    NS_FIELDS(EIM_Group_ListFileAction, EIM_TAVOR_EVENT, EIM_Group_ListFileAction_FIELDS)
    EIM_NO_FIELD_COPY()
};

// A file attached to a group message (event 141).
class EIM_Group_NewMsgFile : public EIM_TAVOR_EVENT {
public:
#define EIM_Group_NewMsgFile_FIELDS(F)                                                         \
    F(std::string, gid, {}, ns::Copy)                                                          \
    F(std::string, imgid, {}, ns::Copy) /* the picture id of the file */

    NS_FIELDS(EIM_Group_NewMsgFile, EIM_TAVOR_EVENT, EIM_Group_NewMsgFile_FIELDS)
    EIM_NO_FIELD_COPY()
};
