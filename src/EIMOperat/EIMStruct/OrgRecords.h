#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

class CEIMLocCompany;
class CEIMLocContact;
class CEIMLocDept;
class CEIMLocTitle;

// Request and result records of the own organisation and of the sync note: the whole
// organisation download, the organisation version, the users-by-id request and its result,
// and the sync note with its three kinds of organisation change.
//
// Copy: EIM_Org_GetAllOrgInInfo and EIM_Org_GetAllOrgOutInfo have no field copy of their own
// (a copy is a fresh record with its defaults, lists empty). The others copy their fields;
// EIM_SyncInfo shares its change records with its copy, EIM_Org_RequestUserResult copies its
// users.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). The parsers fill
// a result before completing its event; the receiver reads it on the service's queue. The
// download's company object is the exception the caller arranges: the engine updates the
// company given in the request in place, so the caller leaves it alone until event 8 arrives.

// Request record of the whole-organisation download (event 8).
class EIM_Org_GetAllOrgInInfo : public EIMOBJECT {
public:
#define EIM_Org_GetAllOrgInInfo_FIELDS(F)                                                      \
    F(std::shared_ptr<CEIMLocCompany>, locCompany, {}, ns::Share) /* updated in place; null: new */ \
    F(bool, getUserPresence, false, ns::Copy) /* fetch the new contacts' presence afterwards */

    NS_FIELDS(EIM_Org_GetAllOrgInInfo, EIMOBJECT, EIM_Org_GetAllOrgInInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Result of the whole-organisation download (event 8). The lists are empty when nothing was
// added.
class EIM_Org_GetAllOrgOutInfo : public EIMOBJECT {
public:
    using DeptList = std::vector<std::shared_ptr<CEIMLocDept>>;
    using TitleList = std::vector<std::shared_ptr<CEIMLocTitle>>;
    using ContactList = std::vector<std::shared_ptr<CEIMLocContact>>;

#define EIM_Org_GetAllOrgOutInfo_FIELDS(F)                                                     \
    F(std::shared_ptr<CEIMLocCompany>, locCompany, {}, ns::Share)                              \
    F(DeptList, addDeptList, {}, ns::Share) /* departments added by this download */           \
    F(TitleList, addTitleList, {}, ns::Share) /* job titles added */                           \
    F(ContactList, addContactList, {}, ns::Share) /* contacts added */                         \
    F(bool, getUserPresence, false, ns::Copy) /* from the request record */

    NS_FIELDS(EIM_Org_GetAllOrgOutInfo, EIMOBJECT, EIM_Org_GetAllOrgOutInfo_FIELDS)
    EIM_NO_FIELD_COPY()
};

// Result of the organisation version request (event 7).
class EIM_Org_Version : public EIMOBJECT {
public:
#define EIM_Org_Version_FIELDS(F)                                                              \
    F(std::string, CompanyID, {}, ns::Copy)                                                    \
    F(std::string, Version, {}, ns::Copy)

    NS_FIELDS(EIM_Org_Version, EIMOBJECT, EIM_Org_Version_FIELDS)
};

// Request record of the users-by-id request (event 10). UserType and CompanyOrder are not
// sent; they come back with the event. The ids are sent when non-empty.
class EIM_Org_RequestUser : public EIMOBJECT {
public:
#define EIM_Org_RequestUser_FIELDS(F)                                                          \
    F(std::uint8_t, UserType, 0, ns::Copy)                                                     \
    F(std::int32_t, CompanyOrder, 0, ns::Copy)                                                 \
    F(std::string, DeptID, {}, ns::Copy)                                                       \
    F(std::string, UserID, {}, ns::Copy)                                                       \
    F(std::string, TitleID, {}, ns::Copy)

    NS_FIELDS(EIM_Org_RequestUser, EIMOBJECT, EIM_Org_RequestUser_FIELDS)
};

// One user of the users-by-id result.
class EIM_Org_User : public EIMOBJECT {
public:
#define EIM_Org_User_FIELDS(F)                                                                 \
    F(std::string, ID, {}, ns::Copy)                                                           \
    F(std::string, Account, {}, ns::Copy) /* as sent, without the company code */              \
    F(std::string, Name, {}, ns::Copy)                                                         \
    F(std::string, Mobile, {}, ns::Copy)                                                       \
    F(std::string, DeptID, {}, ns::Copy)                                                       \
    F(std::string, TitleID, {}, ns::Copy)

    NS_FIELDS(EIM_Org_User, EIMOBJECT, EIM_Org_User_FIELDS)
};

// Result of the users-by-id request (event 10): the users in the answer's order.
class EIM_Org_RequestUserResult : public EIMOBJECT {
public:
    using Users = std::vector<std::shared_ptr<EIM_Org_User>>;

#define EIM_Org_RequestUserResult_FIELDS(F) F(Users, UserList, {}, ns::ListCopy)

    NS_FIELDS(EIM_Org_RequestUserResult, EIMOBJECT, EIM_Org_RequestUserResult_FIELDS)
};

// Action codes of the three organisation changes.
inline constexpr std::uint8_t kSyncActionNone = 0;
inline constexpr std::uint8_t kSyncActionNew = 1;
inline constexpr std::uint8_t kSyncActionModify = 2;
inline constexpr std::uint8_t kSyncActionStop = 3;
inline constexpr std::uint8_t kSyncActionSort = 4;

// One user change of a sync note.
class EIM_Sync_UserUpdate : public EIMOBJECT {
public:
#define EIM_Sync_UserUpdate_FIELDS(F)                                                          \
    F(std::uint8_t, ActionType, kSyncActionNone, ns::Copy)                                     \
    F(std::string, UserID, {}, ns::Copy)                                                       \
    F(std::string, DeptID, {}, ns::Copy)                                                       \
    F(std::int32_t, CompanyOrder, 0, ns::Copy)                                                 \
    F(std::int32_t, DeptOrder, 0, ns::Copy)

    NS_FIELDS(EIM_Sync_UserUpdate, EIMOBJECT, EIM_Sync_UserUpdate_FIELDS)
};

// One department change of a sync note.
class EIM_Sync_DeptUpdate : public EIMOBJECT {
public:
#define EIM_Sync_DeptUpdate_FIELDS(F)                                                          \
    F(std::uint8_t, ActionType, kSyncActionNone, ns::Copy)                                     \
    F(std::string, DeptID, {}, ns::Copy)                                                       \
    F(std::string, DeptName, {}, ns::Copy)                                                     \
    F(std::string, ParentDeptID, {}, ns::Copy)                                                 \
    F(std::string, DeptSortIDs, {}, ns::Copy) /* the new order of department ids, as sent */

    NS_FIELDS(EIM_Sync_DeptUpdate, EIMOBJECT, EIM_Sync_DeptUpdate_FIELDS)
};

// One job-title change of a sync note.
class EIM_Sync_TitleUpdate : public EIMOBJECT {
public:
#define EIM_Sync_TitleUpdate_FIELDS(F)                                                         \
    F(std::uint8_t, ActionType, kSyncActionNone, ns::Copy)                                     \
    F(std::string, TitleID, {}, ns::Copy)                                                      \
    F(std::string, TitleName, {}, ns::Copy)                                                    \
    F(std::string, TitleSortIDs, {}, ns::Copy)

    NS_FIELDS(EIM_Sync_TitleUpdate, EIMOBJECT, EIM_Sync_TitleUpdate_FIELDS)
};

// OrgUpdateFlag of a sync note.
inline constexpr std::uint8_t kOrgUpdateAll = 0;    // fetch the whole organisation again
inline constexpr std::uint8_t kOrgUpdateUser = 1;
inline constexpr std::uint8_t kOrgUpdateDept = 2;
inline constexpr std::uint8_t kOrgUpdateTitle = 3;
inline constexpr std::uint8_t kOrgUpdateNone = 255;

// The sync note (event 52): which parts of the account's data changed on the server.
class EIM_SyncInfo : public EIMOBJECT {
public:
#define EIM_SyncInfo_FIELDS(F)                                                                 \
    F(bool, Version, false, ns::Copy) /* the note holds a version element */                   \
    F(std::uint8_t, OrgUpdateFlag, kOrgUpdateNone, ns::Copy)                                   \
    F(std::string, OrgVersion, {}, ns::Copy)                                                   \
    F(std::shared_ptr<EIM_Sync_UserUpdate>, Org_UserUpdate, {}, ns::Share)                     \
    F(std::shared_ptr<EIM_Sync_DeptUpdate>, Org_DeptUpdate, {}, ns::Share)                     \
    F(std::shared_ptr<EIM_Sync_TitleUpdate>, Org_TitleUpdate, {}, ns::Share)                   \
    F(bool, Gconf, false, ns::Copy) /* the server configuration changed */                     \
    F(bool, Perm, false, ns::Copy) /* the user's permissions changed */                        \
    F(bool, Advert, false, ns::Copy)                                                           \
    F(std::uint8_t, Udef_Type, 0, ns::Copy)                                                    \
    F(std::uint8_t, Udef_Action, 0, ns::Copy) /* 1 add, 2 delete, 3 modify, 0 other */         \
    F(std::string, GIDs, {}, ns::Copy)                                                         \
    F(bool, CorpInfo, false, ns::Copy)                                                         \
    F(std::string, CorpSyncType, {}, ns::Copy) /* "r" resources, "s" space, "a" address */     \
    F(bool, Msg, false, ns::Copy)                                                              \
    F(std::string, MsgIds, {}, ns::Copy) /* comma-separated */                                 \
    F(bool, Sms, false, ns::Copy)                                                              \
    F(std::string, SmsIds, {}, ns::Copy)                                                       \
    F(bool, Sms_ZF, false, ns::Copy)                                                           \
    F(std::string, Sms_ZFIds, {}, ns::Copy)                                                    \
    F(bool, Mail, false, ns::Copy)                                                             \
    F(std::int32_t, MailType, 0, ns::Copy) /* 1 count, 2 new, 3 read, 4 set unread */          \
    F(std::int32_t, MailUnReadCount, 0, ns::Copy)                                              \
    F(std::string, MailIds, {}, ns::Copy)                                                      \
    F(bool, File, false, ns::Copy)                                                             \
    F(std::string, Sids, {}, ns::Copy)                                                         \
    F(bool, unList, false, ns::Copy)                                                           \
    F(bool, unorgbuddy, false, ns::Copy)                                                       \
    F(std::string, unorgbuddy_cid, {}, ns::Copy)                                               \
    F(bool, unorglocal, false, ns::Copy)                                                       \
    F(std::string, unorglocal_cid, {}, ns::Copy)                                               \
    F(bool, unbuddyinfo, false, ns::Copy)                                                      \
    F(std::string, unbuddyinfo_cid, {}, ns::Copy)                                              \
    F(bool, uncardinfo, false, ns::Copy)                                                       \
    F(std::string, uncardinfo_userID, {}, ns::Copy)

    NS_FIELDS(EIM_SyncInfo, EIMOBJECT, EIM_SyncInfo_FIELDS)
};
