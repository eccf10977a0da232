#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMBase.h"

// A member's role in a user-defined group (CEIMKVGroupMember::role).
enum CEIMKVGroupRole : std::int32_t {
    kKVRoleUnknown = 0,
    kKVRoleOwner = 1,
    kKVRoleAdmin = 2,
    kKVRoleMember = 3,
};

// A member of a user-defined group.
class CEIMKVGroupMember : public CEIMBase {
public:
#define CEIMKVGroupMember_FIELDS(F)                                       \
    F(std::string, groupID, {}, ns::Copy)                                 \
    F(std::string, jid, {}, ns::Copy) /* key in the group's memberList */ \
    F(std::string, name, {}, ns::Copy)                                    \
    F(std::int32_t, role, kKVRoleUnknown, ns::Copy) /* CEIMKVGroupRole */

    NS_FIELDS(CEIMKVGroupMember, CEIMBase, CEIMKVGroupMember_FIELDS)
};
