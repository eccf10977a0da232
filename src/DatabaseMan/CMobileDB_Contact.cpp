// The own company's people (MU_Contact) and the department and title assignments of own and
// partner people (MU_ContactTitle): single organisation changes, keywords, signatures, names and
// the reads that rebuild the people of the own company.

#include <functional>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMTitle.h"

namespace {

// Every writer removes the person's earlier rows first where it must; replace keeps a repeated
// person in one download to one row.
constexpr std::string_view kReplaceContact =
    "replace into MU_Contact(UserID, DeptID, CompanyID, Account, Name, Mobile, FOrder, Status, Keywords) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Takes one value fewer than kReplaceContact, since no Keywords are written to this table; the two
// statements cannot share a parameter list.
constexpr std::string_view kReplaceUnContact =
    "replace into MU_unContact(UserID, DeptID, CompanyID, Account, Name, Mobile, FOrder, Status) "
    "values(?, ?, ?, ?, ?, ?, ?, ?)";
// Opens a gap at the bound position before a person is put there. Inserting at order 3 turns the
// company's orders 3, 4, 5 into 4, 5, 6 and leaves 1 and 2 alone.
constexpr std::string_view kShiftOrdersUp =
    "update MU_Contact set FOrder = FOrder+1, OrderInDept = OrderInDept+1 where CompanyID = ? and FOrder >= ?";
constexpr std::string_view kDeletePerson = "delete from MU_Contact where UserID = ?";
constexpr std::string_view kDeletePersonAssignments = "delete from MU_ContactTitle where UserID = ? and CompanyID = ?";
// Writes an absolute count taken from the department object, whereas kLowerDeptCount and
// kRaiseDeptCount step the stored value by one.
constexpr std::string_view kSetDeptCount = "update MU_Dept set UserCount=? where DeptID = ? and CompanyID = ?";
constexpr std::string_view kSetTitleCount = "update MU_Title set UserCount = ? where TitleID = ? and CompanyID = ?";
constexpr std::string_view kContactReplaceAssignment =
    "replace into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)";
// A plain insert, which relies on the person's assignments in the company having been deleted just
// before; kContactReplaceAssignment does not need that, as it overwrites a row with the same key.
constexpr std::string_view kContactInsertAssignment =
    "insert into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)";
// The max keeps a count that is already 0 at 0, so a repeated removal cannot drive it to -1.
constexpr std::string_view kLowerDeptCount =
    "update MU_Dept set UserCount = max(UserCount-1, 0) where DeptID = ? and CompanyID = ?";
constexpr std::string_view kRaiseDeptCount = "update MU_Dept set UserCount = UserCount+1 where DeptID = ? and CompanyID = ?";
constexpr std::string_view kLowerTitleCount =
    "update MU_Title set UserCount = max(UserCount-1, 0) where TitleID = ? and CompanyID = ?";
constexpr std::string_view kRaiseTitleCount =
    "update MU_Title set UserCount = UserCount+1 where TitleID = ? and CompanyID = ?";
// For a move to a later position: the bound values are company, old order, new order. Moving from
// 2 to 5 turns 3, 4, 5 into 2, 3, 4; the strict lower bound leaves out the moved person's own row
// at 2.
constexpr std::string_view kMoveOrderDown =
    "update MU_Contact set FOrder=FOrder-1, OrderInDept=OrderInDept-1 where CompanyID = ? and FOrder>? and FOrder <=?";
// For a move to an earlier position, again bound as company, old order, new order. Moving from 5
// to 2 turns 2, 3, 4 into 3, 4, 5, and the row at the old order 5 stays out of the range.
constexpr std::string_view kMoveOrderUp =
    "update MU_Contact set FOrder=FOrder+1, OrderInDept=OrderInDept+1 where CompanyID = ? and FOrder<? and FOrder>=?";
// The first nine values are the new ones and the last three find the row. The department in the
// where clause must be the old one, because the same statement may change it.
constexpr std::string_view kEditContact =
    "update MU_Contact set UserID = ?, DeptID = ?, CompanyID = ?, Account = ?, Name = ?, Mobile = ?, Status = ?, "
    "FOrder = ?, Keywords = ? where UserID = ? and DeptID = ? and CompanyID = ? ";
constexpr std::string_view kDeleteAssignment =
    "delete from MU_ContactTitle where UserID = ? and DeptID = ? and TitleID = ?";
// The row stays in the table with Status 2. It then drops out of kSelectDept, which asks for
// Status 1, but kSelectAll still returns it, as that leaves out just Status 0.
constexpr std::string_view kStopContact = "update MU_Contact set Status=2 where UserID=? and DeptID=? and CompanyID=?";
constexpr std::string_view kRename = "update MU_Contact set Name = ? where UserID = ?";
constexpr std::string_view kSetKeywords =
    "update MU_Contact set Keywords = ? where UserID = ? and DeptID = ? and CompanyID = ?";
constexpr std::string_view kSetSignature =
    "update MU_Contact set Signature = ? where UserID = ? and DeptID = ? and CompanyID = ?";
// The card's key is built from the row, so user u1 of company c1 is matched with JID u1@c1. The
// left join keeps people without a card; their PhotoFilePath is NULL.
constexpr std::string_view kSelectAll =
    "select a.*, b.PhotoFilePath from MU_Contact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID "
    "where a.Status != 0";
constexpr std::string_view kSelectUser =
    "select a.*, b.PhotoFilePath from MU_Contact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID "
    "where a.UserID=?";
// Grouping returns one row per account when several rows of the department share it. SQLite is
// free to choose which of those rows supplies the other columns, so nothing should depend on that
// choice.
constexpr std::string_view kSelectDept =
    "select a.*, b.PhotoFilePath from MU_Contact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID "
    "where a.DeptID=? and a.Status=1 group by a.Account";
constexpr std::string_view kSelectDeptOfUser = "select DeptID from MU_Contact where UserID = ?";
constexpr std::string_view kSelectTitleOfUser = "select TitleID from MU_ContactTitle where UserID=?";
constexpr std::string_view kSelectAssignmentDeptOfUser = "select DeptID from MU_ContactTitle where UserID=?";
constexpr std::string_view kClearAssignments = "delete from MU_ContactTitle";
// The same rows the per-person reads find first, for every person at once: in primary-key order,
// the order those reads walk the key for one user id.
constexpr std::string_view kSelectDeptOfEveryUser =
    "select UserID, DeptID from MU_Contact order by UserID, DeptID, CompanyID";
// The columns are read by position in MU_ContactTitle_QueryLinksByUID: 0 is the user, 1 the
// department, 2 the title. Changing their order here means changing the indexes there.
constexpr std::string_view kSelectAssignmentOfEveryUser =
    "select UserID, DeptID, TitleID from MU_ContactTitle order by UserID, DeptID, CompanyID, TitleID";

// What a write needs to know about a person's place, resolved once before the transaction. The
// shared pointers keep the department and title alive while the statements use them, since the
// person itself holds weak references.
struct Links {
    std::string companyID;
    std::shared_ptr<CEIMDept> dept;
    std::shared_ptr<CEIMTitle> title;
    std::string deptID;  // "-1" without a department
};

// A person is stored under its company; one whose company is gone (the back-reference no
// longer resolves) is refused rather than written under an empty company id.
bool contactHasCompany(CMobileDB& db, const CEIMContact& c)
{
    if (c.Company().lock()) return true;
    db.refuseWrite("the person has no company");
    return false;
}

// Does not refuse a person whose company is gone: companyID is then left empty. Methods that must
// not write under an empty id call contactHasCompany first.
Links linksOf(const CEIMContact& c)
{
    Links l;
    if (auto company = c.Company().lock()) l.companyID = company->ObjID();
    l.dept = c.Dept().lock();
    l.title = c.Title().lock();
    l.deptID = l.dept ? l.dept->ObjID() : std::string("-1");
    return l;
}

// Appends to the list without clearing it, so a caller that wants just these people passes an
// empty list. The signature is left unset when withSignature is false, as in the department read.
void readContacts(DBWork& w, DBResultSet rs, bool withSignature, std::vector<std::shared_ptr<CEIMLocContact>>& list)
{
    (void)w;
    while (rs.next()) {
        auto c = std::make_shared<CEIMLocContact>();
        dbrow::readPersonColumns(rs, *c);
        c->setPhotoName(dbrow::photoFileName(rs));
        if (withSignature) c->setSignature(rs.stringForColumn("Signature").value_or(""));
        list.push_back(std::move(c));
    }
}

// Returns the first column of the first row. The outcome of inDatabase is dropped, so a caller
// cannot tell a failed read from a user who has no row.
std::optional<std::string> firstText(CMobileDB& db, std::string_view sql, const std::optional<std::string>& arg)
{
    std::optional<std::string> out;
    (void)db.inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(sql, {arg});
        if (rs.next()) out = rs.stringForColumnIndex(0);
    });
    return out;
}

}  // namespace

// Works inside the caller's transaction and returns nothing; a person without a company is
// reported through the work object. The department id comes from the caller, who decides what
// stands for no department.
void CMobileDB::MU_Contact_ReplacePrivatewith(const CEIMContact& c, const std::string& deptID, DBWork& work)
{
    const auto company = c.Company().lock();
    if (!company) return work.refuse("the person has no company");
    (void)work.update(kReplaceContact, {c.ObjID(), deptID, company->ObjID(), c.Account(), c.Name(), c.Mobile(),
                                       c.FOrder(), c.Status(), c.Keywords()});
}

void CMobileDB::MU_unContact_ReplacePrivatewith(const CEIMContact& c, const std::string& deptID, DBWork& work)
{
    const auto company = c.Company().lock();
    if (!company) return work.refuse("the person has no company");
    (void)work.update(kReplaceUnContact, {c.ObjID(), deptID, company->ObjID(), c.Account(), c.Name(), c.Mobile(),
                                          c.FOrder(), c.Status()});
}

// Shifting the orders has to come before the new row is written: done afterwards, it would match
// the new row as well and move it one place too far. The rows, counts, assignment and organisation
// version share one transaction.
bool CMobileDB::MU_Contact_InsertDatawithVersion(const std::shared_ptr<CEIMContact>& contact,
                                                const std::optional<std::string>& version)
{
    if (!contact || !version) return false;
    const CEIMContact& c = *contact;
    if (!contactHasCompany(*this, c)) return false;
    const Links l = linksOf(c);
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kShiftOrdersUp, {l.companyID, c.FOrder()});
        (void)w.update(kDeletePerson, {c.ObjID()});
        // The person's earlier assignments go with its earlier rows.
        (void)w.update(kDeletePersonAssignments, {c.ObjID(), l.companyID});
        MU_Contact_ReplacePrivatewith(c, l.deptID, w);
        // The stored counts become what the department and title objects hold, so those objects
        // must already include the new person when this is called.
        if (l.dept) (void)w.update(kSetDeptCount, {l.dept->ContactCount(), l.deptID, l.companyID});
        if (l.title) (void)w.update(kSetTitleCount, {l.title->ContactCount(), l.title->ObjID(), l.companyID});
        // An assignment row needs both ids here; a person with just a department or just a title
        // is stored without one.
        if (l.dept && l.title)
            (void)w.update(kContactReplaceAssignment, {c.ObjID(), l.deptID, l.title->ObjID(), l.companyID, l.title->Type()});
        MU_Company_StoreOrgVersionPrivatewith(version, l.companyID, w);
    });
}

// The contact carries the new state, so the old department, title and order must come from the
// caller. They decide which counts change, which neighbours move and which row is edited.
bool CMobileDB::MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(
    const std::shared_ptr<CEIMContact>& contact, const std::optional<std::string>& version,
    const std::optional<std::string>& oldDeptID, const std::optional<std::string>& oldTitleID, std::int32_t oldFOrder)
{
    if (!contact) return false;
    const CEIMContact& c = *contact;
    if (!contactHasCompany(*this, c)) return false;
    const Links l = linksOf(c);
    // Left empty without a title, so that the comparison with oldTitleID below treats no title
    // before and none now as unchanged.
    const std::optional<std::string> titleID =
        l.title ? std::optional<std::string>(l.title->ObjID()) : std::nullopt;
    const std::int32_t titleType = l.title ? l.title->Type() : 0;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeletePersonAssignments, {c.ObjID(), l.companyID});
        // A person without a title has no assignment (its columns take no NULL).
        if (titleID) (void)w.update(kContactInsertAssignment, {c.ObjID(), l.deptID, titleID, l.companyID, titleType});
        // Someone who stays without a department has "-1" on both sides, so no count is touched. A
        // missing old id counts as a change.
        if (!oldDeptID || *oldDeptID != l.deptID) {
            (void)w.update(kLowerDeptCount, {oldDeptID, l.companyID});
            (void)w.update(kRaiseDeptCount, {l.deptID, l.companyID});
        }
        if (oldTitleID != titleID) {
            (void)w.update(kLowerTitleCount, {oldTitleID, l.companyID});
            (void)w.update(kRaiseTitleCount, {titleID, l.companyID});
        }
        // The neighbours move before the person's own row gets its new order. For a move from 2 to
        // 5, editing first would put the person at 5, inside the shifted range, and the shift
        // would pull it back to 4. Equal orders run neither statement.
        const std::int32_t newOrder = c.FOrder();
        if (newOrder > oldFOrder) (void)w.update(kMoveOrderDown, {l.companyID, oldFOrder, newOrder});
        else if (newOrder < oldFOrder) (void)w.update(kMoveOrderUp, {l.companyID, oldFOrder, newOrder});
        // A person without a department is stored under "-1", as the insert stores it.
        (void)w.update(kEditContact, {c.ObjID(), l.deptID, l.companyID, c.Account(), c.Name(), c.Mobile(), c.Status(),
                                      newOrder, c.Keywords(), c.ObjID(), oldDeptID, l.companyID});
        MU_Company_StoreOrgVersionPrivatewith(version, l.companyID, w);
    });
}

// Takes the person out of its department and title: both counts drop by one, the matching
// assignment is deleted and the row is marked with Status 2. The other people's orders are not
// closed up, so the person's position remains occupied.
bool CMobileDB::MU_Contact_UpdateDatawithVersion(const std::shared_ptr<CEIMContact>& contact,
                                                const std::optional<std::string>& version)
{
    if (!contact || !version) return false;
    const CEIMContact& c = *contact;
    if (!contactHasCompany(*this, c)) return false;
    const Links l = linksOf(c);
    const std::optional<std::string> titleID =
        l.title ? std::optional<std::string>(l.title->ObjID()) : std::nullopt;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kLowerDeptCount, {l.deptID, l.companyID});
        (void)w.update(kLowerTitleCount, {titleID, l.companyID});
        (void)w.update(kDeleteAssignment, {c.ObjID(), l.deptID, titleID});
        (void)w.update(kStopContact, {c.ObjID(), l.deptID, l.companyID});
        MU_Company_StoreOrgVersionPrivatewith(version, l.companyID, w);
    });
}

// The rename matches on the user id alone, so it reaches the person's rows in whichever
// departments and companies they are stored.
bool CMobileDB::MU_Contact_UpdateNameWithUIDwithName(const std::optional<std::string>& userID,
                                                    const std::optional<std::string>& name)
{
    if (!userID || !name) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kRename, {name, userID}); });
}

bool CMobileDB::MU_Contact_UpdateKeywordsWithArray(const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    if (contacts.empty()) return false;
    // The whole list shares one transaction instead of one per person. A null entry is skipped and
    // does not stop the rest.
    return inTransaction(DBFile::User, [&](DBWork& w) {
        for (const auto& c : contacts) {
            if (!c) continue;
            const Links l = linksOf(*c);
            (void)w.update(kSetKeywords, {c->Keywords(), c->ObjID(), l.dept ? l.deptID : std::string(), l.companyID});
        }
    });
}

bool CMobileDB::MU_Contact_UpdateSignatureWithArray(const std::vector<std::shared_ptr<CEIMContact>>& contacts)
{
    if (contacts.empty()) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        for (const auto& c : contacts) {
            if (!c) continue;
            const Links l = linksOf(*c);
            (void)w.update(kSetSignature, {c->Signature(), c->ObjID(), l.dept ? l.deptID : std::string(), l.companyID});
        }
    });
}

// Without a user id this reads everyone whose Status is not 0; with one it returns that user's
// rows whatever their Status, including stopped ones.
bool CMobileDB::MU_Contact_QueryDatadataList(const std::optional<std::string>& userID,
                                            std::vector<std::shared_ptr<CEIMLocContact>>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        readContacts(w, userID ? w.query(kSelectUser, {userID}) : w.query(kSelectAll), true, list);
    });
}

// Returns people with Status 1, one per account, and leaves their signatures unset; use
// MU_Contact_QueryDatadataList where the signature is needed.
bool CMobileDB::MU_Contact_QueryDataByDeptIDdataList(const std::optional<std::string>& deptID,
                                                    std::vector<std::shared_ptr<CEIMLocContact>>& list)
{
    if (!deptID) return false;
    return inDatabase(DBFile::User, [&](DBWork& w) { readContacts(w, w.query(kSelectDept, {deptID}), false, list); });
}

std::optional<std::string> CMobileDB::MU_Contact_QueryDeptIDWithUID(const std::optional<std::string>& userID)
{
    return firstText(*this, kSelectDeptOfUser, userID);
}

// Writes the assignment row alone: the department and title counts and the organisation version
// are left to the caller.
bool CMobileDB::MU_ContactTitle_InsertData(const std::optional<T_MU_ContactTitle>& r)
{
    if (!r) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kContactReplaceAssignment, {r->UserID, r->DeptID, r->TitleID, r->CompanyID, r->TitleType});
    });
}

// The title id is appended to value, not assigned: if value holds "A" and the row gives "T7", the
// result is "AT7". A return of true does not mean that a title was found; value is then simply
// unchanged.
bool CMobileDB::MU_ContactTitle_QueryTitleIDByUIDvalue(const std::optional<std::string>& userID, std::string& value)
{
    if (!userID) return false;
    if (auto v = firstText(*this, kSelectTitleOfUser, userID)) value += *v;
    return true;
}

// Reads the department from the assignments, while MU_Contact_QueryDeptIDWithUID reads it from the
// person's row. A person without a title has no assignment after an update, so this one can find
// nothing where the other finds an id. Appends to value as well.
bool CMobileDB::MU_ContactTitle_QueryDeptIDByUIDvalue(const std::optional<std::string>& userID, std::string& value)
{
    if (!userID) return false;
    if (auto v = firstText(*this, kSelectAssignmentDeptOfUser, userID)) value += *v;
    return true;
}

namespace {

// Walks rows ordered by user id and hands `take` the first row of each user id with that id's
// entry of `links` (made when missing).
void firstRowPerUser(DBResultSet& rs, CMobileDB::ContactLinks& links,
                     const std::function<void(DBResultSet&, CMobileDB::ContactLink&)>& take)
{
    std::string previous;
    // Needed because previous starts out empty: without the flag, a first row with an empty user
    // id would look like a repeat and be skipped.
    bool first = true;
    while (rs.next()) {
        std::string uid = rs.stringForColumnIndex(0).value_or("");
        // Depends on the rows of one user being adjacent. From (u1, d1), (u1, d2), (u2, d3) the
        // first and third are taken, so u1 keeps d1; unsorted rows would let a later row overwrite
        // the first.
        if (!first && uid == previous) continue;
        first = false;
        take(rs, links[uid]);
        // The id is moved away last, after it has served as the key for links.
        previous = std::move(uid);
    }
}

}  // namespace

// Fills deptID and leaves the other fields of an entry alone, so this and
// MU_ContactTitle_QueryLinksByUID can fill the same map in either order. Rows are not filtered by
// Status or company, and entries already in the map are kept.
bool CMobileDB::MU_Contact_QueryDeptIDsByUID(ContactLinks& links)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectDeptOfEveryUser);
        firstRowPerUser(rs, links, [](DBResultSet& row, ContactLink& link) {
            link.deptID = row.stringForColumnIndex(1).value_or("");
        });
    });
}

// Both ids come from the same assignment row, so they form a pair that was stored together. A user
// without an assignment gets no entry from this read.
bool CMobileDB::MU_ContactTitle_QueryLinksByUID(ContactLinks& links)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectAssignmentOfEveryUser);
        firstRowPerUser(rs, links, [](DBResultSet& row, ContactLink& link) {
            link.assignmentDeptID = row.stringForColumnIndex(1).value_or("");
            link.titleID = row.stringForColumnIndex(2).value_or("");
        });
    });
}

// Empties the assignments of all companies, partners included; the people's rows and the stored
// department and title counts stay as they are.
bool CMobileDB::MU_ContactTitle_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kClearAssignments); });
}
