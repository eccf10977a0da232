#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// Records of the partner companies of the union: the version of the partner list or of one
// partner's directory, the list of partner companies, and one partner's directory as flat
// keyed lists of users, job titles and departments.
//
// Copy: EIM_un_Version, EIM_un_Company, EIM_un_CompanyList (a copy of each company) and
// EIM_un_User copy their fields. EIM_un_Title, EIM_un_Dept and EIM_un_UserList have no field
// copy of their own: a copy is a fresh record (for EIM_un_UserList, three new empty lists).
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h); the records are
// filled on the thread that parses the inbound data.

// The version of the partner list (unCompanyID empty) or of one partner's directory
// (event 104).
class EIM_un_Version : public EIMOBJECT {
public:
#define EIM_un_Version_FIELDS(F)                                                               \
    F(std::string, unCompanyID, {}, ns::Copy)                                                  \
    F(std::string, Version, {}, ns::Copy)

    NS_FIELDS(EIM_un_Version, EIMOBJECT, EIM_un_Version_FIELDS)
};

// One partner company.
class EIM_un_Company : public EIMOBJECT {
public:
#define EIM_un_Company_FIELDS(F)                                                               \
    F(std::string, ID, {}, ns::Copy)                                                           \
    F(std::string, Code, {}, ns::Copy)                                                         \
    F(std::string, Name, {}, ns::Copy)                                                         \
    F(std::int32_t, UserCount, 0, ns::Copy)                                                    \
    F(std::string, Version, {}, ns::Copy) /* version of its directory */

    NS_FIELDS(EIM_un_Company, EIMOBJECT, EIM_un_Company_FIELDS)
};

// The partner list (event 105), companies in answer order.
class EIM_un_CompanyList : public EIMOBJECT {
public:
    using Companies = std::vector<std::shared_ptr<EIM_un_Company>>;

#define EIM_un_CompanyList_FIELDS(F)                                                           \
    F(std::string, ListVersion, {}, ns::Copy)                                                  \
    F(Companies, List, {}, ns::ListCopy)

    NS_FIELDS(EIM_un_CompanyList, EIMOBJECT, EIM_un_CompanyList_FIELDS)
};

// One job title of a partner's directory.
class EIM_un_Title : public EIMOBJECT {
public:
#define EIM_un_Title_FIELDS(F)                                                                 \
    F(std::string, titleID, {}, ns::Copy)                                                      \
    F(std::string, titleName, {}, ns::Copy)

    NS_FIELDS(EIM_un_Title, EIMOBJECT, EIM_un_Title_FIELDS)
    EIM_NO_FIELD_COPY()
};

// One department of a partner's directory.
class EIM_un_Dept : public EIMOBJECT {
public:
#define EIM_un_Dept_FIELDS(F)                                                                  \
    F(std::string, deptID, {}, ns::Copy) /* empty when the answer gave none */                 \
    F(std::string, parentDeptID, {}, ns::Copy) /* empty for a top-level department */          \
    F(std::string, deptName, {}, ns::Copy)

    NS_FIELDS(EIM_un_Dept, EIMOBJECT, EIM_un_Dept_FIELDS)
    EIM_NO_FIELD_COPY()
};

// One user of a partner's directory. The engine leaves titleName and deptName empty.
class EIM_un_User : public EIMOBJECT {
public:
#define EIM_un_User_FIELDS(F)                                                                  \
    F(std::string, UID, {}, ns::Copy)                                                          \
    F(std::string, Account, {}, ns::Copy)                                                      \
    F(std::string, Name, {}, ns::Copy)                                                         \
    F(std::string, Mobile, {}, ns::Copy)                                                       \
    F(std::string, titleID, {}, ns::Copy)                                                      \
    F(std::string, deptID, {}, ns::Copy)                                                       \
    F(std::string, titleName, {}, ns::Copy)                                                    \
    F(std::string, deptName, {}, ns::Copy)

    NS_FIELDS(EIM_un_User, EIMOBJECT, EIM_un_User_FIELDS)
};

// One partner's directory (event 106): users keyed by UID, job titles keyed by titleID and
// every department at any depth keyed by deptID (parents before their sub-departments), each
// in answer order. The three lists exist from construction on.
class EIM_un_UserList : public EIMOBJECT {
public:
#define EIM_un_UserList_FIELDS(F)                                                              \
    F(std::string, unCompanyID, {}, ns::Copy)                                                  \
    F(std::string, Version, {}, ns::Copy)                                                      \
    F(std::shared_ptr<CEIMList>, UserList, std::make_shared<CEIMList>(), ns::Copy) /* of EIM_un_User */ \
    F(std::shared_ptr<CEIMList>, titleList, std::make_shared<CEIMList>(), ns::Copy) /* of EIM_un_Title */ \
    F(std::shared_ptr<CEIMList>, deptList, std::make_shared<CEIMList>(), ns::Copy) /* of EIM_un_Dept */

    NS_FIELDS(EIM_un_UserList, EIMOBJECT, EIM_un_UserList_FIELDS)
    EIM_NO_FIELD_COPY()
};
