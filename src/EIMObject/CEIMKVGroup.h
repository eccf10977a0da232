/*
 * Holds what the client knows of one user-defined chat group: its identity, owner, limits,
 * settings and members. The fields are plain data, and nothing here checks one against another.
 * The members sit in a keyed list that is created with the group, so a new group has an empty list
 * and not a null one. The user's own standing is kept apart from the members, in the status field.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "EIMObject/CEIMList.h"
#include "platform/foundation/Date.h"

// The user's relation to a user-defined group (CEIMKVGroup::status).
enum CEIMKVGroupStatus : std::int32_t {
    // The values start at 2, so the default 0 of the status field matches none of them: a group
    // has no known relation until one is set.
    kKVGroupMember = 2,
    kKVGroupInvited = 3,  // invited, not yet answered
    kKVGroupRemoved = 4,  // removed from the group by another member
    kKVGroupDissolved = 5,
};

// A user-defined chat group served by a group server; owns its member list.
class CEIMKVGroup : public CEIMBase {
public:
// memberCount is stored, not derived from memberList, so the two can differ, for example when the
// count is set before the list is filled. createTime is the one field marked Share; the others are
// marked Copy. msgNotifyStatus starts at 2, not 0.
#define CEIMKVGroup_FIELDS(F)                                                                                              \
    F(std::string, groupID, {}, ns::Copy)                                                                                  \
    F(std::string, code, {}, ns::Copy)                                                                                     \
    F(std::int32_t, status, 0, ns::Copy) /* CEIMKVGroupStatus */                                                           \
    F(std::string, name, {}, ns::Copy)                                                                                     \
    F(std::string, title, {}, ns::Copy)                                                                                    \
    F(std::string, notice, {}, ns::Copy)                                                                                   \
    F(std::string, ownerName, {}, ns::Copy)                                                                                \
    F(std::string, ownerJID, {}, ns::Copy)                                                                                 \
    F(std::optional<ns::Date>, createTime, {}, ns::Share)                                                                  \
    F(std::int32_t, memberCount, 0, ns::Copy)                                                                              \
    F(std::int32_t, memberLimit, 0, ns::Copy)                                                                              \
    F(std::shared_ptr<CEIMList>, memberList, std::make_shared<CEIMList>(), ns::Copy) /* CEIMKVGroupMember by jid; owned */ \
    F(std::string, addr, {}, ns::Copy) /* group server address */                                                          \
    F(bool, filterOfflineMsgEnabled, false, ns::Copy)                                                                      \
    F(bool, msgSyncFlag, false, ns::Copy)                                                                                  \
    F(std::string, keywords, {}, ns::Copy)                                                                                 \
    F(std::string, fileVersion, {}, ns::Copy)                                                                              \
    F(std::int32_t, fileLimit, 0, ns::Copy)                                                                                \
    F(std::int32_t, msgNotifyStatus, 2, ns::Copy)

    // The same field list feeds this macro and NS_FIELDS_IMPL in the .cpp, so a field is added or
    // removed in that list alone.
    NS_FIELDS(CEIMKVGroup, CEIMBase, CEIMKVGroup_FIELDS)
};
