// The account data store: the partner companies of the union.
//
// The server keeps a version of the partner list; the store keeps the version it last stored
// (userConfig's unCorpVersion, user configuration row 4). An unchanged version only fetches the
// contacts still missing; a new one fetches the list. A new list keeps the company objects of
// the companies that come back (with the contacts hanging on them), each ready to fetch its
// contacts again. Every change of the list and of a company's contacts runs under the partner
// store's lock; a company's contacts are rebuilt under that company's object lock as well, the
// lock under which presence changes re-sort its lists.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CompanyRows.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The department that holds the contacts of no department, and the title of no title.
constexpr const char* kUndefinedId = "0";
// Also stands in for an empty department or title name in an answer, through orUndefined.
constexpr const char* kUndefinedName = "undefined";

// Null when the notification carries no object or one of another type; the three handlers below
// then return without changing anything.
std::shared_ptr<NetCenterData> partnersDataOf(const ns::Notification& n) { return std::dynamic_pointer_cast<NetCenterData>(n.object); }

// Reads the id a request was sent with, so that a failed answer, which has no list to name its
// company, can still be matched to one. A record of another type gives an empty string.
std::string partnersTextOf(const std::shared_ptr<ns::Object>& record)
{
    const auto text = std::dynamic_pointer_cast<EIM_StringRecord>(record);
    return text ? text->Text() : std::string();
}

// Returns a reference, so the replacement is a static that outlives the call. For a non-empty name
// the result refers to the argument itself and is valid only as long as that argument; the callers
// pass it straight to setName.
const std::string& orUndefined(const std::string& name)
{
    static const std::string undefined = kUndefinedName;
    return name.empty() ? undefined : name;
}

// The members of a list by key, for reuse while the list is rebuilt.
template <class T>
std::map<std::string, std::shared_ptr<T>> remembered(const CEIMList& list)
{
    std::map<std::string, std::shared_ptr<T>> out;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        // emplace keeps the first of two members with the same id. The std::move is only a cast
        // here: the id is read before emplace runs, so the order of the two arguments does not
        // matter.
        if (auto item = list.objectAtIndexAs<T>(i)) out.emplace(item->ObjID(), std::move(item));
    }
    return out;
}

// The remembered member with that id, taken out of the set, or a new one.
template <class T>
std::shared_ptr<T> reuse(std::map<std::string, std::shared_ptr<T>>& kept, const std::string& id)
{
    const auto found = kept.find(id);
    if (found == kept.end()) return std::make_shared<T>();
    // The entry leaves the map, so after a rebuild the map holds exactly the members the new list
    // did not name. It also means that a second request for the same id gets a fresh object
    // instead of sharing the first one.
    auto item = std::move(found->second);
    kept.erase(found);
    return item;
}

}  // namespace

// ---- requests ----

void CoreData::reloadUnCorp() { (void)netCenter_->excuteCmd(std::make_shared<NetCmd_GetUnCorpVersion>()); }

// Asks for the contacts of each listed company that still lacks them. It is safe to repeat:
// companies that are loading or loaded fail the status test, so only new and earlier failed ones
// lead to a request.
void CoreData::downloadUnCorpUsers()
{
    fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& company : partners.unCorpList()) {
            const auto state = company->LoadStatus();
            if ((state != kOrgLoadNotLoaded && state != kOrgLoadFailed) || company->LoadUser() ||
                company->LoadType() != kOrgLoadByOwnRequest)
                continue;
            loadUnCorpContacts(company);
            if (CoreDataDelegate* target = delegate()) target->coreDatabeginLoadUnCorpData(*this, company);
        }
    });
}

void CoreData::loadUnCorpContacts(const std::shared_ptr<CEIMunCompany>& company)
{
    if (!company) return;
    // Keeps a second caller from sending the same request while one is under way. A company goes
    // on from here only as not loaded or failed.
    if (company->LoadStatus() == kOrgLoadLoading || company->LoadStatus() == kOrgLoadLoaded) return;
    auto request = std::make_shared<NetCmd_GetUnCorpUsers>();
    request->setunCorpID(company->ObjID());
    // A negative result means the command was not taken. The company is then marked failed at
    // once, which lets the next downloadUnCorpUsers try it again; otherwise it stays loading until
    // processUnCorpContacts settles it.
    const bool accepted = netCenter_->excuteCmd(request) >= 0;
    company->setLoadStatus(accepted ? kOrgLoadLoading : kOrgLoadFailed);
    KSLogService(fmt::format("__下载友好企业人员=({}), 友好企业id={}", company->Name(), company->ObjID()));
}

// Shared by the version and the list answers. It only reports: the load status of the partner
// store is left to the callers, because a failed version check does not always change it.
void CoreData::failureDownloadUnCorp(int code)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUnCorpDataunCorp(*this, code, unCorp_);
    KSLogService(fmt::format("获取友好企业版本失败.{}", code));
}

// ---- lookups ----

std::shared_ptr<CEIMunCompany> CoreData::unCompany(const std::string& cid)
{
    // Partners are searched first, then the companies in unknowCorpList_, each under its own lock;
    // null means the id is in neither. processUnCorpContacts calls this from inside fetchUnCorp,
    // so fetchUnCorp has to allow nesting on one thread.
    std::shared_ptr<CEIMunCompany> found;
    fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& company : partners.unCorpList()) {
            if (company->ObjID() != cid) continue;
            found = company;
            break;
        }
    });
    if (found) return found;
    return ns::synchronized(*unknowCorpList_, [&] { return unknowCorpList_->searchAs<CEIMunCompany>(cid); });
}

// Appends one comma-joined text per company, so the requests can be made company by company.
// Contacts 15 and 16 of company 7 give "15@7,16@7"; a company without contacts adds nothing. What
// ids already holds is kept.
void CoreData::unCorpContactIDs(std::vector<std::string>& ids)
{
    fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& company : partners.unCorpList()) {
            // Under the partner's own lock: its contacts' presence moves them in this list.
            std::string joined = ns::synchronized(*company, [&] {
                std::string jids;
                const CEIMList& contacts = *company->ContactList();
                for (std::int32_t i = 0; i < contacts.count(); ++i) {
                    const auto contact = contacts.objectAtIndexAs<CEIMContact>(i);
                    if (!contact) continue;
                    if (!jids.empty()) jids += ',';
                    jids += contact->JID();
                }
                return jids;
            });
            if (!joined.empty()) ids.push_back(std::move(joined));
        }
    });
}

// ---- answers ----

void CoreData::processUnCorpVersion(const ns::Notification& notification)
{
    const auto data = partnersDataOf(notification);
    if (!data) return;
    const auto stored = userConfig()->unCorpVersion();
    // An empty stored version counts as none, which leads to a full fetch of the list.
    const bool known = stored && !stored->empty();
    if (data->out_status() != 0) {
        // With a version stored there is an earlier list to go on with, so its load status is left
        // alone; only a store that never had a list becomes failed.
        if (!known) fetchUnCorp([](KSUnCorp& partners) { partners.setloadStatus(kOrgLoadFailed); });
        failureDownloadUnCorp(data->out_status());
        return;
    }
    const auto answer = std::dynamic_pointer_cast<EIM_un_Version>(data->out_pParam());
    // An answer of the wrong type gives an empty version. It can never equal a known one, since
    // known requires a non-empty text, so this case also fetches the list.
    const std::string version = answer ? answer->Version() : std::string();
    if (known && *stored == version) {
        downloadUnCorpUsers();
        fetchUnCorp([](KSUnCorp& partners) { partners.setloadStatus(kOrgLoadLoaded); });
    } else {
        KSLogService(fmt::format("____(友好企业版本)__版本信息:{}", version));
        (void)netCenter_->excuteCmd(std::make_shared<NetCmd_GetUnCorpList>());
        fetchUnCorp([](KSUnCorp& partners) { partners.setloadStatus(kOrgLoadLoading); });
        KSLogService("__下载友好企业列表");
    }
    // The list in memory is reported at once; a new list is reported again once stored.
    fetchUnCorp([&](KSUnCorp&) {
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUnCorpDataunCorp(*this, 0, unCorp_);
    });
}

void CoreData::processUnCorpList(const ns::Notification& notification)
{
    const auto data = partnersDataOf(notification);
    if (!data) return;
    const auto list = std::dynamic_pointer_cast<EIM_un_CompanyList>(data->out_pParam());
    if (data->out_status() != 0 || !list) {
        fetchUnCorp([](KSUnCorp& partners) { partners.setloadStatus(kOrgLoadFailed); });
        // A status of 0 with an unusable record is still a failure and is reported as 1, because
        // the delegate reads 0 as success.
        failureDownloadUnCorp(data->out_status() != 0 ? data->out_status() : 1);
        return;
    }
    saveUnCorpListdownloadUnCorpUsers(list, true);
    KSLogService(fmt::format("____(友好企业列表)__友好企业:{}", list->List().size()));
}

void CoreData::saveUnCorpListdownloadUnCorpUsers(const std::shared_ptr<EIM_un_CompanyList>& list, bool download)
{
    if (!list) return;
    fetchUnCorp([&](KSUnCorp& partners) {
        auto& companies = partners.unCorpList();
        // Companies of the earlier list wait in the buffer, so that one that comes back keeps
        // its object and the contacts on it.
        for (const auto& company : companies) partners.bufDict().set(company->ObjID(), ns::Value(company));
        // The objects survive this because the buffer now holds them too.
        companies.clear();
        for (const auto& entry : list->List()) {
            if (!entry) continue;
            std::shared_ptr<CEIMunCompany> company;
            if (const ns::Value* kept = partners.bufDict().find(entry->ID())) {
                // The pointer is copied out before the erase, as kept points into the dictionary
                // and is dead afterwards. Companies that do not come back stay in the buffer, so a
                // later list can still revive them with their contacts.
                company = kept->objectAs<CEIMunCompany>();
                partners.bufDict().erase(entry->ID());
            }
            if (!company) company = std::make_shared<CEIMunCompany>();
            company->setObjID(entry->ID());
            company->setCode(entry->Code());
            company->setShortName(entry->Name());
            company->setLoadType(kOrgLoadByOwnRequest);
            // Not loaded, LoadUser false and loading by own request are together the condition
            // downloadUnCorpUsers tests. Leaving out one of them would keep a returning company
            // from having its contacts fetched again.
            company->setLoadStatus(kOrgLoadNotLoaded);
            company->setLoadUser(false);
            company->setContactCount(entry->UserCount());
            company->setOrgVersion({});
            companies.push_back(std::move(company));
        }
        KSLogService(fmt::format("____(友好企业版本 fromList)__{}", list->ListVersion()));
        (void)db().MU_unCompany_InitializeDatacompanyVer(companies, list->ListVersion());
        // Recorded after the rows. In the other order, a stop between the two steps would leave a
        // new version beside the old list, and the next equal version answer would not fetch the
        // list again.
        userConfig()->setunCorpVersion(list->ListVersion());
        partners.setloadStatus(kOrgLoadLoaded);
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUnCorpDataunCorp(*this, 0, unCorp_);
    });
    // Runs once fetchUnCorp has returned, so the requests see the complete new list;
    // downloadUnCorpUsers takes the lock again for its own walk.
    if (download) downloadUnCorpUsers();
    if (CoreDataDelegate* target = delegate()) target->didReceiveUnCorpVersionChangeMessage();
}

void CoreData::processUnCorpContacts(const ns::Notification& notification)
{
    const auto data = partnersDataOf(notification);
    if (!data) return;
    const auto answer = std::dynamic_pointer_cast<EIM_un_UserList>(data->out_pParam());
    if (data->out_status() != 0 || !answer) {
        const int code = data->out_status() != 0 ? data->out_status() : 1;
        // The company comes from the request's text and may be null, for instance when the id is
        // no longer known; the delegate is then told of the failure with a null company.
        const auto company = unCompany(partnersTextOf(data->in_pParam()));
        if (company) company->setLoadStatus(kOrgLoadFailed);
        KSLogService(fmt::format("下载友好企业人员失败. {}", code));
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUnCorpContactunCompany(*this, code, company);
        return;
    }

    std::shared_ptr<CEIMunCompany> company;
    std::vector<std::string> jids;
    // Locks are taken in the order partner store, then company, as in unCorpContactIDs. Code that
    // took them the other way round could deadlock with this rebuild.
    fetchUnCorp([&](KSUnCorp&) {
        company = unCompany(answer->unCompanyID());
        if (!company) return;  // neither listed nor met: nothing to fill
        CMobileDB& database = db();
        // The contacts' photo names are read first: the company's lock is not held while the
        // database answers.
        std::unordered_map<std::string, std::string> photos;
        for (std::int32_t i = 0; i < answer->UserList()->count(); ++i) {
            const auto user = answer->UserList()->objectAtIndexAs<EIM_un_User>(i);
            if (!user) continue;
            std::vector<std::shared_ptr<CEIMvCard>> cards;
            // Cards are looked up by JID, built as for the contacts below. Only the last part of
            // the path is kept, so "/a/b/p.png" becomes "p.png". A user without a card gets no
            // entry, and the contact's photo name is then not touched.
            if (database.MU_vCard_QueryDatadataList(user->UID() + "@" + company->ObjID(), cards) && !cards.empty() &&
                cards.front())
                photos[user->UID()] = std::filesystem::path(cards.front()->PhotoFilePath()).filename().string();
        }
        // Filled under the company's lock and written to the database after it is released.
        std::shared_ptr<CEIMunCompany> rows;
        ns::synchronized(*company, [&] {
            CEIMunCompany& c = *company;
            c.setOrgVersion(answer->Version());
            // Matches the contacts, which are all set to offline below. The presence request at
            // the end brings both back up.
            c.setOnlineContactCount(0);

            auto titles = remembered<CEIMTitle>(*c.TitleList());
            c.TitleList()->removeAllObjects();
            for (std::int32_t i = 0; i < answer->titleList()->count(); ++i) {
                const auto entry = answer->titleList()->objectAtIndexAs<EIM_un_Title>(i);
                if (!entry) continue;
                // Known titles keep their object, so whoever holds one sees the new name. The
                // lookup leaves the map entry in place, unlike reuse, so a repeated id gets the
                // same remembered object.
                auto title = titles.count(entry->titleID()) != 0 ? titles[entry->titleID()] : std::make_shared<CEIMunTitle>();
                title->setObjID(entry->titleID());
                title->setName(orUndefined(entry->titleName()));
                title->setCompany(company);
                (void)c.TitleList()->appendaKey(title, title->ObjID());
            }
            c.setTitleCount(c.TitleList()->count());

            auto depts = remembered<CEIMDept>(*c.AllDeptList());
            c.HeadDeptList()->removeAllObjects();
            c.AllDeptList()->removeAllObjects();
            // This department is put in first, whether or not the answer lists it, so that users
            // without a department have a place to go.
            auto undefined = depts.count(kUndefinedId) != 0 ? depts[kUndefinedId] : nullptr;
            if (!undefined) {
                undefined = std::make_shared<CEIMunDept>();
                undefined->setObjID(kUndefinedId);
                undefined->setName(kUndefinedName);
            }
            undefined->setCompany(company);
            (void)c.HeadDeptList()->appendaKey(undefined, kUndefinedId);
            (void)c.AllDeptList()->appendaKey(undefined, kUndefinedId);
            for (std::int32_t i = 0; i < answer->deptList()->count(); ++i) {
                const auto entry = answer->deptList()->objectAtIndexAs<EIM_un_Dept>(i);
                if (!entry) continue;
                auto dept = depts.count(entry->deptID()) != 0 ? depts[entry->deptID()] : std::make_shared<CEIMunDept>();
                dept->setObjID(entry->deptID());
                dept->setName(orUndefined(entry->deptName()));
                dept->setParentDeptID(entry->parentDeptID());
                dept->setCompany(company);
                if (entry->deptID() == kUndefinedId) (void)c.HeadDeptList()->appendaKey(dept, kUndefinedId);
                (void)c.AllDeptList()->appendaKey(dept, dept->ObjID());
            }
            // Parents are linked in a second pass because a department may come before its parent:
            // if 12 with parent 5 precedes 5, a search during the first pass would miss it. A
            // parent id that is not in the list gives a null parent.
            for (std::int32_t i = 0; i < c.AllDeptList()->count(); ++i) {
                const auto dept = c.AllDeptList()->objectAtIndexAs<CEIMDept>(i);
                if (!dept || dept->ParentDeptID().empty()) continue;
                dept->setParentDept(c.AllDeptList()->searchAs<CEIMDept>(dept->ParentDeptID()));
            }
            c.setTotalDeptCount(c.AllDeptList()->count());

            auto contacts = remembered<CEIMunContact>(*c.ContactList());
            c.ContactList()->removeAllObjects();
            for (std::int32_t i = 0; i < answer->UserList()->count(); ++i) {
                const auto user = answer->UserList()->objectAtIndexAs<EIM_un_User>(i);
                if (!user) continue;
                // Taking the contact out of the map matters here: what is left after the loop are
                // the people no longer listed, and those lose their department and title below.
                auto contact = reuse(contacts, user->UID());
                contact->setObjID(user->UID());
                // The JID uses the company's id while the account uses its code: user 15 with
                // account "li" in company 7 with code "k1" becomes "15@7" and "li@k1".
                contact->setJID(user->UID() + "@" + c.ObjID());
                contact->setOnlineStatus(0);
                contact->setAccount(user->Account() + "@" + c.Code());
                contact->setName(user->Name());
                contact->setMobile(user->Mobile());
                contact->setCompany(company);
                // The position in the answer, counted from 1. A skipped null entry leaves a gap,
                // so the order stays that of the server but need not be continuous.
                contact->setFOrder(i + 1);
                // A user with no department id goes to "0". An id the answer does not list gives a
                // null department: the contact is then found through the company's list only.
                const auto dept = c.AllDeptList()->searchAs<CEIMDept>(user->deptID().empty() ? kUndefinedId : user->deptID());
                contact->setDept(dept);
                // A remembered department may still list this contact from the previous load, so
                // it is added only when missing. The same holds for titles.
                if (dept && !dept->ContactList()->search(contact->ObjID()))
                    (void)dept->ContactList()->appendaKey(contact, contact->ObjID());
                const auto title = c.TitleList()->searchAs<CEIMTitle>(user->titleID().empty() ? kUndefinedId : user->titleID());
                contact->setTitle(title);
                if (title && !title->ContactList()->search(contact->ObjID()))
                    (void)title->ContactList()->appendaKey(contact, contact->ObjID());
                if (const auto photo = photos.find(user->UID()); photo != photos.end()) contact->setPhotoName(photo->second);
                (void)c.ContactList()->appendaKey(contact, contact->ObjID());
                // Collected here so that the presence request can be built after the locks are
                // released.
                jids.push_back(contact->JID());
            }
            // No longer listed: the contact stays (others may hold it) without a place.
            for (auto& [uid, gone] : contacts) {
                gone->setDept({});
                gone->setTitle({});
            }
            c.setContactCount(c.ContactList()->count());
            // Loaded status and LoadUser both make downloadUnCorpUsers pass this company over
            // until a new partner list resets them.
            c.setLoadStatus(kOrgLoadLoaded);
            c.setLoadUser(true);
            KSLogService(fmt::format("____(友好企业人员)__友好企业:{},人员总数:{}", c.ShortName(), c.ContactCount()));
            rows = companyRowsOf(c);
        });
        (void)database.MU_unContact_InsertData(rows);
    });
    if (!company) return;
    // Called with neither the partner lock nor the company's lock held by this method.
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUnCorpContactunCompany(*this, 0, company);

    // Presence, push status and signatures of the new contacts; the groups take them up.
    auto presence = std::make_shared<NetCmd_GetUsersPresence>();
    // One text for the whole company, such as "15@7,16@7". The presence handler cuts the request's
    // text at the commas again and takes those the answer does not name as offline.
    std::string uids;
    for (const std::string& jid : jids) {
        if (!uids.empty()) uids += ',';
        uids += jid;
    }
    presence->setuidString(uids);
    (void)netCenter_->excuteCmd(presence);
    (void)netCenter_->getContactsPushStatus({company->ObjID()});
    (void)netCenter_->getContactsSignature({company->ObjID()});
    reloadUdefGroupContactFromDatabase(company->ObjID());
}
