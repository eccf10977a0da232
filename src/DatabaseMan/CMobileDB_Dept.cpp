// Departments and titles of the own company and of partner companies (MU_Dept, MU_Title): the
// single-unit writes of organisation changes, which write the siblings' in-memory orders, and
// the reads that rebuild a company's tree.
#include "DatabaseMan/CMobileDB.h"

#include <vector>

#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"

namespace {

// Replace deletes the row that clashes on a unique key and inserts a new one, so a column left out
// of this list would fall back to its default instead of keeping its stored value. The nine marks
// follow the column list in order.
constexpr std::string_view kReplaceDept =
    "replace into MU_Dept(DeptID, CompanyID, ParentDeptID, Version, Name, UserCount, FOrder, Status, ExpandStatus) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kReorderDept = "update MU_Dept set FOrder=? where DeptID=? and CompanyID=?";
// Changes the name, parent and order in place. Version, UserCount, Status and ExpandStatus keep
// their stored values, which a replace would have to supply again.
constexpr std::string_view kEditDept =
    "update MU_Dept set Name = ?, ParentDeptID = ?, FOrder=? where DeptID=? and CompanyID=?";
constexpr std::string_view kExpandDept = "update MU_Dept set ExpandStatus = ? where DeptID = ? and CompanyID = ?";
// Stopping keeps the row and marks it with Status 2. kSelectDepts reads only Status 1, so a
// stopped department no longer comes back when the tree is read.
constexpr std::string_view kStopDept = "update MU_Dept set Status=2, FOrder=0 where DeptID=? and CompanyID = ?";
// The left join keeps departments that have no contact rows. Sorting by parent and then FOrder
// brings siblings together in their order, but it does not promise that a parent is read before
// its children, so links can only be made once all rows are in.
constexpr std::string_view kSelectDepts =
    "select a.*,ifnull(b.count,0) as dbcontactcount from MU_Dept a left join (select DeptID, CompanyID, Status, "
    "count(*) as count from MU_Contact group by DeptID, CompanyID) b on a.DeptID = b.DeptID and "
    "a.CompanyID=b.CompanyID where a.CompanyID= ? and a.Status = 1 order by ParentDeptID, FOrder";
constexpr std::string_view kReplaceTitle =
    "replace into MU_Title(TitleID, CompanyID, Version, Name, UserCount, FOrder, Status) values(?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kReorderTitle = "update MU_Title set FOrder=? where TitleID=? and CompanyID=?";
constexpr std::string_view kStopTitle = "update MU_Title set Status=2, FOrder=0 where TitleID=? and CompanyID=?";
// Stopped titles stay in the table for old references but are not read back into the tree.
constexpr std::string_view kSelectTitles = "select * from MU_Title where CompanyID=? and Status = 1 order by FOrder";
// Looks at the id alone, with no test of Status or company, so the name of a stopped title can
// still be found for an old reference.
constexpr std::string_view kSelectTitleName = "select Name from MU_Title where TitleID=?";
constexpr std::string_view kClearTitles = "delete from MU_Title";

// Gives an empty string when the company no longer exists. The writes below call deptHasCompany
// first, so that an empty id does not reach the CompanyID column.
std::string companyIDOf(const CEIMDept& dept)
{
    const auto company = dept.Company().lock();
    return company ? company->ObjID() : std::string();
}

// A department is stored under its company; one whose company is gone (the back-reference no
// longer resolves) is refused rather than written under an empty company id.
bool deptHasCompany(CMobileDB& db, const CEIMDept& dept)
{
    if (dept.Company().lock()) return true;
    db.refuseWrite("the department has no company");
    return false;
}

// A top-level department is stored with parent "-1", so an empty id becomes "-1" while "12" stays
// "12". MU_Dept_UpdateDataoldParentDeptwithVersion writes the same "-1" when there is no parent;
// the two must agree, or top-level rows would carry two different markers.
std::string parentIDText(const std::string& parentID)
{
    return parentID.empty() ? std::string("-1") : parentID;
}

// The in-memory order of the units of a list, taken under the lock of the company that guards
// it, so that the database is written afterwards with no list walked that another thread may
// change meanwhile (and the company's lock is never waited for inside a transaction).
struct UnitOrder {
    // The id is copied, not referenced, so the entry stays usable after the lock is released, even
    // if the unit leaves its list or is destroyed.
    std::string id;
    std::int32_t order;
};
using UnitOrders = std::vector<UnitOrder>;

// A missing list or company gives an empty result, and renumber then writes nothing, so callers
// need no check of their own.
UnitOrders ordersOf(const std::shared_ptr<CEIMList>& units, const std::shared_ptr<CEIMCompany>& company)
{
    UnitOrders orders;
    if (!units || !company) return orders;
    ns::synchronized(*company, [&] {
        orders.reserve(static_cast<std::size_t>(units->count()));
        for (std::int32_t i = 0; i < units->count(); ++i) {
            // The value stored is the unit's own FOrder, not its index: a unit at index 2 whose
            // FOrder is 5 is written as 5. Callers must therefore have set the new orders in
            // memory beforehand. An entry that comes back null is skipped and its row keeps its
            // old order.
            if (auto unit = units->objectAtIndexAs<CEIMOrg>(i)) orders.push_back({unit->ObjID(), unit->FOrder()});
        }
    });
    return orders;
}

// The department's siblings: its parent's children, else its company's top-level departments.
std::shared_ptr<CEIMList> siblingsOf(const CEIMDept& dept, const std::shared_ptr<CEIMDept>& parent)
{
    // The passed parent decides, not the department's own link. That lets the edit below ask for
    // the top-level list by passing null even when the department now has a parent.
    if (parent) return parent->ChildDeptList();
    const auto company = dept.Company().lock();
    return company ? company->HeadDeptList() : nullptr;
}

// The orders of the department's siblings (see siblingsOf).
UnitOrders siblingOrders(const CEIMDept& dept, const std::shared_ptr<CEIMDept>& parent)
{
    return ordersOf(siblingsOf(dept, parent), dept.Company().lock());
}

// Writes each unit's order; the statement names departments or titles.
void renumber(std::string_view statement, const UnitOrders& orders, const std::string& companyID, DBWork& w)
{
    // kReorderDept and kReorderTitle take order, id and company in the same sequence, which is why
    // one loop serves both. A new statement passed here must keep that sequence. The loop goes on
    // to the next unit whatever an update returns.
    for (const UnitOrder& unit : orders) (void)w.update(statement, {unit.order, unit.id, companyID});
}

}  // namespace

// Runs inside the caller's unit of work, so the row is committed or rolled back together with the
// caller's other statements. The expand flag is stored as 1 or 0, and the reader takes any
// non-zero value as expanded.
void CMobileDB::MU_Dept_ReplacePrivatewith(const CEIMDept& dept, const std::string& companyID, DBWork& work)
{
    (void)work.update(kReplaceDept, {dept.ObjID(), companyID, parentIDText(dept.ParentDeptID()), dept.Version(),
                                     dept.Name(), dept.ContactCount(), dept.FOrder(), dept.Status(),
                                     dept.IsExpended() ? 1 : 0});
}

// The title counterpart of MU_Dept_ReplacePrivatewith, also run in the caller's transaction.
// Titles form a flat list, so there is no parent or expand flag to store.
void CMobileDB::MU_Title_ReplacePrivatewith(const CEIMTitle& title, const std::string& companyID, DBWork& work)
{
    (void)work.update(kReplaceTitle, {title.ObjID(), companyID, title.Version(), title.Name(), title.ContactCount(),
                                      title.FOrder(), title.Status()});
}

// parentDept only selects which siblings are renumbered; the parent written to the row comes from
// the department's own ParentDeptID, so the caller must keep the two in step. Unlike the edit,
// stop and reorder below, a missing version is not refused here but handed on to
// MU_Company_StoreOrgVersionPrivatewith.
bool CMobileDB::MU_Dept_InsertDataparentDeptwithVersion(const std::shared_ptr<CEIMDept>& dept,
                                                       const std::shared_ptr<CEIMDept>& parentDept,
                                                       const std::optional<std::string>& version)
{
    if (!dept) return false;
    if (!deptHasCompany(*this, *dept)) return false;
    const std::string cid = companyIDOf(*dept);
    const UnitOrders siblings = siblingOrders(*dept, parentDept);
    return inTransaction(DBFile::User, [&](DBWork& w) {
        // The row is written before the renumbering, so that if the new department is already in
        // the sibling list, its reorder update finds a row to change.
        MU_Dept_ReplacePrivatewith(*dept, cid, w);
        renumber(kReorderDept, siblings, cid, w);
        MU_Company_StoreOrgVersionPrivatewith(version, cid, w);
    });
}

// oldParentDept is the parent before the edit, and null means the department was at top level. The
// department must already carry its new parent, name and order, because the current state is read
// from it.
bool CMobileDB::MU_Dept_UpdateDataoldParentDeptwithVersion(const std::shared_ptr<CEIMDept>& dept,
                                                          const std::shared_ptr<CEIMDept>& oldParentDept,
                                                          const std::optional<std::string>& version)
{
    if (!dept || !version) return false;
    if (!deptHasCompany(*this, *dept)) return false;
    const std::string cid = companyIDOf(*dept);
    const auto parent = dept->ParentDept().lock();
    const auto company = dept->Company().lock();
    // The lists whose orders the edit changed, in the order they are written.
    std::vector<UnitOrders> renumbered;
    if (oldParentDept) {
        // Compares ids, not pointers. If the parent is unchanged, as in a plain rename, no sibling
        // list is written and only the department's own row changes. Moving from A to B renumbers
        // A's children and then B's; moving from A to top level renumbers A's children and then
        // the company's top-level list.
        if (!parent || parent->ObjID() != oldParentDept->ObjID()) {
            renumbered.push_back(ordersOf(oldParentDept->ChildDeptList(), company));
            renumbered.push_back(siblingOrders(*dept, parent));
        }
    } else {
        // The department was at top level, so that list is renumbered whether or not it moved. If
        // it now has a parent, that parent's children follow as the second list.
        renumbered.push_back(siblingOrders(*dept, nullptr));
        if (parent) renumbered.push_back(ordersOf(parent->ChildDeptList(), company));
    }
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kEditDept, {dept->Name(), parent ? parent->ObjID() : std::string("-1"), dept->FOrder(),
                                   dept->ObjID(), cid});
        // Comes after the edit, so where the department is itself in one of the lists, the order
        // taken under the lock is the one that remains in its row.
        for (const UnitOrders& orders : renumbered) renumber(kReorderDept, orders, cid, w);
        MU_Company_StoreOrgVersionPrivatewith(version, cid, w);
    });
}

// Touches one flag of one row. No order changes, so no siblings are written, and the organisation
// version is left alone.
bool CMobileDB::MU_Dept_UpdateDatawithDeptIDwithCompanyID(bool expanded, const std::optional<std::string>& deptID,
                                                         const std::optional<std::string>& companyID)
{
    if (!deptID) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kExpandDept, {expanded ? 1 : 0, deptID, companyID}); });
}

// The siblings are read from the lists as they stand at the call. The department should have left
// its list by then: if it is still there, the renumbering after the stop puts its in-memory order
// back over the 0 just written.
bool CMobileDB::MU_Dept_StopDeptwithVersion(const std::shared_ptr<CEIMDept>& dept,
                                           const std::optional<std::string>& version)
{
    if (!dept || !version) return false;
    if (!deptHasCompany(*this, *dept)) return false;
    const std::string cid = companyIDOf(*dept);
    const UnitOrders siblings = siblingOrders(*dept, dept->ParentDept().lock());
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kStopDept, {dept->ObjID(), cid});
        renumber(kReorderDept, siblings, cid, w);
        MU_Company_StoreOrgVersionPrivatewith(version, cid, w);
    });
}

// Here the department only serves to find its company and its sibling list. Its own new order is
// saved because it is itself a member of that list.
bool CMobileDB::MU_Dept_ForderDeptwithVerdion(const std::shared_ptr<CEIMDept>& dept,
                                             const std::optional<std::string>& version)
{
    if (!dept || !version) return false;
    if (!deptHasCompany(*this, *dept)) return false;
    const std::string cid = companyIDOf(*dept);
    const UnitOrders siblings = siblingOrders(*dept, dept->ParentDept().lock());
    return inTransaction(DBFile::User, [&](DBWork& w) {
        renumber(kReorderDept, siblings, cid, w);
        MU_Company_StoreOrgVersionPrivatewith(version, cid, w);
    });
}

// Appends to the list, leaving what it already holds. The objects get their parent's id but no
// company or parent object; the caller has to link them, since the write methods above refuse a
// department whose company does not resolve.
bool CMobileDB::MU_Dept_QueryDatadataListlocCompanyID(const std::optional<std::string>& companyID,
                                                     std::vector<std::shared_ptr<CEIMDept>>& list,
                                                     const std::optional<std::string>& locCompanyID)
{
    if (!companyID) return false;
    const bool own = companyID == locCompanyID;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectDepts, {companyID});
        while (rs.next()) {
            std::shared_ptr<CEIMDept> d;
            // The own company's departments become CEIMLocDept and those of a partner CEIMunDept.
            // The id was checked above, so an absent locCompanyID can only lead to the partner
            // type.
            if (own) d = std::make_shared<CEIMLocDept>();
            else d = std::make_shared<CEIMunDept>();
            d->setObjID(rs.stringForColumn("DeptID").value_or(""));
            d->setParentDeptID(rs.stringForColumn("ParentDeptID").value_or(""));
            d->setName(rs.stringForColumn("Name").value_or(""));
            d->setVersion(rs.stringForColumn("Version").value_or(""));
            d->setContactCount(rs.intForColumn("UserCount"));
            d->setFOrder(rs.intForColumn("FOrder"));
            d->setStatus(static_cast<std::int16_t>(rs.intForColumn("Status")));
            d->setIsExpended(rs.intForColumn("ExpandStatus") != 0);
            list.push_back(std::move(d));
        }
    });
}

// Takes the version from the company object, not from a parameter, so the company must already
// hold the new OrgVersion and the new title orders when this is called.
bool CMobileDB::MU_Title_InsertDatacompany(const std::shared_ptr<CEIMTitle>& title,
                                          const std::shared_ptr<CEIMCompany>& company)
{
    if (!title || !company) return false;
    const UnitOrders titles = ordersOf(company->TitleList(), company);
    return inTransaction(DBFile::User, [&](DBWork& w) {
        MU_Title_ReplacePrivatewith(*title, company->ObjID(), w);
        renumber(kReorderTitle, titles, company->ObjID(), w);
        MU_Company_StoreOrgVersionPrivatewith(company->OrgVersion(), company->ObjID(), w);
    });
}

// Same sequence as stopping a department. The title should be out of the company's list
// beforehand, or the renumbering overwrites the order 0 set by kStopTitle.
bool CMobileDB::MU_Title_StopTitlecompany(const std::shared_ptr<CEIMTitle>& title,
                                         const std::shared_ptr<CEIMCompany>& company)
{
    if (!title || !company) return false;
    const UnitOrders titles = ordersOf(company->TitleList(), company);
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kStopTitle, {title->ObjID(), company->ObjID()});
        renumber(kReorderTitle, titles, company->ObjID(), w);
        MU_Company_StoreOrgVersionPrivatewith(company->OrgVersion(), company->ObjID(), w);
    });
}

bool CMobileDB::MU_Title_QueryDatadataListlocCompanyID(const std::optional<std::string>& companyID,
                                                      std::vector<std::shared_ptr<CEIMTitle>>& list,
                                                      const std::optional<std::string>& locCompanyID)
{
    const bool own = companyID == locCompanyID;
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectTitles, {companyID});
        while (rs.next()) {
            std::shared_ptr<CEIMTitle> t;
            if (own) t = std::make_shared<CEIMLocTitle>();
            else t = std::make_shared<CEIMunTitle>();
            t->setObjID(rs.stringForColumn("TitleID").value_or(""));
            t->setVersion(rs.stringForColumn("Version").value_or(""));
            t->setName(rs.stringForColumn("Name").value_or(""));
            t->setContactCount(rs.intForColumn("UserCount"));
            t->setFOrder(rs.intForColumn("FOrder"));
            t->setStatus(static_cast<std::int16_t>(rs.intForColumn("Status")));
            list.push_back(std::move(t));
        }
    });
}

bool CMobileDB::MU_Title_QueryTitleNametitleName(const std::optional<std::string>& titleID, std::string& titleName)
{
    if (!titleID) return false;
    // Appends to the caller's string: passing "Title: " with a stored name of "Clerk" gives
    // "Title: Clerk". An id that is not found leaves the string unchanged and the method still
    // returns true, so true does not mean that a name was added.
    if (auto name = MU_Title_QueryTitleNameByTitleID(titleID)) titleName += *name;
    return true;
}

// An absent id, no matching row and a failed read all end in an empty optional; the outcome of
// inDatabase is dropped, so callers cannot tell them apart.
std::optional<std::string> CMobileDB::MU_Title_QueryTitleNameByTitleID(const std::optional<std::string>& titleID)
{
    if (!titleID) return std::nullopt;
    std::optional<std::string> name;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectTitleName, {titleID});
        if (rs.next()) name = rs.stringForColumn("Name");
    });
    return name;
}

// Removes the titles of all companies, stopped ones included. Departments are not touched.
bool CMobileDB::MU_Title_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kClearTitles); });
}
