// The login download (the step list, its progress and the wait stack) and the own
// organisation (its version check, the full download and the single-contact answers).
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "DatabaseMan/T_MS_Records.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CDCommand.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"

// Threads: the steps run nested in the answer handlers on the net center's global queue (a
// step that ends posts kCmdDidFinish synchronously, and the next step starts inside that
// post), one step at a time; stopStep empties the list from the logout thread. The step list
// is read and changed under fieldsMutex_, never held while a step runs. The single-contact
// handlers change the tree under the company's object lock, as every writer of its lists does.

namespace {

// The steps of each download mode, in order (constant arrays: nothing to destroy at exit while
// a download may still read them).
constexpr const char* kFirstLoginWithOrg[] = {
    "CD_CMD_SetUserStatus",   "CD_CMD_QueryServerMsgData", "CD_CMD_UpdateOrg",
    "CD_CMD_UpdateIMData",    "CD_CMD_UpdateUsersStatus",  "CD_CMD_QueryRoomList",
    "CD_CMD_FetchContactAndCompanyInfo"};
// Without a stored organisation it is downloaded before the pending messages are asked for.
constexpr const char* kFirstLoginWithoutOrg[] = {
    "CD_CMD_SetUserStatus",     "CD_CMD_UpdateOrg",     "CD_CMD_UpdateIMData",
    "CD_CMD_QueryServerMsgData", "CD_CMD_UpdateUsersStatus", "CD_CMD_QueryRoomList",
    "CD_CMD_FetchContactAndCompanyInfo"};
constexpr const char* kRelogin[] = {"CD_CMD_SetUserStatus", "CD_CMD_UpdateUsersStatus", "CD_CMD_QueryRoomList",
                                           "CD_CMD_QueryServerMsgData", "CD_CMD_ProcessRelogin"};

// Progress step reported before the partner and offline steps start.
constexpr int kStepPartners = 4;
constexpr int kStepWaitStack = 5;
constexpr std::int32_t kDownloadNewestVersionRow = 7;
// FOrder of a contact that the server gave no place in the company order.
constexpr std::int32_t kDownloadNoCompanyOrder = -1;
constexpr std::int32_t kUnorderedFOrder = 10000;
// Request kinds of the single-contact download.
constexpr std::uint8_t kUserCreate = 4;
constexpr std::uint8_t kUserEdit = 5;
// Change kinds reported with didReceiveOrgChangeMessageobject.
constexpr int kOrgChangeNew = 0;
constexpr int kOrgChangeEdited = 1;
// Kind of the organisation-change system message of a new colleague.
constexpr int kOrgUpdateNewContact = 1;
constexpr const char* kUndefinedDeptID = "0";

bool startsWithPartnerStep(const ns::Object& step)
{
    return dynamic_cast<const CD_CMD_UpdateIMData*>(&step) != nullptr ||
           dynamic_cast<const CD_CMD_OfflineMsg*>(&step) != nullptr;
}

std::string deptIdOf(const CEIMContact& contact)
{
    const auto dept = contact.Dept().lock();
    return dept ? dept->ObjID() : std::string();
}

std::string titleIdOf(const CEIMContact& contact)
{
    const auto title = contact.Title().lock();
    return title ? title->ObjID() : std::string();
}

}  // namespace

// ---- the step list ----

void CoreData::startDownloadServiceDataloginInfo(bool afterReconnection, const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    // The download is the store's work from its start: the account opened here too.
    const auto work = enterWork();
    if (!work) return;
    const int mode = afterReconnection ? 1 : 0;
    // A relogin keeps the account that is open.
    if (mode != 1) initUserData(loginInfo);
    setDataDownloadMode(mode);
    nextProcess();
}

void CoreData::setDataDownloadMode(int mode)
{
    registerDownloadSteps();
    std::span<const char* const> names;
    if (mode == 0) {
        const auto stored = userConfig()->orgVersion();
        names = stored && !stored->empty() ? std::span<const char* const>(kFirstLoginWithOrg)
                                            : std::span<const char* const>(kFirstLoginWithoutOrg);
    } else if (mode == 1) {
        names = kRelogin;
    }
    std::vector<std::shared_ptr<ns::Object>> steps;
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    for (const char* name : names) {
        auto step = std::dynamic_pointer_cast<CDCommand>(ns::ClassRegistry::shared().create(name));
        if (!step) continue;
        step->setStore(weak);
        steps.push_back(std::move(step));
    }
    std::vector<std::shared_ptr<ns::Object>> released;
    {
        std::lock_guard lock(fieldsMutex_);
        released.swap(dataDownloadStepList_);
        dataDownloadStepList_ = std::move(steps);
    }
}

void CoreData::nextProcess()
{
    std::shared_ptr<ns::Object> step;
    {
        std::lock_guard lock(fieldsMutex_);
        for (const auto& candidate : dataDownloadStepList_) {
            const auto command = std::dynamic_pointer_cast<CDCommand>(candidate);
            if (command && !command->isExcuting()) {
                step = candidate;
                break;
            }
        }
    }
    if (step) startStep(step);
}

void CoreData::startStep(const std::shared_ptr<ns::Object>& step)
{
    const auto command = std::dynamic_pointer_cast<CDCommand>(step);
    if (!command) return;
    const auto work = enterWork();
    if (!work || !listsStep(*command)) return;  // the process exits, or the list was emptied
    if (startsWithPartnerStep(*command)) loginStepisFinish(kStepPartners, false);
    command->excute();
}

void CoreData::loginStepisFinish(int step, bool finished)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatastepisFinish(*this, step, finished);
}

void CoreData::processCMDFinish(const ns::Notification& notification)
{
    const auto step = notification.object;
    if (!step) return;
    {
        std::lock_guard lock(fieldsMutex_);
        // A step of an emptied list (stopStep) or of another store ends without effect.
        if (std::find(dataDownloadStepList_.begin(), dataDownloadStepList_.end(), step) == dataDownloadStepList_.end())
            return;
    }
    if (dynamic_cast<const CD_CMD_UpdateIMData*>(step.get()) != nullptr) {
        if (const auto me = curContact()) (void)loadVCard(me->JID());
        (void)loadCorpInfo();
    }
    if (dynamic_cast<const CD_CMD_SetUserStatus*>(step.get()) != nullptr) {
        netCenter_->setConnected(true);
        if (const auto me = curContact())
            underDirectoryLocks(me->Company(), [&] { updateOnlineStatusresource(*me, kPresenceOnline, ownResource()); });
        if (!isAutoLogin()) {
            if (CoreDataDelegate* target = delegate()) target->coreDatafinishSetCurContactStatus(*this, locCorp());
        }
    }
    std::shared_ptr<ns::Object> released;
    {
        std::lock_guard lock(fieldsMutex_);
        const auto at = std::find(dataDownloadStepList_.begin(), dataDownloadStepList_.end(), step);
        if (at == dataDownloadStepList_.end()) return;  // emptied meanwhile
        released = *at;
        dataDownloadStepList_.erase(at);
    }
    nextProcess();
}

void CoreData::processCMDNext(const ns::Notification& notification)
{
    std::shared_ptr<ns::Object> following;
    {
        std::lock_guard lock(fieldsMutex_);
        const auto at = std::find(dataDownloadStepList_.begin(), dataDownloadStepList_.end(), notification.object);
        if (at == dataDownloadStepList_.end() || at + 1 == dataDownloadStepList_.end()) return;
        following = *(at + 1);
    }
    const auto command = std::dynamic_pointer_cast<CDCommand>(following);
    if (!command || command->isExcuting()) return;
    startStep(following);
}

std::string CoreData::ownResource()
{
    const auto config = netCenter_ ? netCenter_->config() : nullptr;
    return config && config->clientRes() != 0 ? "pip" : "mip";
}

// ---- the wait stack ----

void CoreData::pushMessage(const std::string& tag)
{
    {
        std::lock_guard lock(msgListMutex_);
        msgList_.push_back(tag);
    }
    KSLogService(fmt::format("[MSG.STACK]push: {}", tag));
}

void CoreData::pushMessageArray(const std::vector<std::string>& tags)
{
    for (const std::string& tag : tags) pushMessage(tag);
}

void CoreData::popMessage(const std::string& msgId)
{
    bool emptied = false;
    {
        std::lock_guard lock(msgListMutex_);
        const std::size_t before = msgList_.size();
        msgList_.erase(std::remove(msgList_.begin(), msgList_.end(), msgId), msgList_.end());
        emptied = before != 0 && msgList_.empty() && before != msgList_.size();
    }
    KSLogService(fmt::format("[MSG.STACK]pop: {}", msgId));
    if (!emptied) return;
    KSLogService("[MSG.STACK]msglist is empty, notify finish receiving message...");
    loginStepisFinish(kStepWaitStack, true);
}

int CoreData::recentMsgSumUnreadCount() { return db().MU_RecentMsg_SumUnReadCount(); }

// ---- the own organisation ----

void CoreData::reloadOrg()
{
    const auto company = locCorp();
    if (!company) return;  // no account open: nothing to refresh
    if (company->LoadStatus() == kOrgLoadLoading) {
        KSLogService("[操作]正在刷新组织结构");
        return;
    }
    KSLogService("[操作]手动刷新组织结构...");
    company->setLoadStatus(kOrgLoadLoading);
    auto command = std::make_shared<NetCmd_GetOrgVersion>();
    command->settrigger(kFetchOrgVerTriggerReload);
    if (netCenter_->excuteCmd(command) < 0) failureDownloadOrgData(1);
}

void CoreData::failureDownloadOrgData(int code)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadCompanyDatacompany(*this, code, locCorp());
    KSLogService(fmt::format("获取组织结构数据失败.{}", code));
}

void CoreData::processOrgVersion(const ns::Notification& notification)
{
    const auto answer = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!answer) return;
    const auto company = locCorp();
    if (answer->out_status() != 0 || answer->out_errorcode() != 0) {
        if (company) company->setLoadStatus(kOrgLoadFailed);
        failureDownloadOrgData(1);
        return;
    }
    const auto trigger = std::dynamic_pointer_cast<EIM_StringRecord>(answer->in_pParam());
    if (!trigger || trigger->Text() != kFetchOrgVerTriggerReload || !company) return;
    const auto version = std::dynamic_pointer_cast<EIM_Org_Version>(answer->out_pParam());
    if (version && userConfig()->orgVersion() == version->Version()) {
        company->setLoadStatus(kOrgLoadLoaded);
        if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadCompanyDatacompany(*this, 0, company);
        return;
    }
    // Observed before the request goes out, so that no answer can come first.
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    netCenter_->addObserverselectornameobject(
        this,
        [weak](const ns::Notification& n) {
            if (auto self = weak.lock()) self->processOrgFullData(n);
        },
        kNCOrgFullDataNotification);
    auto command = std::make_shared<NetCmd_GetOrgData>();
    command->setcompany(company);
    command->setneedUpdateUsersPresence(true);
    if (netCenter_->excuteCmd(command) < 0) {
        netCenter_->removeObservernameobject(this, kNCOrgFullDataNotification);
        company->setLoadStatus(kOrgLoadFailed);
        failureDownloadOrgData(1);
    }
}

void CoreData::processOrgFullData(const ns::Notification& notification)
{
    const auto answer = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!answer) return;
    const auto company = locCorp();
    const auto result = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(answer->out_pParam());
    const auto downloaded = result ? result->locCompany() : nullptr;
    if (answer->out_status() != 0 || !downloaded) {
        if (company) {
            company->setLoadStatus(kOrgLoadFailed);
            company->setLoadType(Database::kLoadedFromServer);
            company->setLoadUser(false);
        }
        failureDownloadOrgData(answer->out_status() != 0 ? answer->out_status() : 1);
    } else {
        downloaded->setLoadStatus(kOrgLoadLoaded);
        downloaded->setLoadType(Database::kLoadedFromServer);
        downloaded->setLoadUser(true);
        saveCompanyData(downloaded);
        KSLogService(ns::synchronized(*downloaded, [&] {
            return fmt::format("____[更新](组织结构数据)__部门:{},职务:{},人员:{}.", downloaded->AllDeptList()->count(),
                               downloaded->TitleList()->count(), downloaded->ContactList()->count());
        }));
        const auto request = std::dynamic_pointer_cast<EIM_Org_GetAllOrgInInfo>(answer->in_pParam());
        if (request && request->getUserPresence() && !result->addContactList().empty()) {
            std::string jids;
            for (const auto& added : result->addContactList()) {
                if (added) jids += (jids.empty() ? "" : ",") + added->JID();
            }
            auto presence = std::make_shared<NetCmd_GetUsersPresence>();
            presence->setuidString(jids);
            (void)netCenter_->excuteCmd(presence);
            (void)netCenter_->getContactsPushStatus({downloaded->ObjID()});
        }
    }
    reloadUdefGroupContactFromDatabase(std::nullopt);
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, nullptr);
    netCenter_->removeObservernameobject(this, kNCOrgFullDataNotification);
}

void CoreData::processLoginOrgFullDatastatus(int status, const std::shared_ptr<EIM_Org_GetAllOrgOutInfo>& answer)
{
    const auto downloaded = answer ? answer->locCompany() : nullptr;
    if (status != 0 || !downloaded) {
        if (const auto company = locCorp()) {
            company->setLoadStatus(kOrgLoadFailed);
            company->setLoadType(Database::kLoadedFromServer);
            company->setLoadUser(false);
        }
        failureDownloadOrgData(status != 0 ? status : 1);
        return;
    }
    {
        // The engine rebuilds the company it was given; a login that had none (no placeholder)
        // keeps the one the engine made, instead of storing a tree nothing in memory holds.
        std::lock_guard lock(fieldsMutex_);
        if (!locCorp_) locCorp_ = downloaded;
    }
    downloaded->publishDirectory();
    downloaded->setLoadStatus(kOrgLoadLoaded);
    downloaded->setLoadType(Database::kLoadedFromServer);
    downloaded->setLoadUser(true);
    const auto me = curContact();
    // Under the company's lock, as every presence change of a listed contact is.
    if (me) ns::synchronized(*downloaded, [&] { me->setOnlineStatus(kPresenceOffline); });
    saveCompanyData(downloaded);
    if (me) underDirectoryLocks(downloaded, [&] { updateOnlineStatusresource(*me, kPresenceOnline, ownResource()); });
    reloadUdefGroupContactFromDatabase(std::nullopt);
}

void CoreData::locCompanyContactIDList(std::vector<std::string>& ids)
{
    const auto company = locCorp();
    if (!company) return;
    // Under the company's lock: presence arriving meanwhile moves contacts in this list.
    ns::synchronized(*company, [&] {
        const CEIMList& contacts = *company->ContactList();
        for (std::int32_t i = 0; i < contacts.count(); ++i) {
            if (const auto contact = contacts.objectAtIndexAs<CEIMContact>(i)) ids.push_back(contact->JID());
        }
    });
}

void CoreData::saveNewestVersion(const std::string& version)
{
    T_MS_Config row;
    row.configid = kDownloadNewestVersionRow;
    row.strval = version;
    (void)db().MS_Config_UpdateData(row);
}

// ---- single contacts ----

void CoreData::processOrgGetUser(const ns::Notification& notification)
{
    const auto answer = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!answer || answer->out_status() != 0) return;
    const auto result = std::dynamic_pointer_cast<EIM_Org_RequestUserResult>(answer->out_pParam());
    const auto request = std::dynamic_pointer_cast<EIM_Org_RequestUser>(answer->in_pParam());
    if (!result || !request || result->UserList().empty() || !result->UserList().front()) return;
    const EIM_Org_User& user = *result->UserList().front();
    if (request->UserType() == kUserEdit)
        editOrgContact(user, request->CompanyOrder());
    else if (request->UserType() == kUserCreate)
        createOrgContact(user, request->CompanyOrder());
}

void CoreData::editOrgContact(const EIM_Org_User& user, std::int32_t companyOrder)
{
    const auto company = locCorp();
    if (!company) return;
    std::string oldDeptID;
    std::string oldTitleID;
    std::int32_t oldFOrder = 0;
    // The tree changes under the company's object lock, as every change of its lists does (the
    // screens copy the tree under it).
    const auto contact = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMLocContact> {
        auto edited = company->ContactList()->searchAs<CEIMLocContact>(user.ID());
        if (!edited) return nullptr;
        edited->setAccount(user.Account() + "@" + company->Code());
        edited->setName(user.Name());
        edited->setMobile(user.Mobile());

        oldDeptID = deptIdOf(*edited);
        oldTitleID = titleIdOf(*edited);
        oldFOrder = edited->FOrder();
        const bool online = edited->OnlineStatus() != kPresenceOffline;

        if (user.DeptID() != oldDeptID) {
            if (const auto old = edited->Dept().lock()) {
                old->ContactList()->removeObjectByKey(edited->ObjID());
                contactCountChange(*old, -1);
                if (online) onlineCountChange(*old, -1);
            }
            if (const auto dept = company->AllDeptList()->searchAs<CEIMDept>(user.DeptID())) {
                edited->setDept(dept);
                (void)dept->ContactList()->appendaKey(edited, edited->ObjID());
                contactCountChange(*dept, 1);
                if (online) onlineCountChange(*dept, 1);
            }
        }
        if (user.TitleID() != oldTitleID) {
            if (const auto old = edited->Title().lock()) {
                old->ContactList()->removeObjectByKey(edited->ObjID());
                old->setContactCount(std::max(0, old->ContactCount() - 1));
            }
            if (const auto title = company->TitleList()->searchAs<CEIMTitle>(user.TitleID())) {
                (void)title->ContactList()->appendaKey(edited, edited->ObjID());
                title->setContactCount(title->ContactCount() + 1);
                edited->setTitle(title);
            }
        }
        // A contact that the server gave no place keeps its own: shifting everybody between -1
        // and the old place would scramble the company order.
        const std::int32_t newFOrder = companyOrder == kDownloadNoCompanyOrder ? oldFOrder : companyOrder;
        CEIMList& members = *company->ContactList();
        for (std::int32_t i = 0; i < members.count(); ++i) {
            const auto other = members.objectAtIndexAs<CEIMContact>(i);
            if (!other || other == edited) continue;
            const std::int32_t f = other->FOrder();
            if (oldFOrder < newFOrder && f > oldFOrder && f <= newFOrder) other->setFOrder(f - 1);
            if (newFOrder < oldFOrder && f >= newFOrder && f < oldFOrder) other->setFOrder(f + 1);
        }
        edited->setFOrder(newFOrder);
        // The places changed by other means than presence: the lists kept in contact order are
        // sorted again.
        members.setOrderMark(nullptr);
        if (const auto dept = edited->Dept().lock()) resortContacts(*dept);
        CEIMList::noteChange();  // the name may have changed: readers' copies are out of date
        return edited;
    });
    if (!contact) return;
    (void)db().MU_vCard_UpdateAccountforJID(contact->Account(), contact->JID());

    if (const auto me = curContact(); me && me->ObjID() == contact->ObjID())
        loginModule()->updateNamenamephoto(me->JID(), me->Name(), me->PhotoName().value_or(""));
    const auto version = userConfig()->orgVersion();
    (void)db().MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(contact, version, oldDeptID, oldTitleID,
                                                                           oldFOrder);
    if (CoreDataDelegate* target = delegate()) {
        target->didReceiveOrgChangeMessageobject(kOrgChangeEdited, contact);
        target->coreDatamessageStatusChanged(*this, nullptr);
    }
}

void CoreData::createOrgContact(const EIM_Org_User& user, std::int32_t companyOrder)
{
    const auto company = locCorp();
    if (!company) return;
    // Where the answer finds the colleague: placed in a department or title already; in a
    // company whose tree is there to place it in; or before the company's organisation was
    // read or downloaded (a second start lists a message's sender while the database is read).
    enum class Finds { Placed, Tree, NoTree };
    Finds finds = Finds::Tree;
    bool isNew = false;
    std::shared_ptr<CEIMLocDept> undefined;  // the group of no department, when made here
    // The tree changes under the company's object lock, as every change of its lists does, and
    // under the groups' lock before it: a contact already known may be in groups, whose counts
    // follow its presence.
    std::shared_ptr<CEIMLocContact> contact;
    underDirectoryLocks(company, [&] {
        CEIMList& members = *company->ContactList();
        auto made = members.searchAs<CEIMLocContact>(user.ID());
        // A colleague the tree holds already (the database read or a download placed them, or
        // an earlier answer did) is not new: the answer edits them, so that they are neither
        // counted twice nor sent to the end of the company order.
        if (made && (made->Dept().lock() || made->Title().lock())) {
            finds = Finds::Placed;
            return;
        }
        // Every stored or downloaded tree holds a department or a title.
        if (company->AllDeptList()->count() == 0 && company->TitleList()->count() == 0) finds = Finds::NoTree;
        isNew = made == nullptr;
        if (isNew) made = std::make_shared<CEIMLocContact>();
        made->setObjID(user.ID());
        made->setJID(user.ID() + "@" + company->ObjID());
        made->setAccount(user.Account() + "@" + company->Code());
        made->setName(user.Name());
        made->setMobile(user.Mobile());
        made->setCompany(company);
        const std::int32_t order = companyOrder == kDownloadNoCompanyOrder ? kUnorderedFOrder : companyOrder;
        if (finds == Finds::NoTree) {
            // Nothing to place the colleague in yet, and no count that the tree read next would
            // not set anew: the colleague is listed with the answer's fields, and the read (whose
            // stored record gives the department, title and place) or the download places them.
            if (isNew) {
                made->setFOrder(order);
                (void)members.appendaKey(made, made->ObjID());
            }
            CEIMList::noteChange();  // the name may have changed: readers' copies are out of date
            contact = std::move(made);
            return;
        }
        made->setFOrder(order);
        company->setContactCount(company->ContactCount() + 1);

        // A contact already listed keeps its place in the list.
        if (isNew) {
            if (companyOrder == kDownloadNoCompanyOrder || companyOrder > members.count()) {
                (void)members.appendaKey(made, made->ObjID());
            } else {
                (void)members.insertanObjectaKey(std::max(0, companyOrder - 1), made, made->ObjID());
                for (std::int32_t i = 0; i < members.count(); ++i) {
                    if (const auto other = members.objectAtIndexAs<CEIMContact>(i)) other->setFOrder(i + 1);
                }
            }
        }
        members.setOrderMark(nullptr);

        if (const auto title = company->TitleList()->searchAs<CEIMTitle>(user.TitleID())) {
            made->setTitle(title);
            title->setContactCount(title->ContactCount() + 1);
            (void)title->ContactList()->appendaKey(made, made->ObjID());
        }
        auto dept = company->AllDeptList()->searchAs<CEIMDept>(user.DeptID());
        if (!dept && user.DeptID() == kUndefinedDeptID) {
            undefined = addUndefinedDept(company);
            undefined->setLoadType(Database::kLoadedFromDatabase);
            undefined->setLoadUser(true);
            dept = undefined;
        }
        if (dept) {
            made->setDept(dept);
            (void)dept->ContactList()->appendaKey(made, made->ObjID());
            resortContacts(*dept);
            contactCountChange(*dept, 1);
        }
        made->setStatus(kContactStatusActive);
        if (const std::int32_t status = made->OnlineStatus(); status != kPresenceOffline) {
            // Applied again from offline, so that the online counts include the contact.
            made->setOnlineStatus(kPresenceOffline);
            updateOnlineStatusloginTypemobileType(*made, status, made->LoginType(), made->LoginMobileType());
        }
        CEIMList::noteChange();  // the name may have changed: readers' copies are out of date
        contact = std::move(made);
    });
    if (finds == Finds::Placed) {
        editOrgContact(user, companyOrder);
        return;
    }
    // Before the tree is there nothing is stored: the stored row of a colleague the database
    // holds is what the read places them by, and must not give way to a row without a place.
    if (finds == Finds::Tree) {
        const auto version = userConfig()->orgVersion();
        if (undefined) (void)db().MU_Dept_InsertDataparentDeptwithVersion(undefined, nullptr, version);
        (void)db().MU_Contact_InsertDatawithVersion(contact, version);
    }
    if (companyOrder != kDownloadNoCompanyOrder) saveOrgUpdateMessagecontact(kOrgUpdateNewContact, contact);
    reloadUdefGroupContactFromDatabase(std::nullopt);
    if (CoreDataDelegate* target = delegate())
        target->didReceiveOrgChangeMessageobject(isNew ? kOrgChangeNew : kOrgChangeEdited, contact);
    auto presence = std::make_shared<NetCmd_GetUsersPresence>();
    presence->setuidString(contact->JID());
    (void)netCenter_->excuteCmd(presence);
    (void)netCenter_->getContactsPushStatus({company->ObjID()});
}
