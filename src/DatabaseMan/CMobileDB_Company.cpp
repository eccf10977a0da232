// The own company's row, its resource values and the account's configuration rows, and the
// bulk store of the whole downloaded organisation tree.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMCorpAddr.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMTitle.h"

namespace {

// Configuration row of the own company's organisation version.
constexpr std::int32_t kConfigOrgVersion = 2;

constexpr std::string_view kReplaceCompanyHead =
    "replace into MU_Company(CompanyID, Code, FOrder, UserCount, OrgVersion) values(?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteResources = "delete from MU_CompanyResource where CompanyID = ?";
constexpr std::string_view kReplaceResource =
    "replace into MU_CompanyResource(ResourceID, CompanyID, ResourceValue) values(?, ?, ?)";
constexpr std::string_view kCompanyDeleteCompanyAssignments = "delete from MU_ContactTitle where CompanyID = ?";
constexpr std::array<std::string_view, 3> kStopCompanyTree = {
    "update MU_Contact set Status = 2 where CompanyID = ?",
    "update MU_Title set Status = 2 where CompanyID = ?",
    "update MU_Dept set Status = 2 where CompanyID = ?",
};
constexpr std::string_view kDeletePersonInCompany = "delete from MU_Contact where UserID = ? and CompanyID = ?";
constexpr std::string_view kSelectAnyPersonInCompany = "select 1 from MU_Contact where CompanyID = ? limit 1";
// The people of a download are keyed by id and their company's rows and assignments were just
// removed, so plain inserts cannot collide; they cost a quarter of a replace per row.
constexpr std::string_view kInsertPerson =
    "insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, Mobile, FOrder, Status, Keywords) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kCompanyInsertAssignment =
    "insert into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)";
constexpr std::string_view kUpdateCompanyCard =
    "update MU_Company set FullName = ?, ShortName = ?, Addr_Street = ?, Addr_Locality = ?, Addr_Region = ?, "
    "Addr_PCode = ?, Addr_Ctry = ?, TelVoice = ?, TelFax = ?, URL = ?, StorageStatus = ?, StorageRes = ?, "
    "SmsRes = ? where CompanyID = ?";
constexpr std::string_view kUpdateOrgVersion = "update MU_Company set OrgVersion = ? where CompanyID = ?";
constexpr std::string_view kCompanySelectCompany = "select * from MU_Company where CompanyID=?";
constexpr std::string_view kSelectResources =
    "select ResourceID, ResourceValue from MU_CompanyResource where CompanyID=?";
constexpr std::string_view kSelectCompanyExists = "select CompanyID from MU_Company where CompanyID = ?";
constexpr std::string_view kSelectOrgVersion = "select OrgVersion from MU_Company where CompanyID=?";
constexpr std::string_view kCompanyReplaceConfig =
    "replace into MU_Config(ConfigID, ConfigValue, Description) values(?, ?, ?)";
constexpr std::string_view kUpdateConfig = "update MU_Config set configValue = ? where configID = ? ";
constexpr std::string_view kSelectAllConfig = "select * from MU_Config";
constexpr std::string_view kSelectConfig = "select * from MU_Config where ConfigID=?";
constexpr std::string_view kSelectConfigValue = "select ConfigValue from MU_Config where ConfigID=?";

// The company's resource rows: the earlier ones go first, so that a value the company no longer
// holds does not linger.
void storeResources(const CEIMLocCompany& company, DBWork& w)
{
    const auto& resource = company.CorpResource();
    if (!resource) return;
    (void)w.update(kDeleteResources, {company.ObjID()});
    for (const auto& info : resource->ResourceList()) {
        if (!info) continue;
        (void)w.update(kReplaceResource, {info->ResourceID(), company.ObjID(), info->Value()});
    }
}

std::string_view unitID(const std::shared_ptr<CEIMOrg>& unit, std::string_view none)
{
    return unit ? std::string_view(unit->ObjID()) : none;
}

// The ids of the people one store has written, to find a person the download names twice: an
// open-addressed table sized once for the whole company. A node-based set cost an allocation
// and several cache misses per person, a tenth of the store's own work in a company of 100,000
// people. The probe reads only a table of one-byte hash tags, small enough to stay in the
// processor's cache (a table of tags and places missed it once per person); the places are read
// only when a tag matches. The ids are views of the people's own strings, which outlive the store.
class WrittenIDs {
public:
    explicit WrittenIDs(std::size_t expected) { resize(expected); }

    // Adds `id`; false when it was added before.
    bool insert(std::string_view id)
    {
        if ((ids_.size() + 1) * 2 > tags_.size()) resize(ids_.size() + 1);
        const std::uint64_t hash = std::hash<std::string_view>{}(id);
        const std::uint8_t tag = tagOf(hash);
        const std::size_t mask = tags_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        for (; tags_[at] != 0; at = (at + 1) & mask) {
            if (tags_[at] == tag && ids_[places_[at]] == id) return false;
        }
        tags_[at] = tag;
        places_[at] = static_cast<std::uint32_t>(ids_.size());
        ids_.push_back(id);
        return true;
    }

private:
    // 1 to 255 from the hash's top byte: 0 marks a free slot.
    static std::uint8_t tagOf(std::uint64_t hash) { return static_cast<std::uint8_t>((hash >> 56) % 255 + 1); }

    // Room for `count` ids at a load of at most one half; the ids added so far placed anew.
    void resize(std::size_t count)
    {
        std::size_t size = 16;
        while (size < count * 2) size *= 2;
        tags_.assign(size, 0);
        places_.assign(size, 0);
        ids_.reserve(count);
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            const std::uint64_t hash = std::hash<std::string_view>{}(ids_[i]);
            std::size_t at = static_cast<std::size_t>(hash) & (size - 1);
            while (tags_[at] != 0) at = (at + 1) & (size - 1);
            tags_[at] = tagOf(hash);
            places_[at] = static_cast<std::uint32_t>(i);
        }
    }

    std::vector<std::uint8_t> tags_;
    std::vector<std::uint32_t> places_;  // the index in ids_ of the id in each slot with a tag
    std::vector<std::string_view> ids_;
};

// Fills the company from its row and resource rows; false when there is no row or the read
// failed. The resources are read first and the row last, so that the company is changed only
// once everything has been read: a failed read leaves it as it was.
bool readCompany(DBWork& w, CEIMLocCompany& company, const std::string& companyID)
{
    // The resource list is read afresh: reading the same company twice must not double it.
    std::vector<std::shared_ptr<CEIMCorpResourceInfo>> list;
    {
        DBResultSet res = w.query(kSelectResources, {companyID});
        while (res.next()) {
            auto info = std::make_shared<CEIMCorpResourceInfo>();
            info->setResourceID(res.stringForColumn("ResourceID").value_or(""));
            info->setValue(res.stringForColumn("ResourceValue").value_or(""));
            list.push_back(std::move(info));
        }
    }
    if (w.failed()) return false;
    DBResultSet rs = w.query(kCompanySelectCompany, {companyID});
    if (!rs.next()) return false;
    company.setObjID(rs.stringForColumn("CompanyID").value_or(""));
    company.setCode(rs.stringForColumn("Code").value_or(""));
    company.setContactCount(rs.intForColumn("UserCount"));
    company.setFOrder(rs.intForColumn("FOrder"));
    company.setOrgVersion(rs.stringForColumn("OrgVersion").value_or(""));
    company.setName(rs.stringForColumn("FullName").value_or(""));
    company.setShortName(rs.stringForColumn("ShortName").value_or(""));
    if (!company.CorpAddr()) company.setCorpAddr(std::make_shared<CEIMCorpAddr>());
    CEIMCorpAddr& card = *company.CorpAddr();
    card.setAddr_Street(rs.stringForColumn("Addr_Street").value_or(""));
    card.setAddr_Locality(rs.stringForColumn("Addr_Locality").value_or(""));
    card.setAddr_Region(rs.stringForColumn("Addr_Region").value_or(""));
    card.setAddr_PCode(rs.stringForColumn("Addr_PCode").value_or(""));
    card.setAddr_Ctry(rs.stringForColumn("Addr_Ctry").value_or(""));
    card.setTelVoice(rs.stringForColumn("TelVoice").value_or(""));
    card.setTelFax(rs.stringForColumn("TelFax").value_or(""));
    card.setURL(rs.stringForColumn("URL").value_or(""));
    if (!company.CorpResource()) company.setCorpResource(std::make_shared<CEIMCorpResource>());
    CEIMCorpResource& res = *company.CorpResource();
    res.setStorageStatus(static_cast<std::int16_t>(rs.intForColumn("StorageStatus")));
    res.setStorageRes(static_cast<float>(rs.doubleForColumn("StorageRes")));
    res.setSmsRes(rs.intForColumn("SmsRes"));
    res.setResourceList(std::move(list));
    return true;
}

T_MU_Config configRow(const DBResultSet& rs)
{
    T_MU_Config row;
    row.configID = static_cast<std::int32_t>(rs.longForColumn("ConfigID"));
    row.configValue = rs.stringForColumn("ConfigValue");
    row.description = rs.stringForColumn("Description");
    return row;
}

}  // namespace

bool CMobileDB::MU_Company_InitializeData(const std::shared_ptr<CEIMLocCompany>& company)
{
    if (!company) return false;
    const CEIMLocCompany& c = *company;
    const std::string& cid = c.ObjID();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kReplaceCompanyHead, {cid, c.Code(), c.FOrder(), c.ContactCount(), c.OrgVersion()});
        storeResources(c, w);
        (void)w.update(kCompanyDeleteCompanyAssignments, {cid});
        for (std::string_view stop : kStopCompanyTree) (void)w.update(stop, {cid});
        const auto& depts = c.AllDeptList();
        for (std::int32_t i = 0; depts && i < depts->count(); ++i) {
            if (auto d = depts->objectAtIndexAs<CEIMDept>(i)) MU_Dept_ReplacePrivatewith(*d, cid, w);
        }
        const auto& titles = c.TitleList();
        for (std::int32_t i = 0; titles && i < titles->count(); ++i) {
            if (auto t = titles->objectAtIndexAs<CEIMTitle>(i)) MU_Title_ReplacePrivatewith(*t, cid, w);
        }
        const auto& people = c.ContactList();
        // A person's earlier rows in the company go before the new one. A company with no rows
        // stored yet (the first download) has none to remove, unless the download names the
        // same person twice: then only the repeats remove the rows written before them.
        const bool stored = w.query(kSelectAnyPersonInCompany, {cid}).next();
        WrittenIDs written(!stored && people ? static_cast<std::size_t>(people->count()) : 0);
        // The texts are bound as views of the people's own strings (copied once, by SQLite).
        const auto text = [](std::string_view v) { return DBValue::borrowed(v); };
        for (std::int32_t i = 0; people && i < people->count(); ++i) {
            auto p = people->objectAtIndexAs<CEIMContact>(i);
            if (!p) continue;
            const auto dept = p->Dept().lock();
            const auto title = p->Title().lock();
            const std::string& id = p->ObjID();
            if (stored || !written.insert(id))
                (void)w.update(kDeletePersonInCompany, {text(id), text(cid)});
            (void)w.update(kInsertPerson, {text(id), text(unitID(dept, "-1")), text(cid),
                                           text(p->Account()), text(p->Name()),
                                           text(p->Mobile()), p->FOrder(), p->Status(),
                                           text(p->Keywords())});
            (void)w.update(kCompanyInsertAssignment, {text(id), text(unitID(dept, "")),
                                                      text(unitID(title, "")), text(cid), 1});
        }
        (void)w.update(kCompanyReplaceConfig, {kConfigOrgVersion, c.OrgVersion(), ""});
    });
}

bool CMobileDB::MU_Company_InsertData(const std::shared_ptr<CEIMLocCompany>& company)
{
    if (!company) return false;
    const CEIMLocCompany& c = *company;
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kReplaceCompanyHead, {c.ObjID(), c.Code(), c.FOrder(), c.ContactCount(), c.OrgVersion()});
        storeResources(c, w);
    });
}

bool CMobileDB::MU_Company_UpdateData(const std::shared_ptr<CEIMLocCompany>& company)
{
    if (!company) return false;
    const CEIMLocCompany& c = *company;
    const auto card = c.CorpAddr() ? c.CorpAddr() : std::make_shared<CEIMCorpAddr>();
    const auto res = c.CorpResource() ? c.CorpResource() : std::make_shared<CEIMCorpResource>();
    return inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update(kUpdateCompanyCard,
                       {c.Name(), c.ShortName(), card->Addr_Street(), card->Addr_Locality(), card->Addr_Region(),
                        card->Addr_PCode(), card->Addr_Ctry(), card->TelVoice(), card->TelFax(), card->URL(),
                        res->StorageStatus(), static_cast<double>(res->StorageRes()), res->SmsRes(), c.ObjID()});
        storeResources(c, w);
    });
}

bool CMobileDB::MU_Company_UpdateOrgVerOrgVer(const std::optional<std::string>& version,
                                             const std::optional<std::string>& companyID)
{
    if (!version) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(kUpdateOrgVersion, {version, companyID}); });
}

void CMobileDB::MU_Company_StoreOrgVersionPrivatewith(const std::optional<std::string>& version,
                                                      const std::optional<std::string>& companyID, DBWork& work)
{
    (void)work.update(kUpdateOrgVersion, {version, companyID});
}

std::shared_ptr<CEIMLocCompany> CMobileDB::MU_Company_QueryData(const std::optional<std::string>& companyID)
{
    if (!companyID) return nullptr;
    auto company = std::make_shared<CEIMLocCompany>();
    bool found = false;
    const bool ok = inDatabase(DBFile::User, [&](DBWork& w) { found = readCompany(w, *company, *companyID); });
    return ok && found ? company : nullptr;
}

bool CMobileDB::MU_Company_QueryDatawithCID(const std::shared_ptr<CEIMLocCompany>& company,
                                           const std::optional<std::string>& companyID)
{
    if (!company || !companyID) return false;
    bool found = false;
    const bool ok = inTransaction(DBFile::User, [&](DBWork& w) { found = readCompany(w, *company, *companyID); });
    return ok && found;
}

bool CMobileDB::MU_Company_QueryExist(const std::optional<std::string>& companyID)
{
    if (!companyID) return false;
    bool exists = false;
    (void)inDatabase(DBFile::User, [&](DBWork& w) { exists = w.query(kSelectCompanyExists, {companyID}).next(); });
    return exists;
}

std::optional<std::string> CMobileDB::MU_Company_QueryOrgVer(const std::optional<std::string>& companyID)
{
    if (!companyID) return std::nullopt;
    std::optional<std::string> version;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectOrgVersion, {companyID});
        if (rs.next()) version = rs.stringForColumn("OrgVersion");
    });
    return version;
}

bool CMobileDB::MU_Config_InsertData(const std::optional<T_MU_Config>& record)
{
    if (!record) return false;
    return inTransaction(DBFile::User, [&](DBWork& w) { (void)MU_Config_InsertDataPrivatewith(*record, w); });
}

bool CMobileDB::MU_Config_InsertDataPrivatewith(const T_MU_Config& record, DBWork& work)
{
    return work.update(kCompanyReplaceConfig,
                       {static_cast<std::int64_t>(record.configID), record.configValue, record.description});
}

bool CMobileDB::MU_Config_UpdateData(const std::optional<T_MU_Config>& record)
{
    if (!record) return false;
    return inTransaction(DBFile::User,
                         [&](DBWork& w) { (void)w.update(kUpdateConfig, {record->configValue, record->configID}); });
}

bool CMobileDB::MU_Config_QueryDatadataList(std::int32_t configID, std::vector<T_MU_Config>& list)
{
    return inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = configID == -1 ? w.query(kSelectAllConfig) : w.query(kSelectConfig, {configID});
        while (rs.next()) list.push_back(configRow(rs));
    });
}

std::optional<std::string> CMobileDB::MU_Config_QueryDataByID(std::int32_t configID)
{
    std::optional<std::string> value;
    (void)inDatabase(DBFile::User, [&](DBWork& w) {
        DBResultSet rs = w.query(kSelectConfigValue, {configID});
        if (rs.next()) value = rs.stringForColumn("ConfigValue");
    });
    return value;
}

bool CMobileDB::MU_Config_QueryDataByIDvalue(std::int32_t configID, std::string& value)
{
    if (auto v = MU_Config_QueryDataByID(configID)) value += *v;
    return true;
}
