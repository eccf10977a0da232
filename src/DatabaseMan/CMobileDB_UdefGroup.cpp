// User-defined chat groups of the group servers (MU_KVGroup) and their members
// (MU_KVGroupMember).
#include <set>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMList.h"

namespace {

// MU_KVGroup_QueryWithGroupIDgroupData binds this as Status, so it skips groups stored with any
// other status. MU_KVGroup_QueryWithGroupID does not look at the status.
constexpr std::int32_t kGroupMember = 2;  // the user belongs to the group

// Fifteen columns and fifteen values, bound by position in storeGroup. Replace writes the whole
// row, so every field of the group object must be filled before storing, not just the changed
// ones.
constexpr std::string_view kUdefGroupReplaceGroup =
    "replace into MU_KVGroup(GroupID, GroupCode, Status, MsgNotifyStatus, GroupName, GroupServer, Title, Notice, "
    "OwnerName, OwnerJID, CreateTime, MemberCount, MemberLimit, FileVersion, FileLimit) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Changes this one column without a full group object. SQL column names ignore case, so these
// spellings mean the same columns as in the replace above.
constexpr std::string_view kSetNotify = "update MU_KVGroup set msgNotifyStatus = ? where groupID = ?";
// A group goes with its members and messages: one statement per table, in this order.
constexpr std::string_view kDeleteGroup[] = {
    "delete from MU_KVGroup where GroupID = ?",
    "delete from MU_KVGroupMember where GroupID = ?",
    "delete from MU_KVGroupMsg where GroupID = ?",
};
constexpr std::string_view kSelectMemberGroups = "select * from MU_KVGroup where Status = ?";
// The id is bound as text: it matches the stored id exactly, whatever its form.
constexpr std::string_view kSelectMemberGroup = "select * from MU_KVGroup where GroupID = ? and Status = ?";
constexpr std::string_view kUdefGroupSelectGroup = "select * from MU_KVGroup where GroupID = ?";
constexpr std::string_view kUdefGroupSelectMembers = "select * from MU_KVGroupMember where GroupID = ?";
constexpr std::string_view kUdefGroupReplaceMember = "replace into MU_KVGroupMember(GroupID, JID, Name, Role) values(?, ?, ?, ?)";
constexpr std::string_view kDeleteMember = "delete from MU_KVGroupMember where GroupID = ? and JID = ?";
// Changes only the role and does not add a member who is not stored, unlike the replace above.
constexpr std::string_view kSetRole = "update MU_KVGroupMember set Role = ? where GroupID = ? and JID = ?";

// Fills the group's own fields from the current row; members are left to readMembers. Null text
// becomes empty, and CreateTime goes from UTC to local time, the reverse of storeGroup.
std::shared_ptr<CEIMKVGroup> readGroup(const DBResultSet& rs)
{
    auto g = std::make_shared<CEIMKVGroup>();
    g->setgroupID(rs.stringForColumn("GroupID").value_or(""));
    g->setcode(rs.stringForColumn("GroupCode").value_or(""));
    g->setstatus(rs.intForColumn("Status"));
    g->setmsgNotifyStatus(rs.intForColumn("MsgNotifyStatus"));
    g->setname(rs.stringForColumn("GroupName").value_or(""));
    g->setaddr(rs.stringForColumn("GroupServer").value_or(""));
    g->settitle(rs.stringForColumn("Title").value_or(""));
    g->setnotice(rs.stringForColumn("Notice").value_or(""));
    g->setownerName(rs.stringForColumn("OwnerName").value_or(""));
    g->setownerJID(rs.stringForColumn("OwnerJID").value_or(""));
    g->setcreateTime(UTCToLocalDate(rs.stringForColumn("CreateTime")));
    g->setmemberCount(rs.intForColumn("MemberCount"));
    g->setmemberLimit(rs.intForColumn("MemberLimit"));
    g->setfileVersion(rs.stringForColumn("FileVersion").value_or(""));
    g->setfileLimit(rs.intForColumn("FileLimit"));
    return g;
}

// Adds the stored members to the group's list, keyed by JID. The group must already have its id,
// since the query uses it.
void readMembers(DBWork& w, CEIMKVGroup& group)
{
    // An existing list is kept and added to, so a second call on the same group would offer the
    // same members again.
    if (!group.memberList()) group.setmemberList(std::make_shared<CEIMList>());
    DBResultSet rs = w.query(kUdefGroupSelectMembers, {group.groupID()});
    while (rs.next()) {
        auto m = std::make_shared<CEIMKVGroupMember>();
        m->setgroupID(group.groupID());
        m->setjid(rs.stringForColumn("JID").value_or(""));
        m->setname(rs.stringForColumn("Name").value_or(""));
        m->setrole(rs.intForColumn("Role"));
        // The key is copied first because m is moved in the next call. Reading the JID inside that
        // call could touch a pointer already emptied, as the order of argument evaluation is not
        // fixed.
        const std::string key = m->jid();
        (void)group.memberList()->appendaKey(std::move(m), key);
    }
}

// Shared by insert and update, since the replace covers both. It writes the group row only;
// members are stored through MU_KVGroupMember_InsertData.
std::int32_t storeGroup(CMobileDB& db, const std::shared_ptr<CEIMKVGroup>& group)
{
    // The id is what every other statement finds the group by, so a group without one is refused
    // with 0.
    if (!group || group->groupID().empty()) return 0;
    const CEIMKVGroup& g = *group;
    const bool stored = db.inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kUdefGroupReplaceGroup, {g.groupID(), g.code(), g.status(), g.msgNotifyStatus(), g.name(), g.addr(),
                                       g.title(), g.notice(), g.ownerName(), g.ownerJID(),
                                       LocalDateToUTC(g.createTime()), g.memberCount(), g.memberLimit(),
                                       g.fileVersion(), g.fileLimit()});
    });
    return stored ? 1 : 0;
}

}  // namespace

std::int32_t CMobileDB::MU_KVGroup_InsertData(const std::shared_ptr<CEIMKVGroup>& group)
{
    return storeGroup(*this, group);
}

std::int32_t CMobileDB::MU_KVGroup_UpdateData(const std::shared_ptr<CEIMKVGroup>& group)
{
    return storeGroup(*this, group);
}

std::int32_t CMobileDB::MU_KVGroup_UpdateMsgNotifyStatuswithGroupID(std::int32_t status,
                                                                   const std::optional<std::string>& groupID)
{
    if (!groupID) return 0;
    // 1 means the transaction succeeded, not that a group with this id was found.
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kSetNotify, {status, groupID}); }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_KVGroup_DeleteData(const std::shared_ptr<CEIMKVGroup>& group)
{
    if (!group) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // Each statement takes the same single value, the group id, so a table added to
        // kDeleteGroup needs no change here as long as its statement has one placeholder.
        for (std::string_view sql : kDeleteGroup) (void)w.update(sql, {group->groupID()});
    }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_KVGroup_QueryWithGroupIDgroupData(const std::optional<std::string>& groupID,
                                                            std::vector<std::shared_ptr<CEIMKVGroup>>& list)
{
    // Groups already in the list are neither appended again nor given their members twice.
    std::set<std::string> held;
    // Seeds the set with the ids the caller already holds; null entries are passed over.
    for (const auto& g : list) {
        if (g) held.insert(g->groupID());
    }
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        // Groups are gathered first so that the group result set ends with its block before
        // readMembers queries on the same DBWork.
        std::vector<std::shared_ptr<CEIMKVGroup>> found;
        {
            // With an id at most the matching group is sought; without one all groups the user
            // belongs to are read.
            DBResultSet rs = groupID ? w.query(kSelectMemberGroup, {groupID, kGroupMember})
                                     : w.query(kSelectMemberGroups, {kGroupMember});
            while (rs.next()) {
                auto g = readGroup(rs);
                // insert reports false in second for an id already in the set, which drops both
                // groups the caller had and repeats within this result. If the list holds "g1" and
                // the rows are "g1" and "g2", only "g2" is added.
                if (held.insert(g->groupID()).second) found.push_back(std::move(g));
            }
        }
        for (auto& g : found) {
            readMembers(w, *g);
            list.push_back(std::move(g));
        }
    });
    // The answer is 1 whatever the read gave, so callers must look at the list to see what was
    // found.
    return 1;
}

std::shared_ptr<CEIMKVGroup> CMobileDB::MU_KVGroup_QueryWithGroupID(const std::optional<std::string>& groupID)
{
    if (!groupID) return nullptr;
    std::shared_ptr<CEIMKVGroup> group;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        {
            DBResultSet rs = w.query(kUdefGroupSelectGroup, {groupID});
            while (rs.next()) group = readGroup(rs);
        }
        // Runs after the block has closed the group's result set, and only when a row was found.
        // Otherwise the method returns null.
        if (group) readMembers(w, *group);
    });
    return group;
}

std::int32_t CMobileDB::MU_KVGroupMember_InsertData(const std::shared_ptr<CEIMKVGroupMember>& member)
{
    // The JID identifies a member within a group and is the key in readMembers, so a member
    // without one is not stored.
    if (!member || member->jid().empty()) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kUdefGroupReplaceMember, {member->groupID(), member->jid(), member->name(), member->role()});
    }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_KVGroupMember_DeleteData(const std::shared_ptr<CEIMKVGroupMember>& member)
{
    if (!member) return 0;
    // Removes the member from this group only; the same JID in other groups stays. MemberCount in
    // the group row is not adjusted.
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kDeleteMember, {member->groupID(), member->jid()}); }) ? 1 : 0;
}

std::int32_t CMobileDB::MU_KVGroupMember_UpdateMemberRole(const std::shared_ptr<CEIMKVGroupMember>& member)
{
    // 0 is returned for a null member or a failed transaction. A member who is not stored changes
    // nothing and is not reported separately.
    if (!member) return 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kSetRole, {member->role(), member->groupID(), member->jid()});
    }) ? 1 : 0;
}
