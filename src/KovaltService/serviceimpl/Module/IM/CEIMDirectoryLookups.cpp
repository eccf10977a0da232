/*
 * Resolves directory ids to objects by searching the own company first and the partner companies
 * after it, stopping at the first match. Departments and titles share one search template that
 * takes each company's lock in turn, while companies are compared by ObjID directly. The remaining
 * functions pass load and refresh requests to CoreData, choosing the call by the kind of company,
 * or store a department's expanded state in the database.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"

namespace {

// The first non-null result of `find` over the own company, then the partner companies. Each
// company is searched under its lock, which guards its lists (the account's load and the
// downloads fill them on other threads).
template <class T, class Find>
std::shared_ptr<T> findInCompanies(Find&& find)
{
    const auto inCompany = [&](CEIMCompany& company) -> std::shared_ptr<T> {
        // The lock is held only while `find` runs; the shared_ptr it returns keeps the object
        // alive after release, but not guarded against changes.
        return ns::synchronized(company, [&] { return find(static_cast<const CEIMCompany&>(company)); });
    };
    const auto core = CoreData::sharedCoreData();
    // The own company's lock is released before any partner is searched, so the two are not held
    // together here.
    if (const auto own = core->locCorp())
        if (auto found = inCompany(*own)) return found;
    const auto partners = core->unCorp();
    if (!partners) return nullptr;
    // Each partner's lock is taken inside the list callback, the same nesting the partners'
    // updateOfflineStatus uses; keep that order. The return type is spelled out because the lambda
    // returns both a shared_ptr and nullptr, which deduction would reject.
    return partners->withUnCorpList([&](const KSUnCorp::CompanyList& list) -> std::shared_ptr<T> {
        for (const auto& company : list)
            if (company)
                if (auto found = inCompany(*company)) return found;
        return nullptr;
    });
}

}  // namespace

std::shared_ptr<CEIMCompany> companyWithCorpID(const std::string& corpID)
{
    const auto core = CoreData::sharedCoreData();
    // With no own company loaded, or a different id, the search falls through to the partners.
    if (const auto own = core->locCorp(); own && own->ObjID() == corpID) return own;
    const auto partners = core->unCorp();
    if (!partners) return nullptr;
    return partners->withUnCorpList([&](const KSUnCorp::CompanyList& list) -> std::shared_ptr<CEIMCompany> {
        for (const auto& company : list)
            if (company && company->ObjID() == corpID) return company;
        return nullptr;
    });
}

std::shared_ptr<CEIMDept> deptWithDeptID(const std::string& deptID)
{
    return findInCompanies<CEIMDept>([&](const CEIMCompany& company) {
        // A company without a department list gives null, which counts as not found, so the search
        // moves on to the next company.
        return company.AllDeptList() ? company.AllDeptList()->searchAs<CEIMDept>(deptID) : nullptr;
    });
}

std::shared_ptr<CEIMTitle> titleWithTitleID(const std::string& titleID)
{
    return findInCompanies<CEIMTitle>([&](const CEIMCompany& company) {
        return company.TitleList() ? company.TitleList()->searchAs<CEIMTitle>(titleID) : nullptr;
    });
}

void loadContacts(const std::shared_ptr<CEIMGroup>& group)
{
    CoreData::sharedCoreData()->loadGroupContacts(group);
}

void loadContacts(const std::shared_ptr<CEIMunCompany>& company)
{
    CoreData::sharedCoreData()->loadUnCorpContacts(company);
}

void updateInformation(const CEIMCompany& company)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so an
    // unrelated kind of company passes both tests by. The own company's request needs no id; a
    // partner's is picked by its ObjID.
    if (dynamic_cast<const CEIMLocCompany*>(&company))
        CoreData::sharedCoreData()->updateCorpInfo();
    else if (dynamic_cast<const CEIMunCompany*>(&company))
        CoreData::sharedCoreData()->updateUnCorpInfo(company.ObjID());
}

std::int32_t loadInformation(const CEIMCompany& company)
{
    if (dynamic_cast<const CEIMLocCompany*>(&company)) return CoreData::sharedCoreData()->loadCorpInfo();
    if (dynamic_cast<const CEIMunCompany*>(&company)) return CoreData::sharedCoreData()->loadUnCorpInfo(company.ObjID());
    return -1;
}

void setIsExpendedAndSave(CEIMDept& dept, bool expanded)
{
    dept.setIsExpended(expanded);
    // The department holds its company weakly. If the company is gone, the write still runs, with
    // nullopt in place of the company id.
    const auto company = dept.Company().lock();
    // A failed write is reported by the database; the shown state stays as set.
    (void)Database::sharedDatabase()->database().MU_Dept_UpdateDatawithDeptIDwithCompanyID(
        expanded, dept.ObjID(), company ? std::optional<std::string>(company->ObjID()) : std::nullopt);
}
