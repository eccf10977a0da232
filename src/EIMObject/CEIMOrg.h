#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EIMObject/CEIMObject.h"
#include "EIMObject/CEIMList.h"

class CEIMContact;

// How a unit's members are obtained (CEIMOrg::LoadType).
enum CEIMOrgLoadType : std::int16_t {
    kOrgLoadByOwnRequest = 1,  // a request of its own (partner companies, contact groups)
    kOrgLoadWithOrg = 2,       // with the whole organisation download (own company)
};

// State of loading a unit's members (CEIMOrg::LoadStatus); screens offer a reload at 0 and 3.
enum CEIMOrgLoadStatus : std::int16_t {
    kOrgLoadNotLoaded = 0,
    kOrgLoadLoading = 1,
    kOrgLoadLoaded = 2,
    kOrgLoadFailed = 3,
};

// Whether a unit is still part of its organisation (CEIMOrg::Status).
enum CEIMOrgStatus : std::int16_t {
    kOrgStatusInUse = 1,
    kOrgStatusRemoved = 2,  // kept so old references resolve, detached from its parent's lists
};

// An organisation unit with members (base of companies, departments, titles and contact groups).
// Owns its member list; the members themselves are shared with every other holder.
class CEIMOrg : public CEIMObject {
public:
#define CEIMOrg_FIELDS(F)                                                                                                         \
    F(bool, LoadUser, false, ns::Copy) /* members loaded into ContactList */                                                      \
    F(std::int16_t, LoadType, kOrgLoadByOwnRequest, ns::Copy) /* CEIMOrgLoadType */                                               \
    F(std::int16_t, LoadStatus, kOrgLoadNotLoaded, ns::Copy | ns::Observed) /* CEIMOrgLoadStatus */                               \
    F(bool, IsExpended, false, ns::Copy) /* shown opened in the directory tree */                                                 \
    F(std::int32_t, Level, 1, ns::Copy) /* depth in the department tree, top level 1 */                                           \
    F(std::int32_t, ContactCount, 0, ns::Copy) /* direct members */                                                               \
    F(std::int16_t, Status, kOrgStatusInUse, ns::Copy) /* CEIMOrgStatus */                                                        \
    F(std::int32_t, OnlineContactCount, 0, ns::Copy) /* direct members online */                                                  \
    F(std::int32_t, FOrder, 1, ns::Copy) /* position among siblings, from 1 */                                                    \
    F(std::shared_ptr<CEIMList>, ContactList, std::make_shared<CEIMList>(), ns::Copy) /* member contacts keyed by ObjID; owned */

    NS_FIELDS(CEIMOrg, CEIMObject, CEIMOrg_FIELDS)

    // The member stored under `objID` in ContactList, or null.
    std::shared_ptr<CEIMContact> searchContact(const std::string& objID) const;
    // The member at `index` of ContactList; null outside the list.
    std::shared_ptr<CEIMContact> getContactByIndex(std::int32_t index) const;
};
