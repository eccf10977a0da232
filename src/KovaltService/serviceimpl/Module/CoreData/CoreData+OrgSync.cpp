// Changes the server announces while the user is logged in (the sync note): the mail box, a
// contact, department or title of the own organisation, the partner list and partner contacts,
// notices, company cards and files waiting on the server. Each organisation change is applied
// to the tree in memory, then to the user database with the organisation version current at
// that moment, then reported through the delegate.
//
// How a failure is contained: a note with a failure status is ignored whole; a change naming an
// unknown contact, department or title is ignored; sort lists naming unknown departments skip
// them; a department move that would put a department below itself is refused (the tree would
// loop). Threads: notes arrive on the global queue, several at a time; each change to the tree
// runs under the own company's object lock, so two notes never edit its lists at once. The
// steps after a changed partner list run three seconds later on the global queue, in the same
// order, without holding a worker of the queue for that time.
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <algorithm>

#include <fmt/format.h>

#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataAnswers.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"

namespace {

// The login download's sync query carries this action; its answer finishes step 4.
constexpr const char* kNeedFinishAction = "needFinishAction";
constexpr int kSyncStep = 4;
// The wait before a changed partner list is asked for.
constexpr double kPartnerListDelaySeconds = 3.0;
// The message type of notices fetched by id.
constexpr std::uint8_t kNoticeMsgType = 10;
// The user types of a contact request: created, changed.
constexpr std::uint8_t kContactCreated = 4;
constexpr std::uint8_t kContactChanged = 5;
// The top level's parent id in a department change.
constexpr const char* kTopLevel = "0";
// The department of the contacts of no department.
constexpr const char* kUndefinedDept = "0";

// Change kinds reported with didReceiveOrgChangeMessageobject.
enum OrgChange : int {
    kChangeContactStopped = 2,
    kChangeDeptCreated = 4,
    kChangeDeptChanged = 5,
    kChangeDeptDeleted = 6,
    kChangeDeptsResorted = 7,
    kChangeTitleCreated = 8,
    kChangeTitleDeleted = 10,
};

// Mail record types.
enum MailType : int { kMailCount = 1, kMailNew = 2, kMailRead = 3, kMailUnread = 4 };

// Gives the units of the list FOrder 1, 2, ... in list order.
void renumber(CEIMList& list)
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (auto unit = list.objectAtIndexAs<CEIMOrg>(i)) unit->setFOrder(i + 1);
    }
}

// The top-level list again: department "0" first when it exists, then the listed departments
// in order, each numbered by its place in the list.
void rebuildHeadDeptList(CEIMCompany& company, const std::vector<std::string>& sortIds)
{
    CEIMList& head = *company.HeadDeptList();
    head.removeAllObjects();
    const auto append = [&](const std::string& id) {
        auto dept = company.searchDept(id);
        if (!dept || head.appendaKey(dept, id) != CEIMList::kAdded) return;
        dept->setFOrder(head.count());
    };
    append(kUndefinedDept);
    for (const auto& id : sortIds) append(id);
}

// The parent's children again, in the listed order, each numbered by its place in the sort list.
void rebuildChildDeptList(CEIMCompany& company, CEIMDept& parent, const std::vector<std::string>& sortIds)
{
    CEIMList& children = *parent.ChildDeptList();
    children.removeAllObjects();
    for (std::size_t i = 0; i < sortIds.size(); ++i) {
        auto dept = company.searchDept(sortIds[i]);
        if (!dept) continue;
        dept->setFOrder(static_cast<std::int32_t>(i + 1));
        (void)children.appendaKey(dept, sortIds[i]);
    }
}

// Adds the department's totals to `from` and every department above it (negative to subtract).
void addTotalsUpwards(std::shared_ptr<CEIMDept> from, std::int32_t total, std::int32_t online)
{
    for (int depth = 0; from && depth < 256; from = from->ParentDept().lock(), ++depth) {
        from->setTotalContactCount(from->TotalContactCount() + total);
        from->setOnlineTotalContactCount(from->OnlineTotalContactCount() + online);
    }
}

// True when `candidate` is `dept` or lies below it.
bool isSelfOrBelow(const CEIMDept& dept, std::shared_ptr<CEIMDept> candidate)
{
    for (int depth = 0; candidate; candidate = candidate->ParentDept().lock()) {
        if (candidate.get() == &dept || ++depth > 256) return true;
    }
    return false;
}

// Takes the department out of its parent's children, or out of the top level.
void detachDept(CEIMCompany& company, const std::shared_ptr<CEIMDept>& dept)
{
    if (auto parent = dept->ParentDept().lock()) {
        parent->ChildDeptList()->removeObjectByKey(dept->ObjID());
        renumber(*parent->ChildDeptList());
        addTotalsUpwards(parent, -dept->TotalContactCount(), -dept->OnlineTotalContactCount());
    } else {
        company.HeadDeptList()->removeObjectByKey(dept->ObjID());
        renumber(*company.HeadDeptList());
    }
}

}  // namespace

void CoreData::processSYNCMessageFromServer(const ns::Notification& notification)
{
    const auto data = coredata::answerOf(notification);
    if (!data || !coredata::succeeded(*data)) return;
    const auto info = coredata::resultOf<EIM_SyncInfo>(*data);
    if (!info) return;

    if (info->Mail() && !info->MailIds().empty()) {
        const auto ids = coredata::splitIds(info->MailIds());
        const int count = static_cast<int>(ids.size());
        auto channel = Channel::sharedChannel();
        switch (info->MailType()) {
        case kMailCount:
            setMailUnreadCount(info->MailUnReadCount());
            channel->processNewEMailMessage(nullptr);
            break;
        case kMailNew:
        case kMailUnread:
            setMailUnreadCount(mailUnreadCount() + count);
            channel->processNewEMailMessage(nullptr);
            break;
        case kMailRead:
            // A count never goes below nothing, whatever the server says was read.
            setMailUnreadCount(std::max(0, mailUnreadCount() - count));
            channel->processReadEMailMessage(nullptr);
            break;
        default: break;
        }
        if (CoreDataDelegate* target = delegate()) target->coreDataupdateUnreadMailCount(*this, mailUnreadCount());
        return;
    }

    switch (info->OrgUpdateFlag()) {
    case kOrgUpdateAll: {
        const auto company = locCorp();
        if (!company || company->LoadStatus() != kOrgLoadLoading) {
            if (CoreDataDelegate* target = delegate()) target->didReceiveOrgVersionChangeMessage();
        }
        break;
    }
    case kOrgUpdateUser: {
        const auto change = info->Org_UserUpdate();
        if (!change || change->ActionType() < kSyncActionNew || change->ActionType() > kSyncActionSort) break;
        sync_saveOrgVersion(info->OrgVersion());
        switch (change->ActionType()) {
        case kSyncActionNew: KSLogService("[sync消息]。新建用户"); sync_createContact(*change); break;
        case kSyncActionModify: KSLogService("[sync消息]。修改用户信息"); sync_editContact(*change); break;
        case kSyncActionStop: KSLogService("[sync消息]。停用用户"); sync_stopContact(*change); break;
        default: KSLogService("[sync消息]。用户排序，目前不支持"); break;
        }
        break;
    }
    case kOrgUpdateDept: {
        const auto change = info->Org_DeptUpdate();
        if (!change || change->ActionType() < kSyncActionNew || change->ActionType() > kSyncActionSort) break;
        sync_saveOrgVersion(info->OrgVersion());
        switch (change->ActionType()) {
        case kSyncActionNew: KSLogService("[sync消息]。新建部门"); sync_createDept(*change); break;
        case kSyncActionModify: KSLogService("[sync消息]。修改部门"); sync_editDept(*change); break;
        case kSyncActionStop: KSLogService("[sync消息]。删除部门"); sync_deleteDept(*change); break;
        default: KSLogService("[sync消息]。部门排序"); sync_reSortDeptList(*change); break;
        }
        break;
    }
    case kOrgUpdateTitle: {
        // Title changes do not move the organisation version.
        const auto change = info->Org_TitleUpdate();
        if (!change) break;
        switch (change->ActionType()) {
        case kSyncActionNew: KSLogService("[sync消息]。新建职务"); sync_createTitle(*change); break;
        case kSyncActionModify: KSLogService("[sync消息]。编辑排序，目前不支持"); break;
        case kSyncActionStop: KSLogService("[sync消息]。删除职务"); sync_deleteTitle(*change); break;
        case kSyncActionSort: KSLogService("[sync消息]。职务排序，目前不支持"); break;
        default: break;
        }
        break;
    }
    default: break;
    }

    if (!info->unList()) {
        applyRemainingSyncSteps(data, info);
        return;
    }
    KSLogService("__友好企业发生变化__");
    unCorp_->setloadStatus(kOrgLoadLoading);
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    dispatch::after(kPartnerListDelaySeconds, dispatch::globalQueue(), [weak, data, info] {
        const auto self = weak.lock();
        if (!self) return;
        (void)self->sendCommand(std::make_shared<NetCmd_GetUnCorpList>());
        self->applyRemainingSyncSteps(data, info);
    });
}

// The steps of a sync note after the partner list: partner contacts, notices, cards, files and
// the end of the login download's sync step.
void CoreData::applyRemainingSyncSteps(const std::shared_ptr<NetCenterData>& data, const std::shared_ptr<EIM_SyncInfo>& info)
{
    if (info->unorgbuddy()) {
        auto command = std::make_shared<NetCmd_GetUnCorpUsers>();
        command->setunCorpID(info->unorgbuddy_cid());
        (void)sendCommand(command);
    }
    if (info->Msg()) {
        KSLogService(fmt::format("从服务器获取到的消息艾迪们:{}", info->MsgIds()));
        std::vector<std::string> fromServer;
        std::vector<std::string> needSetStatus;
        Message::sharedMessage()->processSyncIDsfromServerIDArrayneedSetStatusIDArray(info->MsgIds(), fromServer,
                                                                                      needSetStatus);
        if (!fromServer.empty()) {
            auto command = std::make_shared<NetCmd_GetMessage>();
            command->setmsgType(kNoticeMsgType);
            command->setmsgids(coredata::joinIds(fromServer));
            (void)sendCommand(command);
            pushMessageArray(fromServer);
        }
    } else {
        KSLogService("_________未更新扩展消息!!_________");
    }
    if (info->CorpInfo()) (void)sendCommand(std::make_shared<NetCmd_GetCompanyInfo>());
    if (info->unbuddyinfo()) {
        auto command = std::make_shared<NetCmd_GetUnCompanyInfo>();
        command->setcorpID(info->unbuddyinfo_cid());
        (void)sendCommand(command);
    }
    if (info->File()) {
        KSLogService(fmt::format("syncMessage.File.Sids = {}", info->Sids()));
        std::vector<std::string> waiting;
        for (const auto& sid : coredata::splitIds(info->Sids())) {
            if (!db().MU_FTTask_ExitsWithSid(sid)) waiting.push_back(sid);
        }
        auto command = std::make_shared<NetCmd_PollFileBySids>();
        command->setsids(coredata::joinIds(waiting));
        (void)sendCommand(command);
    }
    if (coredata::requestTextOf(*data) == kNeedFinishAction) {
        if (CoreDataDelegate* target = delegate()) target->coreDatastepisFinish(*this, kSyncStep, true);
    }
}

void CoreData::sync_saveOrgVersion(const std::string& version)
{
    T_MU_Config row;
    row.configID = 2;
    row.configValue = version;
    (void)db().MU_Config_InsertData(row);
    userConfig()->setorgVersion(version);
}

namespace {
std::shared_ptr<NetCmd_GetContactData> contactRequest(const EIM_Sync_UserUpdate& change, std::uint8_t userType)
{
    auto command = std::make_shared<NetCmd_GetContactData>();
    command->setuserID(change.UserID());
    command->setuserType(userType);
    command->setcompanyOrder(change.CompanyOrder());
    return command;
}
}  // namespace

void CoreData::sync_createContact(const EIM_Sync_UserUpdate& change) { (void)sendCommand(contactRequest(change, kContactCreated)); }
void CoreData::sync_editContact(const EIM_Sync_UserUpdate& change) { (void)sendCommand(contactRequest(change, kContactChanged)); }

void CoreData::sync_stopContact(const EIM_Sync_UserUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    const auto version = userConfig()->orgVersion();
    // The row is written from a stand-in holding the places the contact leaves, after the
    // company's lock is let go: the screens wait on that lock, never on the disk.
    const auto row = std::make_shared<CEIMLocContact>();
    const auto contact = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMContact> {
        auto stopped = company->ContactList()->searchAs<CEIMContact>(change.UserID());
        if (!stopped) return nullptr;
        stopped->setStatus(kContactStatusStopped);
        stopped->setLoginType(kLoginTypeNone);
        stopped->setPushStatus(0);
        stopped->setOnlineStatus(kPresenceOffline);
        if (const auto held = stopped->Dept().lock()) {
            if (auto dept = company->searchDept(held->ObjID())) {
                dept->ContactList()->removeObjectByKey(stopped->ObjID());
                contactCountChange(*dept, -1);
            }
        }
        updateOnlineStatusresource(*stopped, kPresenceOffline, "");
        if (const auto title = stopped->Title().lock()) {
            title->ContactList()->removeObjectByKey(stopped->ObjID());
            title->setContactCount(title->ContactCount() - 1);
        }
        company->setContactCount(company->ContactCount() - 1);
        // The colleagues after it move up one place; stopped ones keep theirs.
        const std::int32_t position = stopped->FOrder();
        CEIMList& members = *company->ContactList();
        for (std::int32_t i = 0; i < members.count(); ++i) {
            const auto other = members.objectAtIndexAs<CEIMContact>(i);
            if (!other || other == stopped || other->Status() == kContactStatusStopped) continue;
            if (other->FOrder() > position) other->setFOrder(other->FOrder() - 1);
        }
        members.setOrderMark(nullptr);
        row->setObjID(stopped->ObjID());
        row->setCompany(stopped->Company());
        row->setDept(stopped->Dept());
        row->setTitle(stopped->Title());
        stopped->setTitle({});
        stopped->setDept({});
        return stopped;
    });
    if (!contact) return;
    (void)db().MU_Contact_UpdateDatawithVersion(row, version);
    saveOrgUpdateMessagecontact(0, contact);
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeContactStopped, contact);
    removeUdefGroupMember(change.UserID());
    if (CoreDataDelegate* target = delegate()) target->didUpdateUdefGroupList();
}

void CoreData::sync_createDept(const EIM_Sync_DeptUpdate& change)
{
    const auto company = locCorp();
    if (!company || change.DeptID().empty() || change.DeptSortIDs().empty() || change.ParentDeptID().empty()) return;
    const auto sortIds = coredata::splitIds(change.DeptSortIDs());
    std::shared_ptr<CEIMDept> parent;
    auto dept = std::make_shared<CEIMLocDept>();
    ns::synchronized(*company, [&] {
        dept->setCompany(company);
        dept->setObjID(change.DeptID());
        dept->setName(change.DeptName());
        dept->setLoadType(Database::kLoadedFromServer);
        dept->setLoadUser(true);
        (void)company->AllDeptList()->appendaKey(dept, dept->ObjID());
        if (change.ParentDeptID() == kTopLevel) {
            setDeptLevel(*dept, 1);
            rebuildHeadDeptList(*company, sortIds);
            return;
        }
        parent = company->searchDept(change.ParentDeptID());
        if (!parent || parent == dept) {
            parent = nullptr;
            setDeptLevel(*dept, 1);
            return;
        }
        setDeptLevel(*dept, parent->Level() + 1);
        dept->setParentDept(parent);
        dept->setParentDeptID(parent->ObjID());
        rebuildChildDeptList(*company, *parent, sortIds);
    });
    (void)db().MU_Dept_InsertDataparentDeptwithVersion(dept, parent, userConfig()->orgVersion());
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeDeptCreated, nullptr);
}

void CoreData::sync_editDept(const EIM_Sync_DeptUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    const auto sortIds = coredata::splitIds(change.DeptSortIDs());
    std::shared_ptr<CEIMDept> oldParent;
    const auto dept = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMDept> {
        auto edited = company->searchDept(change.DeptID());
        if (!edited) return nullptr;
        edited->setName(change.DeptName());
        CEIMList::noteChange();  // the name is no list change: readers' copies are out of date
        oldParent = edited->ParentDept().lock();
        if (change.ParentDeptID() == kTopLevel) {
            if (oldParent) detachDept(*company, edited);
            rebuildHeadDeptList(*company, sortIds);
            setDeptLevel(*edited, 1);
            edited->setParentDept({});
            edited->setParentDeptID({});
            return edited;
        }
        const auto parent = company->searchDept(change.ParentDeptID());
        if (parent && isSelfOrBelow(*edited, parent)) return edited;  // a loop: only the name changes
        detachDept(*company, edited);
        edited->setParentDept({});
        edited->setParentDeptID({});
        if (!parent) {
            setDeptLevel(*edited, 1);
            return edited;
        }
        rebuildChildDeptList(*company, *parent, sortIds);
        edited->setParentDept(parent);
        edited->setParentDeptID(parent->ObjID());
        setDeptLevel(*edited, parent->Level() + 1);
        addTotalsUpwards(parent, edited->TotalContactCount(), edited->OnlineTotalContactCount());
        return edited;
    });
    if (!dept) return;
    (void)db().MU_Dept_UpdateDataoldParentDeptwithVersion(dept, oldParent, userConfig()->orgVersion());
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeDeptChanged, nullptr);
}

void CoreData::sync_deleteDept(const EIM_Sync_DeptUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    const auto dept = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMDept> {
        auto deleted = company->searchDept(change.DeptID());
        if (!deleted) return nullptr;
        deleted->setStatus(kOrgStatusRemoved);
        // The ancestors keep their counts: only the lists change.
        CEIMList& siblings =
            deleted->ParentDept().lock() ? *deleted->ParentDept().lock()->ChildDeptList() : *company->HeadDeptList();
        siblings.removeObjectByKey(deleted->ObjID());
        renumber(siblings);
        return deleted;
    });
    if (!dept) return;
    (void)db().MU_Dept_StopDeptwithVersion(dept, userConfig()->orgVersion());
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeDeptDeleted, nullptr);
}

void CoreData::sync_reSortDeptList(const EIM_Sync_DeptUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    const auto sortIds = coredata::splitIds(change.DeptSortIDs());
    const auto first = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMDept> {
        const auto parent = change.ParentDeptID() == kTopLevel ? nullptr : company->searchDept(change.ParentDeptID());
        if (parent) {
            rebuildChildDeptList(*company, *parent, sortIds);
            return parent->ChildDeptList()->objectAtIndexAs<CEIMDept>(0);
        }
        rebuildHeadDeptList(*company, sortIds);
        return company->HeadDeptList()->objectAtIndexAs<CEIMDept>(0);
    });
    if (first) (void)db().MU_Dept_ForderDeptwithVerdion(first, userConfig()->orgVersion());
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeDeptsResorted, nullptr);
}

void CoreData::sync_createTitle(const EIM_Sync_TitleUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    auto title = std::make_shared<CEIMLocTitle>();
    title->setObjID(change.TitleID());
    title->setName(change.TitleName());
    title->setCompany(company);
    ns::synchronized(*company, [&] {
        CEIMList& titles = *company->TitleList();
        (void)titles.appendaKey(title, title->ObjID());
        // The list is rebuilt from the sort list alone: a title it does not name leaves it.
        std::vector<std::shared_ptr<CEIMTitle>> before;
        for (std::int32_t i = 0; i < titles.count(); ++i) {
            if (auto t = titles.objectAtIndexAs<CEIMTitle>(i)) before.push_back(std::move(t));
        }
        titles.removeAllObjects();
        const auto sortIds = coredata::splitIds(change.TitleSortIDs());
        for (std::size_t i = 0; i < sortIds.size(); ++i) {
            const auto found = std::find_if(before.begin(), before.end(),
                                            [&](const std::shared_ptr<CEIMTitle>& t) { return t->ObjID() == sortIds[i]; });
            if (found == before.end()) continue;
            (*found)->setFOrder(static_cast<std::int32_t>(i + 1));
            (void)titles.appendaKey(*found, sortIds[i]);
        }
    });
    (void)db().MU_Title_InsertDatacompany(title, company);
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeTitleCreated, nullptr);
}

void CoreData::sync_deleteTitle(const EIM_Sync_TitleUpdate& change)
{
    const auto company = locCorp();
    if (!company) return;
    const auto title = ns::synchronized(*company, [&]() -> std::shared_ptr<CEIMTitle> {
        auto deleted = company->TitleList()->searchAs<CEIMTitle>(change.TitleID());
        if (!deleted) return nullptr;
        deleted->setStatus(kOrgStatusRemoved);
        company->TitleList()->removeObjectByKey(deleted->ObjID());
        renumber(*company->TitleList());
        return deleted;
    });
    if (!title) return;
    (void)db().MU_Title_StopTitlecompany(title, company);
    if (CoreDataDelegate* target = delegate()) target->didReceiveOrgChangeMessageobject(kChangeTitleDeleted, nullptr);
}
