// The account's user-defined contact groups: the download of the group list and of each
// group's members, the re-reading of the members from the user database as the directory
// changes, and the editor that sends the user's changes to the server.
//
// How a failure is contained: a failed or refused download is reported through the delegate
// and leaves the groups in memory as they were; a member row naming a contact that cannot be
// found is skipped. Locks: the group store's list lock (recursive) guards the group list and
// every group's member list; the contact lookups and the company's lists changed under it take
// the directory's own locks after it (the order CoreData states), never the other way round.
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <algorithm>

#include <fmt/format.h>

#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMOperat/EIMStruct/UdefRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataAnswers.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/foundation/SystemLog.h"

namespace {

// Every presence other than kPresenceOffline counts as online, so a newly added presence value
// raises the groups' online totals without a change here.
bool isOnline(const CEIMContact& contact) { return contact.OnlineStatus() != kPresenceOffline; }

// Walks the list by index and passes over entries that give no contact, so the result can be lower
// than the list's count. The callers hold the group list lock, which keeps the indexes valid
// during the walk.
std::int32_t onlineMembers(const CEIMGroup& group)
{
    std::int32_t online = 0;
    for (std::int32_t i = 0; i < group.ContactList()->count(); ++i) {
        if (auto member = group.getContactByIndex(i); member && isOnline(*member)) ++online;
    }
    return online;
}

// Lists the group among the contact's groups once.
void addGroupToContact(CEIMContact& contact, const std::shared_ptr<CEIMGroup>& group)
{
    // This is a copy of the contact's list, so a change reaches the contact only through
    // setGroupList below. The entries are weak: a group holds its contacts, and a strong pointer
    // back would keep both alive for good.
    auto groups = contact.GroupList();
    // Groups are compared by object, not by id. A group rebuilt by a new list download is
    // therefore a new entry even when its id is unchanged, and an expired entry locks to null and
    // matches nothing.
    const bool listed = std::any_of(groups.begin(), groups.end(), [&](const std::weak_ptr<CEIMGroup>& g) {
        return g.lock() == group;
    });
    if (listed) return;
    groups.push_back(group);
    contact.setGroupList(std::move(groups));
}

// Lists a colleague that has no department or title yet in those the ids name (when known).
// Under the company's lock.
void placeInOwnCompany(CEIMCompany& company, const std::shared_ptr<CEIMContact>& contact, const std::string& deptId,
                       const std::string& titleId)
{
    // A place the contact already has is kept, even if the ids name another one. Department and
    // title are tried separately, so an unknown department id does not stop the title from being
    // set.
    if (!contact->Dept().lock()) {
        if (auto dept = company.searchDept(deptId)) {
            contact->setDept(dept);
            (void)dept->ContactList()->appendaKey(contact, contact->ObjID());
        }
    }
    if (!contact->Title().lock()) {
        if (auto title = company.TitleList()->searchAs<CEIMTitle>(titleId)) {
            contact->setTitle(title);
            (void)title->ContactList()->appendaKey(contact, contact->ObjID());
        }
    }
}

// Builds the same user@company key that processUdefContacts makes from a server answer: UserID 17
// and CompanyID 3 give "17@3". A missing column becomes an empty part, so a row without a company
// gives "17@".
std::string memberJid(const T_MU_GroupContact& row)
{
    return row.UserID.value_or("") + "@" + row.CompanyID.value_or("");
}

}  // namespace

int CoreData::sendCommand(const std::shared_ptr<NetCommand>& command)
{
    // Without a net center the result is -1, the same negative range that loadGroupContacts reads
    // as a request that was not accepted.
    return netCenter_ ? netCenter_->excuteCmd(command) : -1;
}

// ---- download ----

void CoreData::reloadUdefGroup() { (void)sendCommand(std::make_shared<NetCmd_GetUdefVersion>()); }

// Decides between two paths by comparing the server's version with the one in the user config. An
// equal version keeps the group list in memory and asks only for members still lacking; a
// different one asks for the whole list, which processUdefList then takes in.
void CoreData::processUdefVersion(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto config = userConfig();
    if (data->out_status() != 0) {
        // The store is marked failed only when no version was ever saved. With a saved version the
        // groups already held stay usable, so their status is left alone and only the delegate
        // hears of the failure.
        if (!config->udefVersion() || config->udefVersion()->empty()) udefGroup_->setloadStatus(kOrgLoadFailed);
        failureDownloadUdefGroup(data->out_status());
        return;
    }
    const auto answer = coredata::resultOf<EIM_Udef_ListVersion>(*data);
    // An unreadable answer counts as an empty version. With "12" saved, an answer of "12" leads to
    // the member download, while "13" or an unreadable answer leads to a new list request.
    const std::string version = answer ? answer->Version() : std::string();
    if (config->udefVersion() && *config->udefVersion() == version) {
        downloadUdefGroupUsers();
        udefGroup_->setloadStatus(kOrgLoadLoaded);
    } else {
        KSLogService(fmt::format("____(自定义组版本)__版本信息:{}", version));
        (void)sendCommand(std::make_shared<NetCmd_GetUdefList>());
        udefGroup_->setloadStatus(kOrgLoadLoading);
        KSLogService("__下载自定义组列表");
    }
    // Reached on both paths. When the list was only requested, the store's status is
    // kOrgLoadLoading here, and the delegate is called again once the list has been saved.
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUdefGroupDataudefGroup(*this, 0, udefGroup_);
}

void CoreData::processUdefList(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto answer = coredata::resultOf<EIM_Udef_GroupListResult>(*data);
    // A zero status with an unreadable result is a failure too, and it is reported as -1 because a
    // code of 0 tells the delegate of success.
    if (data->out_status() != 0 || !answer) {
        udefGroup_->setloadStatus(kOrgLoadFailed);
        failureDownloadUdefGroup(data->out_status() != 0 ? data->out_status() : -1);
        return;
    }
    saveUdefGroupListdownloadUdefGroupUsers(answer, true);
    KSLogService(fmt::format("____(自定义组列表)__自定义组:{}", answer->GroupList().size()));
}

// Replaces the whole list with new group objects, so members and load states held by the old ones
// are not carried over. It all happens under one hold of the list lock, so no other thread finds
// the list half built. A null result changes nothing.
void CoreData::saveUdefGroupListdownloadUdefGroupUsers(const std::shared_ptr<EIM_Udef_GroupListResult>& result,
                                                       bool downloadUsers)
{
    if (!result) return;
    fetchUdefGroup([&](KSUdefGroup& store) {
        auto& groups = store.groupList();
        groups.clear();
        for (const auto& listed : result->GroupList()) {
            if (!listed) continue;
            auto group = std::make_shared<CEIMGroup>();
            // downloadUdefGroupUsers requests members only for groups of this load type; with
            // another value the new groups would be passed over.
            group->setLoadType(Database::kLoadedFromDatabase);
            group->setObjID(listed->ID());
            group->setName(listed->Name());
            // The server's figure stands in until the members arrive; processUdefContacts then
            // replaces it with the real length of the member list.
            group->setContactCount(listed->UserCount());
            groups.push_back(std::move(group));
        }
        // Saved together with the list it belongs to, since the next processUdefVersion skips the
        // list download when the server names this same version.
        userConfig()->setudefVersion(result->Version());
        KSLogService(fmt::format("____(自定义组版本 fromList)__{}", result->Version()));
        (void)db().MU_Group_InitializeDatagroupVer(groups, result->Version());
        store.setloadStatus(kOrgLoadLoaded);
        // The delegate runs with the list lock held. The lock is recursive, so it may call back
        // into the groups on this thread, but it must not wait for another thread that needs them.
        if (CoreDataDelegate* target = delegate())
            target->coreDatafinishDownloadUdefGroupDataudefGroup(*this, 0, udefGroup_);
    });
    if (downloadUsers) downloadUdefGroupUsers();
}

void CoreData::downloadUdefGroupUsers()
{
    fetchUdefGroup([&](KSUdefGroup& store) {
        for (const auto& group : store.groupList()) {
            const auto state = group->LoadStatus();
            // A group must pass all three tests: not started or failed, members not yet loaded,
            // and loaded from the database. A group in kOrgLoadLoading is skipped, so calling this
            // again while an answer is pending sends no second request.
            if ((state != kOrgLoadNotLoaded && state != kOrgLoadFailed) || group->LoadUser() ||
                group->LoadType() != Database::kLoadedFromDatabase)
                continue;
            loadGroupContacts(group);
            if (CoreDataDelegate* target = delegate()) target->coreDatabeginLoadUdefGroupData(*this, group);
        }
    });
}

void CoreData::loadGroupContacts(const std::shared_ptr<CEIMGroup>& group)
{
    if (!group) return;
    // Only a group that is neither loading nor loaded goes on. To fetch a loaded group again, its
    // status must be changed first.
    if (group->LoadStatus() == kOrgLoadLoading || group->LoadStatus() == kOrgLoadLoaded) return;
    auto command = std::make_shared<NetCmd_GetUdefUser>();
    command->setgroupID(group->ObjID());
    const int accepted = sendCommand(command);
    // A negative result means no answer will come, so the group becomes failed and the next
    // downloadUdefGroupUsers can pick it up again. Zero or more counts as accepted.
    group->setLoadStatus(accepted < 0 ? kOrgLoadFailed : kOrgLoadLoading);
    ns::logDebug("[KovaltService] __下载自定义组人员=({}), 组id={}", group->Name(), group->ObjID());
}

void CoreData::processUdefContacts(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data) return;
    const auto answer = coredata::resultOf<EIM_Udef_GroupUserResult>(*data);
    if (data->out_status() != 0 || !answer) {
        const int code = data->out_status() != 0 ? data->out_status() : -1;
        // A failed answer has no usable group result, so the group id is taken from the request.
        // If that group is no longer listed, the delegate is still called, with a null group.
        auto failed = group(coredata::requestTextOf(*data));
        if (failed) failed->setLoadStatus(kOrgLoadFailed);
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUdefGroupContactsgroup(*this, code, failed);
        KSLogService(fmt::format("下载自定义组人员失败. {}", code));
        return;
    }
    const auto company = locCorp();
    const bool ownCompanyUnloaded =
        !company || company->LoadStatus() == kOrgLoadNotLoaded || company->LoadStatus() == kOrgLoadFailed;
    for (const auto& answered : answer->GroupList()) {
        if (!answered) continue;
        // The list may have been replaced between request and answer; members of a group no longer
        // listed are dropped. The shared pointer keeps the group alive for the steps after the
        // lock is released.
        const auto held = group(answered->ID());
        if (!held) continue;
        std::vector<std::string> noted;
        // The member lists are changed under the group lock, as every other writer does, so
        // that a re-read running at the same time never sees a half-filled list.
        fetchUdefGroup([&](KSUdefGroup&) {
            held->setVersion(answered->Version());
            // The answer is the full membership, so the list is emptied first and users missing
            // from the answer drop out.
            held->ContactList()->removeAllObjects();
            held->setOnlineContactCount(0);
            for (const auto& user : answered->UserList()) {
                if (!user) continue;
                const std::string jid = user->UID() + "@" + user->CID();
                const auto contact = contactnamecreateNewIfNotExist(jid, user->Name(), true);
                if (!contact) continue;
                const auto owner = contact->Company().lock();
                // The account takes the company's code as a suffix when one is known: account "li"
                // with code "abc" becomes "li@abc", and without a company or code it stays "li".
                contact->setAccount(owner && !owner->Code().empty() ? user->Account() + "@" + owner->Code()
                                                                    : user->Account());
                contact->setMobile(user->Mobile());
                if (contact->Type() == kObjTypeLocContact && company) {
                    // A colleague without a place takes the one the answer gives, in the
                    // company's lists: under the company's lock, as downloads and presence
                    // change those lists under it.
                    ns::synchronized(*company, [&] { placeInOwnCompany(*company, contact, user->DeptID(), user->TitleID()); });
                }
                // The search keeps a user listed twice from being counted twice. If A is online
                // and B offline, an answer of A, A, B gives two members and one online.
                if (!held->ContactList()->search(contact->ObjID())) {
                    (void)held->ContactList()->appendaKey(contact, contact->ObjID());
                    addGroupToContact(*contact, held);
                    if (isOnline(*contact)) held->setOnlineContactCount(held->OnlineContactCount() + 1);
                }
                noted.push_back(jid);
            }
            // These values take the group out of what downloadUdefGroupUsers requests. They and
            // the count are set before the database call, which is handed the group itself.
            held->setLoadType(Database::kLoadedFromServer);
            held->setLoadStatus(kOrgLoadLoaded);
            held->setLoadUser(true);
            held->setContactCount(held->ContactList()->count());
            (void)db().MU_GroupContact_InsertDatawithOtherInfo(held, ownCompanyUnloaded);
        });
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadUdefGroupContactsgroup(*this, 0, held);
        ns::logDebug("[KovaltService] ____(自定义组人员)__自定义组:{},人员总数:{}", held->Name(), held->ContactCount());
        // The online count above rests on the presence known so far, so the current presence of
        // the answered users is requested now, after the lock is released.
        auto presence = std::make_shared<NetCmd_GetUsersPresence>();
        presence->setuidString(coredata::joinIds(noted));
        (void)sendCommand(presence);
    }
}

void CoreData::failureDownloadUdefGroup(int code)
{
    if (CoreDataDelegate* target = delegate())
        target->coreDatafinishDownloadUdefGroupDataudefGroup(*this, code, udefGroup_);
    KSLogService(fmt::format("获取自定义组版本失败.{}", code));
}

// Takes the list lock itself, which being recursive also allows calls from code already holding
// it. Returns null for an unknown id.
std::shared_ptr<CEIMGroup> CoreData::group(const std::string& groupId)
{
    std::shared_ptr<CEIMGroup> found;
    fetchUdefGroup([&](KSUdefGroup& store) { found = coredata::findByObjID(store.groupList(), groupId); });
    return found;
}

// ---- members from the user database ----

void CoreData::reloadUdefGroupContactFromDatabase(const std::optional<std::string>& companyId)
{
    const auto company = locCorp();
    const std::string ownCid = company ? company->ObjID() : std::string();
    auto front = Database::sharedDatabase();
    fetchUdefGroup([&](KSUdefGroup& store) {
        for (const auto& group : store.groupList()) {
            // Only groups already loaded are rebuilt; one that is loading or failed is left to its
            // own download.
            if (!group || group->LoadStatus() != kOrgLoadLoaded) continue;
            std::vector<T_MU_GroupContact> rows;
            front->loadUdefGroupContactDatacontactList(group->ObjID(), rows);
            if (rows.empty()) continue;  // nothing stored: the members stay as they are
            group->ContactList()->removeAllObjects();
            group->setContactCount(0);
            group->setOnlineContactCount(0);
            for (const auto& row : rows) {
                const std::string cid = row.CompanyID.value_or("");
                // The company just downloaded gives its members only from its new contact list.
                const bool mayCreate = !(companyId && cid == *companyId && cid != ownCid);
                // With companyId 5 and own company 3, a row of company 5 is only looked up, while
                // rows of 3 or 8 may create the contact. Without a companyId every row may.
                const auto contact = contactnamecreateNewIfNotExist(memberJid(row), std::nullopt, mayCreate);
                if (!contact || contact->Status() == kContactStatusStopped) continue;
                (void)group->ContactList()->appendaKey(contact, contact->ObjID());
                addGroupToContact(*contact, group);
            }
            // Counted once the list is complete, so skipped rows and stopped contacts have no part
            // in it.
            group->setOnlineContactCount(onlineMembers(*group));
            if (group->ContactList()->count() > 0) group->setContactCount(group->ContactList()->count());
            group->setLoadType(Database::kLoadedFromDatabase);
            group->setLoadStatus(kOrgLoadLoaded);
            group->setLoadUser(true);
        }
    });
    if (CoreDataDelegate* target = delegate()) target->didUpdateUdefGroupList();
}

// Unlike reloadUdefGroupContactFromDatabase, this takes every group whatever its load state and
// adds the stored members to those held, without clearing the list first.
void CoreData::updateUdefGroupContactData()
{
    auto front = Database::sharedDatabase();
    fetchUdefGroup([&](KSUdefGroup& store) {
        for (const auto& group : store.groupList()) {
            if (!group) continue;
            std::vector<T_MU_GroupContact> rows;
            front->loadUdefGroupContactDatacontactList(group->ObjID(), rows);
            for (const auto& row : rows) {
                const auto contact = contactnamecreateNewIfNotExist(memberJid(row), std::nullopt, true);
                if (!contact) continue;
                (void)group->ContactList()->appendaKey(contact, contact->ObjID());
                addGroupToContact(*contact, group);
                // Set only when a row yields a contact, so a group with no usable rows keeps the
                // count it had.
                group->setContactCount(group->ContactList()->count());
            }
            group->setLoadType(Database::kLoadedFromDatabase);
            // An empty version means the server has not yet given this group's members, so the
            // stored ones are provisional. Failed status with LoadUser false makes
            // downloadUdefGroupUsers request them.
            group->setLoadStatus(group->Version().empty() ? kOrgLoadFailed : kOrgLoadLoaded);
            group->setLoadUser(group->LoadStatus() == kOrgLoadLoaded);
        }
    });
}

// Removes a stopped colleague from every group and stores the groups' new counts.
void CoreData::removeUdefGroupMember(const std::string& userId)
{
    fetchUdefGroup([&](KSUdefGroup& store) {
        for (const auto& group : store.groupList()) {
            if (!group) continue;
            CEIMList& members = *group->ContactList();
            // Every entry of that id goes, whichever key it was listed under.
            std::vector<std::string> keys;
            // Keys are gathered first and removed after the walk, because removing an entry while
            // iterating could invalidate the iteration.
            for (const auto& [key, element] : *members.ElementList_Hash()) {
                const auto member = std::dynamic_pointer_cast<CEIMContact>(element);
                if (member && member->ObjID() == userId) keys.push_back(key);
            }
            for (const auto& key : keys) members.removeObjectByKey(key);
            group->setContactCount(members.count());
            (void)db().MU_Group_UpdateUserCountgroup(group->ContactCount(), group->ObjID());
            // Recounted from the remaining members, since the one removed may have been online.
            group->setOnlineContactCount(onlineMembers(*group));
        }
    });
}
