// The group manager's state: construction with its observers, initialisation for an account,
// the environment check, the permission, configuration and company-resource results, reset and
// disconnect, and the helpers that read a group-service answer.
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

#include <cctype>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/CEIMConfigure.h"
#include "EIMOperat/EIMStruct/CEIMPerm.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace {

// The stored service switches the manager writes: the server's group switch and the user's
// group-creation permission.
constexpr int kServiceConfigGroupEnabled = 6;
constexpr int kServiceConfigGroupCreate = 7;
// Company resources: the group resource and the permission to invite partner-company users.
constexpr const char* kResourceGroups = "201";
constexpr const char* kResourceInviteUnCorp = "202";

// A text read as a boolean the way the company's resource values are written: true when it
// starts (after blanks, a sign and zeros) with Y, y, T, t or a digit 1-9.
bool boolValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The group flag and the invitation flag of a company's resources; unset when missing.
struct CompanyFlags {
    bool groups = false;
    bool inviteUnCorp = false;
};
// Whether the company carries resources from a company answer: an answer lists every resource
// the company holds, and none have been stored before the first.
bool storedCompanyResourcesKnown(const std::shared_ptr<CEIMLocCompany>& company)
{
    const auto resource = company ? company->CorpResource() : nullptr;
    return resource && !resource->ResourceList().empty();
}

CompanyFlags companyFlags(const std::shared_ptr<CEIMLocCompany>& company)
{
    CompanyFlags flags;
    const auto resource = company ? company->CorpResource() : nullptr;
    if (!resource) return flags;
    for (const auto& entry : resource->ResourceList()) {
        if (!entry) continue;
        if (entry->ResourceID() == kResourceGroups) flags.groups = boolValue(entry->Value());
        if (entry->ResourceID() == kResourceInviteUnCorp) flags.inviteUnCorp = boolValue(entry->Value());
    }
    return flags;
}

// The result an engine notification carries when it reports success, else null.
std::shared_ptr<NetCenterData> groupStateSucceeded(const ns::Notification& notification)
{
    auto data = std::dynamic_pointer_cast<NetCenterData>(notification.object);
    if (!data || data->out_status() != 0 || data->out_errorcode() != 0) return nullptr;
    return data;
}


}  // namespace

// ---- construction and observers ----

void GroupManager::initObservers()
{
    if (observing_) return;
    observing_ = true;
    // Handlers reach the manager weakly: a notification posted while it is being destroyed
    // finds nothing.
    const std::weak_ptr<GroupManager> weak = std::static_pointer_cast<GroupManager>(shared_from_this());
    using Handler = void (GroupManager::*)(const ns::Notification&);
    struct Row {
        const char* name;
        Handler handler;
        bool company;  // ignored while the company has no group resource
    };
    static const Row rows[] = {
        {kNCUserPermInfoResponseNotification, &GroupManager::processPermInfo, false},
        {kNCConfigureInfoResponseNotification, &GroupManager::processConfigureInfo, false},
        {kNCLocCorpInfoNotification, &GroupManager::processCompanyResourse, false},
        {kNCGroupFetchListNotification, &GroupManager::processFetchGroupList, false},
        {kNCGroupFetchGroupNotification, &GroupManager::processFetchGroup, false},
        {kNCGroupFetchGroupAuthCodeNotification, &GroupManager::processFetchGroupAuthCode, false},
        {kNCGroupCreateNewGroupNotification, &GroupManager::processCreateNewGroup, false},
        {kNCGroupInfoUpdateNotification, &GroupManager::processGroupInfoUpdate, true},
        {kNCGroupServiceUpdateNotification, &GroupManager::processGroupServiceUpdate, true},
        {kNCGroupResourseUpdateNotification, &GroupManager::processGroupResourseUpdate, true},
        {kNCGroupNewMessageNotification, &GroupManager::processNewGroupMessage, true},
        {kNCGroupNewInviteNotification, &GroupManager::processNewGroupInvite, true},
        {kNCGroupRejectInviteNotification, &GroupManager::processRejectGroupInvite, true},
        {kNCGroupMembersUpdateNotification, &GroupManager::processGroupMembersUpdate, true},
        {kNCGroupAssignNotification, &GroupManager::processGroupAssignInfo, true},
        {kNCGroupDestroyNotification, &GroupManager::processGroupDestoryInfo, true},
        {kNCGroupOfflineMsgNotification, &GroupManager::processGroupOfflineMsg, true},
        {kNCGroupPushStatusNotification, &GroupManager::processGroupStatus, true},
        {kNCGroupSetPushStatusNotifiation, &GroupManager::processGroupSetStatus, true},
        {kNCGroupNewListFileNotification, &GroupManager::processGroupNewListFile, true},
        {kNCGroupDeleteListFileNotification, &GroupManager::processGroupDeleteListFile, true},
        {kNCGroupNewMsgFileNotification, &GroupManager::processGroupNewMsgFile, true},
        // Not a group event: a successful login starts the account's groups (see loginSucceeded).
        {kNCTcpLoginNotification, &GroupManager::loginSucceeded, false},
        {kNCHttpLoginNotification, &GroupManager::loginSucceeded, false},
    };
    // The net center posts on the default centre; registering there directly does not make
    // the net center (a manager made for the data store alone needs none).
    auto& center = ns::NotificationCenter::defaultCenter();
    for (const Row& row : rows) {
        center.addObserver(
            this,
            [weak, row](const ns::Notification& notification) {
                const auto self = weak.lock();
                if (!self) return;
                // Only the manager installed as the shared one acts: one replaced but still
                // alive (held by a screen or a test's scope) would answer every event twice.
                if (defaultManager() != self) return;
                if (row.company && self->corpGroupStatus() == 2) return;
                (self.get()->*row.handler)(notification);
            },
            row.name);
    }
}

void GroupManager::removeObservers()
{
    observing_ = false;
    // The net center's centre is the default one, which outlives everything (also at exit).
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- initialisation ----

void GroupManager::initializeWithClientJIDclientResourse(const std::string& jid, const std::string& resource)
{
    if (auto service = GroupManager::groupService()) {
        service->setJid(jid);
        if (!resource.empty()) service->setClientResourse(resource);
    }
    createGroupEnable_.store(CoreData::sharedCoreData()->serviceConfig(kServiceConfigGroupCreate) != 0 ? 1 : 2);
    // The company's resources as the store keeps them from the last company answer. Before the
    // first one (a first login) nothing is known: the switches stay unset until the answer
    // comes, so that the group list is fetched and group events pushed meanwhile are heard
    // rather than dropped as if the company had no groups.
    const auto company = CoreData::sharedCoreData()->locCorp();
    if (storedCompanyResourcesKnown(company)) {
        const CompanyFlags flags = companyFlags(company);
        corpGroupStatus_.store(flags.groups ? 1 : 2);
        invitedUnCorpEnable_.store(flags.inviteUnCorp ? 1 : 2);
    }

    std::vector<std::shared_ptr<CEIMKVGroup>> stored;
    (void)Database::sharedDatabase()->database().MU_KVGroup_QueryWithGroupIDgroupData(std::nullopt, stored);
    const auto service = GroupManager::groupService();
    fetchGroupList([&](CEIMList& groups) {
        for (const auto& group : stored) {
            if (!group) continue;
            group->setstatus(kKVGroupMember);
            group->setkeywords(pinyin(group->name()));
            (void)groups.appendaKey(group, group->groupID());
            if (service) service->updateGSAddrforGroupWithGID(group->addr(), group->groupID());
        }
    });
    resortGroupListWithNotification(false);
}

void GroupManager::loginSucceeded(const ns::Notification& notification)
{
    const auto data = groupStateSucceeded(notification);
    if (!data || !GroupManager::groupService()) return;
    std::string jid;
    std::string resource;
    if (auto tcp = std::dynamic_pointer_cast<EIM_TCPLoginResult>(data->out_pParam())) {
        jid = tcp->JID();
        resource = tcp->Resource();
    } else if (auto http = std::dynamic_pointer_cast<EIM_HttpLoginResult>(data->out_pParam())) {
        jid = http->JID();
        resource = http->Resource();
    }
    if (jid.empty()) return;
    initializeWithClientJIDclientResourse(jid, resource);
    (void)NetCenter::sharedNetCenter()->eimProcess().fetchGroupAuthCode();
    updateGroupList();
}

// ---- status and the environment check ----

unsigned GroupManager::status() const
{
    const unsigned system = systemGroupStatus_.load();
    const unsigned corp = corpGroupStatus_.load();
    if (system == 1 && corp == 1) return 1;
    if (system == 2 || corp == 2) return 2;
    return 0;
}

GroupManager::Error GroupManager::checkNetworkIsReachableAndGroupEnabled() const
{
    if (!net::Reachability::reachabilityForInternetConnection()->isNetworkReachable()) return groupError(8);
    if (status() != 2) return std::nullopt;
    if (systemGroupStatus_.load() == 2) return groupError(2);
    if (corpGroupStatus_.load() == 2) return groupError(3);
    return groupError(0);
}

void GroupManager::checkGroupEnvironmentWithAvailableunavailable(
    const std::function<void()>& available, const std::function<void(const KSError&)>& unavailable) const
{
    if (const Error error = checkNetworkIsReachableAndGroupEnabled()) {
        if (unavailable) unavailable(*error);
    } else if (available) {
        available();
    }
}

// ---- permissions, configuration and company resources ----

void GroupManager::processPermInfo(const ns::Notification& notification)
{
    const auto data = groupStateSucceeded(notification);
    const auto perm = data ? std::dynamic_pointer_cast<CEIMPerm>(data->out_pParam()) : nullptr;
    if (!perm) return;
    createGroupEnable_.store(perm->GroupCreateAllowed() ? 1 : 2);
    CoreData::sharedCoreData()->setServiceConfigvalue(kServiceConfigGroupCreate, perm->GroupCreateAllowed() ? 1 : 0);
}

void GroupManager::processConfigureInfo(const ns::Notification& notification)
{
    const auto data = groupStateSucceeded(notification);
    const auto configure = data ? std::dynamic_pointer_cast<CEIMConfigure>(data->out_pParam()) : nullptr;
    if (!configure) return;
    systemGroupStatus_.store(configure->GroupEnabled() ? 1 : 2);
    CoreData::sharedCoreData()->setServiceConfigvalue(kServiceConfigGroupEnabled, configure->GroupEnabled() ? 1 : 0);
}

void GroupManager::processCompanyResourse(const ns::Notification& notification)
{
    const auto data = groupStateSucceeded(notification);
    const auto company = data ? std::dynamic_pointer_cast<CEIMLocCompany>(data->out_pParam()) : nullptr;
    if (!company) return;
    const unsigned before = status();
    const CompanyFlags flags = companyFlags(company);
    corpGroupStatus_.store(flags.groups ? 1 : 2);
    invitedUnCorpEnable_.store(flags.inviteUnCorp ? 1 : 2);
    if (before != 2 && status() == 2) processNetDisconnect();
}

// ---- reset and disconnect ----

void GroupManager::processNetDisconnect()
{
    fetchGroupList([](CEIMList& groups) {
        const auto& array = groups.ElementList_Array();
        if (!array) return;
        for (const auto& object : *array) {
            if (auto group = std::dynamic_pointer_cast<CEIMKVGroup>(object)) {
                group->setmsgSyncFlag(false);
                group->setfilterOfflineMsgEnabled(false);
            }
        }
    });
    hasUpdatedGroupList_.store(false);
    if (auto service = GroupManager::groupService()) {
        service->reset();
        service->setToken(token());
    }
}

void GroupManager::reset()
{
    createGroupEnable_.store(0);
    systemGroupStatus_.store(0);
    corpGroupStatus_.store(0);
    hasUpdatedGroupList_.store(false);
    updateGroupListCounter_.store(0);
    setToken({});
    {
        std::lock_guard<std::mutex> lock(groupOfflineMsgMidMutex_);
        groupOfflineMsgMidDict_.clear();
    }
    fetchGroupList([](CEIMList& groups) { groups.removeAllObjects(); });
}

// ---- fields ----

std::string GroupManager::token() const
{
    std::lock_guard<std::mutex> lock(tokenMutex_);
    return token_;
}

void GroupManager::setToken(const std::string& token)
{
    std::lock_guard<std::mutex> lock(tokenMutex_);
    token_ = token;
}

std::shared_ptr<GroupManagerDelegate> GroupManager::delegate() const
{
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void GroupManager::setDelegate(std::weak_ptr<GroupManagerDelegate> delegate)
{
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

// ---- answers of the group service ----

unsigned GroupManager::statusFromResDict(const ns::Dictionary& resDict)
{
    return static_cast<unsigned>(resDict[kResponseStatusKey].intValue());
}

unsigned GroupManager::errorCodeFromResDict(const ns::Dictionary& resDict)
{
    return static_cast<unsigned>(resDict[kResponseErrorCodeKey].intValue());
}

std::shared_ptr<ns::Object> GroupManager::inParamFromResDict(const ns::Dictionary& resDict)
{
    return resDict[kResponseInParamKey].object();
}

std::shared_ptr<ns::Object> GroupManager::outParamFromResDict(const ns::Dictionary& resDict)
{
    return resDict[kResponseOutParamKey].object();
}

KSError GroupManager::extraErrorWithResponseDict(const ns::Dictionary& resDict)
{
    if (statusFromResDict(resDict) == 2) return groupError(1);
    switch (errorCodeFromResDict(resDict)) {
    case 1: return groupError(4);
    case 2: return groupError(5);
    case 3: return groupError(6);
    case 4:
    case 7:
    case 8: return groupError(7);
    case 9: return groupError(9);
    default: return groupError(0);
    }
}

void GroupManager::processGroupServiceResponseDictcompleteBlock(const ns::Dictionary& resDict,
                                                                const ResponseBlock& block)
{
    if (!block) return;
    Error error;
    if (statusFromResDict(resDict) != 0) error = extraErrorWithResponseDict(resDict);
    block(inParamFromResDict(resDict), outParamFromResDict(resDict), error);
}

KSError GroupManager::groupError(int code) { return KSError{kGroupErrorDomain, code, {}}; }

std::shared_ptr<GroupService> GroupManager::groupService() { return NetCenter::sharedNetCenter()->groupService(); }
