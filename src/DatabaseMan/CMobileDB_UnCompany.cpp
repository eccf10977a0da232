// Partner companies (MU_unCompany) and their people (MU_unContact); their departments, titles
// and assignments share MU_Dept, MU_Title and MU_ContactTitle with the own company.

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBRowHelpers.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"

namespace {

// ConfigID of the MU_Config row that keeps the version of the partner list; it is rewritten in the
// same transaction as the list itself.
constexpr std::int32_t kConfigPartnerVersion = 4;

constexpr std::string_view kDeleteCompanies = "delete from MU_unCompany";
constexpr std::string_view kDeletePeople = "delete from MU_unContact";
constexpr std::string_view kUnCompanyReplaceConfig =
    "replace into MU_Config(ConfigID, ConfigValue, Description) values(?, ?, ?)";
// Sixteen placeholders: eight leading values given by the caller, then the eight fields of
// kCardColumns. A column added here needs a value at the same position, or the binding fails on
// the count.
constexpr std::string_view kInsertCompany =
    "insert into MU_unCompany(CompanyID, Code, UserCount, OrgVersion, FOrder, Status, FullName, ShortName, "
    "Addr_Street, Addr_Locality, Addr_Region, Addr_PCode, Addr_Ctry, TelVoice, TelFax, URL) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteCompanyPeople = "delete from MU_unContact where CompanyID = ?";
constexpr std::string_view kUnCompanyDeleteCompanyAssignments = "delete from MU_ContactTitle where CompanyID = ?";
constexpr std::string_view kStopCompanyTitles = "update MU_Title set Status = 2 where CompanyID = ?";
constexpr std::string_view kStopCompanyDepts = "update MU_Dept set Status = 2 where CompanyID = ?";
constexpr std::string_view kUnCompanyReplaceAssignment =
    "replace into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)";
constexpr std::string_view kSetOrgVersion = "update MU_unCompany set OrgVersion = ? where CompanyID = ?";
// Eleven placeholders: two names, the eight card fields in the order of kCardColumns, then the
// CompanyID as withCard's tail.
constexpr std::string_view kUpdateCard =
    "update MU_unCompany set FullName=?, ShortName=?, Addr_Street=?, Addr_Locality=?, Addr_Region=?, Addr_PCode=?, "
    "Addr_Ctry=?, TelVoice=?, TelFax=?, URL=? where CompanyID=?";
constexpr std::string_view kUpdateInfo =
    "update MU_unCompany set Code = ?, ShortName = ?, UserCount = ?, OrgVersion = ? where CompanyID = ?";
constexpr std::string_view kUnCompanySelectCompany = "select * from MU_unCompany where CompanyID=?";
constexpr std::string_view kSelectCompanies = "select * from MU_unCompany";
constexpr std::string_view kCountCompany = "select count(*) as count from MU_unCompany where CompanyID=?";
constexpr std::string_view kUnCompanySelectVersion = "select OrgVersion from MU_unCompany where CompanyID=?";
// SQLite ignores case in table names, so this empties the same table as kDeleteCompanies.
constexpr std::string_view kClearCompanies = "delete from mu_unCompany";
// The photo comes from the card cache, whose JID is built as UserID@CompanyID: user "7" of company
// "3" matches the card "7@3". The left join keeps people who have no cached card, with a NULL
// photo path.
constexpr std::string_view kSelectPeople =
    "select a.*, b.PhotoFilePath from MU_unContact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID";
constexpr std::string_view kSelectPeopleOfCompany =
    "select a.*, b.PhotoFilePath from MU_unContact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID "
    "where CompanyID = ?";
constexpr std::string_view kSelectPerson =
    "select a.*, b.PhotoFilePath from MU_unContact a left join MU_vCard b on a.UserID||'@'||a.CompanyID = b.JID "
    "where a.UserID=?";
constexpr std::string_view kCountPeopleOfCompany = "select count(*) as count from MU_unContact where CompanyID=?";
constexpr std::string_view kCountPerson = "select count(*) as count from MU_unContact where UserID=?";

// The address card's columns with their fields, in statement order.
struct CardColumn {
    std::string_view column;
    // Returns a reference into the card, so it is valid only as long as the card is.
    const std::string& (*get)(const CEIMCorpAddr&);
    void (*set)(CEIMCorpAddr&, std::string);
};
// One name yields the column text, the getter and the setter: URL gives "URL", URL() and setURL().
// A field therefore fits this table only when its accessors are spelled exactly like its column.
#define KV_CARD_COLUMN(N)                                                                              \
    CardColumn{#N, [](const CEIMCorpAddr& a) -> const std::string& { return a.N(); },                  \
               [](CEIMCorpAddr& a, std::string v) { a.set##N(std::move(v)); }}
// Writing goes by position and reading by column name. Reordering these entries without both card
// statements would put values in the wrong columns with no error, since all of them are text.
const CardColumn kCardColumns[] = {
    KV_CARD_COLUMN(Addr_Street), KV_CARD_COLUMN(Addr_Locality), KV_CARD_COLUMN(Addr_Region),
    KV_CARD_COLUMN(Addr_PCode),  KV_CARD_COLUMN(Addr_Ctry),     KV_CARD_COLUMN(TelVoice),
    KV_CARD_COLUMN(TelFax),      KV_CARD_COLUMN(URL),
};
#undef KV_CARD_COLUMN

// Binds the statement's leading values, the eight card fields, then the trailing values.
std::vector<DBValue> withCard(std::vector<DBValue> head, const CEIMCorpAddr& card, std::vector<DBValue> tail)
{
    for (const auto& col : kCardColumns) head.emplace_back(col.get(card));
    for (auto& v : tail) head.push_back(std::move(v));
    return head;
}

// Takes a vector because withCard builds the argument list at run time. The result of
// executeUpdate is dropped and w.check() gives the outcome, so nothing may run on the connection
// between the two.
bool runUpdate(DBWork& w, std::string_view sql, const std::vector<DBValue>& args)
{
    (void)w.db().executeUpdate(sql, std::span<const DBValue>(args));
    return w.check();
}

// Appends one contact per row and leaves what the list already holds.
void readPeople(DBResultSet rs, std::vector<std::shared_ptr<CEIMunContact>>& list)
{
    while (rs.next()) {
        auto c = std::make_shared<CEIMunContact>();
        dbrow::readPersonColumns(rs, *c);
        if (auto name = dbrow::photoFileName(rs)) c->setPhotoName(std::move(name));
        list.push_back(std::move(c));
    }
}

// Gives -1 when the argument is missing or no row could be read, so 0 means that the count ran and
// found nothing.
std::int32_t unCompanyCountOf(CMobileDB& db, std::string_view sql, const std::optional<std::string>& arg)
{
    if (!arg) return -1;
    std::int32_t count = -1;
    (void)db.inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(sql, {arg});
        // Read by position, so the statement's column alias does not matter here.
        if (rs.next()) count = rs.intForColumnIndex(0);
    });
    return count;
}

}  // namespace

// Replaces the whole partner list and its version in one transaction. The people of all partners
// go too, so MU_unContact_InsertData has to run afterwards for each company whose people are
// wanted. Departments, titles and assignments are left alone. An empty vector leaves both tables
// empty, and a missing version is stored as "".
bool CMobileDB::MU_unCompany_InitializeDatacompanyVer(const std::vector<std::shared_ptr<CEIMunCompany>>& companies,
                                                     const std::optional<std::string>& companyVersion)
{
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeleteCompanies);
        (void)w.update(kDeletePeople);
        (void)w.update(kUnCompanyReplaceConfig, {kConfigPartnerVersion, companyVersion.value_or(""), ""});
        for (const auto& c : companies) {
            if (!c) continue;
            // A company without an address gets a default card, since withCard dereferences it and
            // the statement needs all eight values.
            const auto card = c->CorpAddr() ? c->CorpAddr() : std::make_shared<CEIMCorpAddr>();
            (void)runUpdate(w, kInsertCompany,
                            withCard({c->ObjID(), c->Code(), c->ContactCount(), c->OrgVersion(), c->FOrder(), 0,
                                      c->Name(), c->ShortName()},
                                     *card, {}));
        }
    });
}

// Replaces one partner's people, assignments, titles and departments in a single transaction, then
// notes the OrgVersion they belong to. That last step is a plain update: the company's row must
// already exist, as MU_unCompany_InitializeDatacompanyVer creates it, or the version is stored
// nowhere.
bool CMobileDB::MU_unContact_InsertData(const std::shared_ptr<CEIMunCompany>& company)
{
    if (!company) return false;
    const CEIMunCompany& c = *company;
    const std::string& cid = c.ObjID();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kDeleteCompanyPeople, {cid});
        // The partner's earlier assignments and units give way to this download: units it no
        // longer holds are kept stopped, as the own company's are.
        (void)w.update(kUnCompanyDeleteCompanyAssignments, {cid});
        (void)w.update(kStopCompanyTitles, {cid});
        (void)w.update(kStopCompanyDepts, {cid});
        const auto& people = c.ContactList();
        // A company without a contact list skips the loop, but the deletes above have already run,
        // so it ends up with no people and no assignments.
        for (std::int32_t i = 0; people && i < people->count(); ++i) {
            auto p = people->objectAtIndexAs<CEIMContact>(i);
            if (!p) continue;
            MU_unContact_ReplacePrivatewith(*p, "-1", w);
            // The person holds department, title and company as weak links. Locking them into
            // locals keeps the objects alive until the assignment is written, and gives null when
            // one is unset or already gone.
            const auto dept = p->Dept().lock();
            const auto title = p->Title().lock();
            // The assignment carries the person's own company where that link still resolves, and
            // the ID of the downloaded company otherwise.
            const auto pc = p->Company().lock();
            // A person without a department or title has no assignment (its columns take no NULL).
            if (dept && title)
                (void)w.update(kUnCompanyReplaceAssignment, {p->ObjID(), dept->ObjID(), title->ObjID(), pc ? pc->ObjID() : cid, 1});
        }
        // Titles and departments must be written after the two stop updates, which would otherwise
        // set Status 2 on the rows just delivered. With departments 1, 2 and 3 stored and 1 and 3
        // delivered, 2 is touched by the stop alone and stays at Status 2.
        const auto& titles = c.TitleList();
        for (std::int32_t i = 0; titles && i < titles->count(); ++i) {
            if (auto t = titles->objectAtIndexAs<CEIMTitle>(i)) MU_Title_ReplacePrivatewith(*t, cid, w);
        }
        const auto& depts = c.AllDeptList();
        for (std::int32_t i = 0; depts && i < depts->count(); ++i) {
            if (auto d = depts->objectAtIndexAs<CEIMDept>(i)) MU_Dept_ReplacePrivatewith(*d, cid, w);
        }
        (void)w.update(kSetOrgVersion, {c.OrgVersion(), cid});
    });
}

// Changes the two names and the address of a stored company; code, user count, version and order
// keep their values. A company not in the table is not added.
bool CMobileDB::MU_unCompany_UpdateCorpExInfo(const std::shared_ptr<CEIMunCompany>& company)
{
    if (!company) return false;
    // With no address given, the stored one is overwritten by the values of a default card.
    const auto card = company->CorpAddr() ? company->CorpAddr() : std::make_shared<CEIMCorpAddr>();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)runUpdate(w, kUpdateCard, withCard({company->Name(), company->ShortName()}, *card, {company->ObjID()}));
    });
}

// The name goes to ShortName; FullName and the address are changed by
// MU_unCompany_UpdateCorpExInfo instead. Only the company ID is required.
bool CMobileDB::MU_unCompany_UpdateCorpInfocodenameuserCountversionforder(
    const std::optional<std::string>& companyID, const std::optional<std::string>& code,
    const std::optional<std::string>& name, std::int32_t userCount, const std::optional<std::string>& version,
    std::int32_t /*forder: the list order is the list store's*/)
{
    if (!companyID) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kUpdateInfo, {code, name, userCount, version, companyID}); });
}

// Without a company ID this reads every partner. Results are appended, so a caller that reuses a
// list has to clear it first.
bool CMobileDB::MU_unCompany_QueryDatadataList(const std::optional<std::string>& companyID,
                                              std::vector<std::shared_ptr<CEIMunCompany>>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = companyID ? w.query(kUnCompanySelectCompany, {companyID}) : w.query(kSelectCompanies);
        while (rs.next()) {
            auto c = std::make_shared<CEIMunCompany>();
            // Missing text becomes "" here and in the other text fields, so a reader cannot tell
            // NULL from empty.
            c->setObjID(rs.stringForColumn("CompanyID").value_or(""));
            c->setCode(rs.stringForColumn("Code").value_or(""));
            c->setContactCount(rs.intForColumn("UserCount"));
            c->setOrgVersion(rs.stringForColumn("OrgVersion").value_or(""));
            c->setFOrder(rs.intForColumn("FOrder"));
            c->setName(rs.stringForColumn("FullName").value_or(""));
            c->setShortName(rs.stringForColumn("ShortName").value_or(""));
            auto card = std::make_shared<CEIMCorpAddr>();
            for (const auto& col : kCardColumns) col.set(*card, rs.stringForColumn(col.column).value_or(""));
            // Set even when all eight fields are empty, so companies read here have a non-null
            // CorpAddr.
            c->setCorpAddr(std::move(card));
            list.push_back(std::move(c));
        }
    });
}

std::int32_t CMobileDB::MU_unCompany_QueryCorpCount(const std::optional<std::string>& companyID)
{
    return unCompanyCountOf(*this, kCountCompany, companyID);
}

// The result is nullopt when the ID is missing or no such company is stored. It is not turned into
// "", as MU_unCompany_QueryDatadataList does, so callers can tell an unknown company from an empty
// version.
std::optional<std::string> CMobileDB::MU_unCompany_QueryVersion(const std::optional<std::string>& companyID)
{
    if (!companyID) return std::nullopt;
    std::optional<std::string> version;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kUnCompanySelectVersion, {companyID});
        if (rs.next()) version = rs.stringForColumn("OrgVersion");
    });
    return version;
}

// Empties the company table alone: people, units, assignments and the list version in MU_Config
// stay.
bool CMobileDB::MU_unCompany_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kClearCompanies); });
}

// Without a company ID the people of all partners are returned, in the same appended form.
bool CMobileDB::MU_unContact_QueryDataByUnCorpIDdataList(const std::optional<std::string>& companyID,
                                                        std::vector<std::shared_ptr<CEIMunContact>>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        readPeople(companyID ? w.query(kSelectPeopleOfCompany, {companyID}) : w.query(kSelectPeople), list);
    });
}

// The user ID is matched without its company, so the same ID stored under two partners gives two
// contacts. Without an ID everyone is returned.
bool CMobileDB::MU_unContact_QueryDatadataList(const std::optional<std::string>& userID,
                                              std::vector<std::shared_ptr<CEIMunContact>>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        readPeople(userID ? w.query(kSelectPerson, {userID}) : w.query(kSelectPeople), list);
    });
}

std::int32_t CMobileDB::MU_unContact_QueryCountByUnCorpID(const std::optional<std::string>& companyID)
{
    return unCompanyCountOf(*this, kCountPeopleOfCompany, companyID);
}

// Counts across all partners, just as MU_unContact_QueryDatadataList matches them.
std::int32_t CMobileDB::MU_unContact_QueryCountByUserID(const std::optional<std::string>& userID)
{
    return unCompanyCountOf(*this, kCountPerson, userID);
}

// Removes the people only; their rows in MU_ContactTitle stay, whereas MU_unContact_InsertData
// deletes those of its company too.
bool CMobileDB::MU_unContact_ClearTable()
{
    return inTransaction(DBFile::User, [](DBWork& w) { (void)w.update(kDeletePeople); });
}
