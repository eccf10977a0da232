#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// Records of the user's own contact groups: the answers of the group version, group list and
// group member requests, and the member entries that the add and delete requests take.
//
// Copy: every class but Udef_UserArg copies all its fields, and its lists as lists of copies
// (a group list result's copy holds copies of the groups and of their members). Udef_UserArg
// has no field copy of its own: a copy is a fresh entry with nothing set.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). Each record owns
// its lists and a list owns its elements.

// Result of event 11: the version of the user's group set.
class EIM_Udef_ListVersion : public EIMOBJECT {
public:
#define EIM_Udef_ListVersion_FIELDS(F) F(std::string, Version, {}, ns::Copy)

    NS_FIELDS(EIM_Udef_ListVersion, EIMOBJECT, EIM_Udef_ListVersion_FIELDS)
};

// One member of a group.
class EIM_Udef_User : public EIMOBJECT {
public:
#define EIM_Udef_User_FIELDS(F)                                                                \
    F(std::string, UID, {}, ns::Copy)                                                          \
    F(std::string, CID, {}, ns::Copy)                                                          \
    F(std::string, Account, {}, ns::Copy)                                                      \
    F(std::string, Name, {}, ns::Copy)                                                         \
    F(std::string, Mobile, {}, ns::Copy)                                                       \
    F(std::string, DeptID, {}, ns::Copy)                                                       \
    F(std::string, TitleID, {}, ns::Copy)

    NS_FIELDS(EIM_Udef_User, EIMOBJECT, EIM_Udef_User_FIELDS)
};

// One group. UserCount is the server's figure in the list answer and the counted members in
// the member answer.
class EIM_Udef_Group : public EIMOBJECT {
public:
    using Users = std::vector<std::shared_ptr<EIM_Udef_User>>;

#define EIM_Udef_Group_FIELDS(F)                                                               \
    F(std::string, ID, {}, ns::Copy)                                                           \
    F(std::string, Name, {}, ns::Copy)                                                         \
    F(std::string, Version, {}, ns::Copy)                                                      \
    F(std::int32_t, UserCount, 0, ns::Copy)                                                    \
    F(Users, UserList, {}, ns::ListCopy) /* in the order of the answer */

    NS_FIELDS(EIM_Udef_Group, EIMOBJECT, EIM_Udef_Group_FIELDS)
};

using EIM_Udef_Groups = std::vector<std::shared_ptr<EIM_Udef_Group>>;

// Result of event 12: the groups without their members.
class EIM_Udef_GroupListResult : public EIMOBJECT {
public:
#define EIM_Udef_GroupListResult_FIELDS(F)                                                     \
    F(std::int32_t, UserCount, 0, ns::Copy) /* the server's total for the whole set */         \
    F(std::string, Version, {}, ns::Copy)                                                      \
    F(EIM_Udef_Groups, GroupList, {}, ns::ListCopy)

    NS_FIELDS(EIM_Udef_GroupListResult, EIMOBJECT, EIM_Udef_GroupListResult_FIELDS)
};

// Result of event 13: the groups asked for, each with its members.
class EIM_Udef_GroupUserResult : public EIMOBJECT {
public:
#define EIM_Udef_GroupUserResult_FIELDS(F)                                                     \
    F(std::string, Version, {}, ns::Copy)                                                      \
    F(EIM_Udef_Groups, GroupList, {}, ns::ListCopy)

    NS_FIELDS(EIM_Udef_GroupUserResult, EIMOBJECT, EIM_Udef_GroupUserResult_FIELDS)
};

// One entry of the member lists of the add and delete requests.
class Udef_UserArg : public EIMOBJECT {
public:
#define Udef_UserArg_FIELDS(F)                                                                 \
    F(std::string, groupID, {}, ns::Copy)                                                      \
    F(std::string, userID, {}, ns::Copy)                                                       \
    F(std::string, userName, {}, ns::Copy) /* sent by the add request only */

    NS_FIELDS(Udef_UserArg, EIMOBJECT, Udef_UserArg_FIELDS)
    EIM_NO_FIELD_COPY()
};
