// The account's organisation contact groups (MU_Group) and their members (MU_GroupContact).
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMObject.h"
#include "EIMObject/CEIMunContact.h"

namespace {

// Keeps a local copy of the contact groups in two steps. Loading the group list empties both
// tables and writes the group rows with the list's version; later the member list of one group
// replaces that group's member rows and updates its count, name and version. That second step only
// updates the group row, so the row must already exist. Queries count members from the stored
// rows, and member lists show just those whose contact record also matches.
constexpr std::int32_t kConfigGroupVersion = 3;
// Tells which contact table holds the member: 1 is looked up in mu_contact, 2 in mu_uncontact. The
// member selects below repeat both numbers as literals, so they must change together.
constexpr std::int32_t kUserTypeOwn = 1;
constexpr std::int32_t kUserTypeOther = 2;

constexpr std::string_view kDeleteGroups = "delete from MU_Group";
constexpr std::string_view kDeleteMembers = "delete from MU_GroupContact";
constexpr std::string_view kDeleteGroupMembers = "delete from MU_GroupContact where GroupID = ?";
constexpr std::string_view kOrgGroupReplaceConfig =
    "replace into MU_Config(ConfigID, ConfigValue, Description) values(?, ?, ?)";
constexpr std::string_view kOrgGroupReplaceGroup =
    "replace into MU_Group(GroupID, UserCount, Version, Name, FOrder, Modules) values(?, ?, ?, ?, ?, ?)";
constexpr std::string_view kOrgGroupReplaceMember =
    "replace into MU_GroupContact(GroupID, UserID, DeptID, CompanyID, UserType, FOrder) values(?, ?, ?, ?, ?, ?)";
constexpr std::string_view kUpdateGroup = "update MU_Group set UserCount = ?, Name = ?, Version = ? where GroupID = ?";
constexpr std::string_view kUpdateCount = "update MU_Group set UserCount = ? where GroupID = ?";
// The left join keeps groups without member rows, and ifnull turns their missing count into 0. The
// result, dbcontactcount, is counted afresh and is independent of the stored UserCount.
constexpr std::string_view kSelectGroups =
    "select * from (select a.*,ifnull(b.count,0) as dbcontactcount from MU_Group a left join (select GroupID, "
    "count(*) as count from MU_GroupContact group by GroupID) b on a.GroupID = b.GroupID) order by forder";
constexpr std::string_view kOrgGroupSelectGroup =
    "select * from (select a.*,ifnull(b.count,0) as dbcontactcount from MU_Group a left join (select GroupID, "
    "count(*) as count from MU_GroupContact group by GroupID) b on a.GroupID = b.GroupID) where GroupID = ?";
constexpr std::string_view kOrgGroupSelectVersion = "select Version from MU_Group where GroupID=?";
// A member row is returned only if its user, department and company all match a contact record
// with status 1 in the table its UserType names. The group ID appears in both halves of the union
// and so is bound twice.
constexpr std::string_view kSelectMembersOfGroup =
    "select * from (select a.* from MU_GROUPCONTACT a, mu_contact b where a.GroupID= ? and a.UserType=1 and "
    "a.UserID=b.UserID and a.DeptID=b.DeptID and a.CompanyID=b.CompanyID and b.status=1 union select a.* from "
    "MU_GROUPCONTACT a, mu_uncontact b where a.GroupID=? and a.UserType=2 and a.UserID=b.UserID and "
    "a.DeptID=b.DeptID and a.CompanyID=b.CompanyID and b.status=1) order by FOrder";
constexpr std::string_view kSelectAllMembers =
    "select * from ( select a.* from MU_GROUPCONTACT a, mu_contact b where a.UserType=1 and a.UserID=b.UserID and "
    "a.DeptID=b.DeptID and a.CompanyID=b.CompanyID and b.status=1 union select a.* from MU_GROUPCONTACT a, "
    "mu_uncontact b where a.UserType=2 and a.UserID=b.UserID and a.DeptID=b.DeptID and a.CompanyID=b.CompanyID "
    "and b.status=1) order by FOrder";
// Counts all member rows of the group without looking at contacts, so it can exceed the member
// list: of 5 rows with one contact not at status 1, the count is 5 and the list has 4.
constexpr std::string_view kCountMembers = "select count(*) as count from MU_GroupContact where GroupID=?";
// Names no group or department, so the person leaves every group of that company's membership rows
// at once.
constexpr std::string_view kDeletePersonFromGroups = "delete from MU_GroupContact where userID = ? and companyID = ?";

// Needs a row from one of the two group selects, since dbcontactcount is not a column of MU_Group
// itself. The contact count is therefore the number of stored member rows.
void fillGroup(const DBResultSet& rs, CEIMGroup& g)
{
    g.setObjID(rs.stringForColumn("GroupID").value_or(""));
    g.setVersion(rs.stringForColumn("Version").value_or(""));
    g.setName(rs.stringForColumn("Name").value_or(""));
    g.setFOrder(rs.intForColumn("FOrder"));
    g.setContactCount(rs.intForColumn("dbcontactcount"));
}

}  // namespace

// Everything runs in one transaction, so the list version is stored together with the groups it
// describes. Member rows go too, and each group's members have to be stored again afterwards. An
// empty list leaves both tables empty; a missing list version is stored as an empty string.
bool CMobileDB::MU_Group_InitializeDatagroupVer(const std::vector<std::shared_ptr<CEIMGroup>>& groups,
                                               const std::optional<std::string>& groupVersion)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeleteGroups);
        (void)w.update(kDeleteMembers);
        (void)w.update(kOrgGroupReplaceConfig, {kConfigGroupVersion, groupVersion.value_or(""), ""});
        for (const auto& g : groups) {
            if (!g) continue;
            // A group from the list carries no version until its members arrive: NULL then.
            const std::optional<std::string> version =
                g->Version().empty() ? std::nullopt : std::optional<std::string>(g->Version());
            (void)w.update(kOrgGroupReplaceGroup, {g->ObjID(), g->ContactCount(), version, g->Name(), g->FOrder(), ""});
        }
    });
}

// With withContacts set, the members' own contact records are written as well, in the same
// transaction. A group without a member list loses its stored members, and its count, name and
// version are still updated.
bool CMobileDB::MU_GroupContact_InsertDatawithOtherInfo(const std::shared_ptr<CEIMGroup>& group, bool withContacts)
{
    if (!group) return false;
    const CEIMGroup& g = *group;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // The stored member list becomes exactly this one: members who left do not linger.
        (void)w.update(kDeleteGroupMembers, {g.ObjID()});
        const auto& members = g.ContactList();
        // The list pointer may be null, so it is tested before count() is called.
        for (std::int32_t i = 0; members && i < members->count(); ++i) {
            auto m = members->objectAtIndexAs<CEIMContact>(i);
            if (!m) continue;
            const auto dept = m->Dept().lock();
            // A member whose department is gone is filed under "-1". The same value goes to the
            // contact writers below, because the member selects compare DeptID on both sides.
            const std::string deptID = dept ? dept->ObjID() : std::string("-1");
            const auto company = m->Company().lock();
            if (withContacts) {
                // The class of the member picks the writer; a member of neither class gets just
                // its membership row. Passing w keeps these writes inside the current transaction.
                if (std::dynamic_pointer_cast<CEIMunContact>(m)) MU_unContact_ReplacePrivatewith(*m, deptID, w);
                else if (std::dynamic_pointer_cast<CEIMLocContact>(m)) MU_Contact_ReplacePrivatewith(*m, deptID, w);
            }
            // Decided by Type(), not by the class tested above. Both must agree for the member to
            // be listed, since the selects search only the table that UserType names. FOrder is
            // the list position plus 1, and skipped entries leave gaps: with the second of three
            // missing, the orders are 1 and 3.
            const std::int32_t userType = m->Type() == kObjTypeLocContact ? kUserTypeOwn : kUserTypeOther;
            (void)w.update(kOrgGroupReplaceMember, {g.ObjID(), m->ObjID(), deptID, company ? company->ObjID() : std::string(),
                                            userType, i + 1});
        }
        (void)w.update(kUpdateGroup, {g.ContactCount(), g.Name(), g.Version(), g.ObjID()});
    });
}

// Changes the stored UserCount alone; the group queries here report the counted member rows
// instead.
bool CMobileDB::MU_Group_UpdateUserCountgroup(std::int32_t count, const std::optional<std::string>& groupID)
{
    if (!groupID) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateCount, {count, groupID}); });
}

// Without an ID all groups are appended in FOrder order, with one only that group. Existing
// entries of the list are kept.
bool CMobileDB::MU_Group_QueryDatadataList(const std::optional<std::string>& groupID,
                                          std::vector<std::shared_ptr<CEIMGroup>>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = groupID ? w.query(kOrgGroupSelectGroup, {groupID}) : w.query(kSelectGroups);
        while (rs.next()) {
            auto g = std::make_shared<CEIMGroup>();
            fillGroup(rs, *g);
            list.push_back(std::move(g));
        }
    });
}

// Fills the caller's object in place. If no row matches, the object stays as it was and the return
// value does not show it.
bool CMobileDB::MU_Group_QueryDatadataInfo(const std::optional<std::string>& groupID,
                                          const std::shared_ptr<CEIMGroup>& group)
{
    if (!groupID || !group) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kOrgGroupSelectGroup, {groupID});
        if (rs.next()) fillGroup(rs, *group);
    });
}

// An empty optional covers a missing ID, an unknown group and a failed read alike.
std::optional<std::string> CMobileDB::MU_Group_QueryVersion(const std::optional<std::string>& groupID)
{
    if (!groupID) return std::nullopt;
    std::optional<std::string> version;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kOrgGroupSelectVersion, {groupID});
        if (rs.next()) version = rs.stringForColumn("Version");
    });
    return version;
}

// Removes group rows only; member rows stay until MU_GroupContact_ClearTable or a new group list
// removes them.
bool CMobileDB::MU_Group_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kDeleteGroups); });
}

// Without an ID the members of all groups are appended in one list sorted by FOrder, so groups may
// be interleaved and GroupID tells them apart. UserType steers the query but is not copied to the
// row.
bool CMobileDB::MU_GroupContact_QueryDatadataList(const std::optional<std::string>& groupID,
                                                 std::vector<T_MU_GroupContact>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = groupID ? w.query(kSelectMembersOfGroup, {groupID, groupID}) : w.query(kSelectAllMembers);
        while (rs.next()) {
            T_MU_GroupContact row;
            row.GroupID = rs.stringForColumn("GroupID");
            row.UserID = rs.stringForColumn("UserID");
            row.DeptID = rs.stringForColumn("DeptID");
            row.CompanyID = rs.stringForColumn("CompanyID");
            row.FOrder = rs.intForColumn("FOrder");
            list.push_back(std::move(row));
        }
    });
}

std::int32_t CMobileDB::MU_GroupContact_QueryCountByGroupID(const std::optional<std::string>& groupID)
{
    if (!groupID) return 0;
    // A count(*) query yields a row even for an empty group, which gives 0; -1 remains only when
    // no row could be read.
    std::int32_t count = -1;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kCountMembers, {groupID});
        if (rs.next()) count = rs.intForColumn("count");
    });
    return count;
}

bool CMobileDB::MU_GroupContact_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kDeleteMembers); });
}

// Both IDs are required. The stored UserCount of the groups is not adjusted, while dbcontactcount
// follows the deletion by itself.
bool CMobileDB::MU_GroupContact_DeleteDatacompany(const std::optional<std::string>& userID,
                                                 const std::optional<std::string>& companyID)
{
    if (!userID || !companyID) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kDeletePersonFromGroups, {userID, companyID}); });
}
