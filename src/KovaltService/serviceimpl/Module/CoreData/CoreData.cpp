#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/T_MS_Records.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/KSError.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CompanyRows.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/CoreData/StatusNotifier.h"
#include "KovaltService/serviceimpl/Module/CoreData/UdefGroupData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "KovaltService/serviceimpl/Module/WapChannel/Channel.h"
#include "LogProcess/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

// How a failure is contained: a database template that cannot be copied, or a user database
// that cannot be opened, is reported once to the delegate (coreDataError) and leaves no account
// database open; the loading roads then load nothing, and a later opening of the same account
// tries again. Statements that fail are reported by the database front; the in-memory picture
// is kept whatever a write answered. Bad rows (a recent row without a usable key, a room row
// without its room, a department whose parent chain loops) are dropped or left unattached
// instead of breaking the load.

namespace {

// The settings by type number (serviceConfig / setServiceConfigvalue): the configuration row
// each is stored in, the settings record's field that mirrors it (none for types 5 and 6), how
// the value is kept there, and whether a read takes the row rather than the field.
enum class Kept { Text, Switch, Integer, NonZero };
struct SettingDef {
    DBFile file;
    std::int32_t row;
    const char* field;  // of SystemConfig (system rows) or UserConfig (user rows)
    Kept kept;
    bool readsRow;
};
constexpr SettingDef kSettings[] = {
    {DBFile::System, 2, "sysLanguage", Kept::Text, false},         // 0 interface language
    {DBFile::System, 4, "soundEnabled", Kept::Switch, false},      // 1 message sound
    {DBFile::System, 5, "vibrateEnabled", Kept::Switch, false},    // 2 vibration
    {DBFile::User, 5, "mucNotifyEnabled", Kept::Switch, false},    // 3 room join and leave notices
    {DBFile::User, 10, "recordMode", Kept::Integer, false},        // 4 record mode
    {DBFile::System, 12, nullptr, Kept::Integer, true},            // 5 (no named meaning)
    {DBFile::System, 13, nullptr, Kept::Integer, true},            // 6 group service enabled
    {DBFile::User, 11, "createGroupEnabled", Kept::NonZero, true}, // 7 group creation allowed
};
constexpr std::int32_t kCoreDataVersionRow = 1;

// LoginMobileType of the current user on this client.
constexpr std::int32_t kOwnLoginMobileType = 2;
// Transfer-task status: in progress, paused, ended without success.
constexpr std::int32_t kTaskRunning = 1;
constexpr std::int32_t kTaskPaused = 2;
constexpr std::int32_t kTaskFailed = 4;
// Room member status of an invitation sent and its mark after a restart.
constexpr std::int32_t kMemberInvited = 100;
constexpr std::int32_t kMemberInviteLost = 101;
// The delay of the clean-up after a reset.
constexpr double kCleanUpDelaySeconds = 1.0;
// A department chain deeper than this is taken as a loop.
constexpr int kMaxDeptDepth = 256;

// Whether `store` is the shared store in use. Asks without making one: a store that is not
// installed is never the one in use.
bool isStoreInUse(const std::shared_ptr<CoreData>& store)
{
    return store && SharedSeam<CoreData>::current() == store;
}

std::string coreDataAfterAt(const std::string& jid)
{
    const auto at = jid.find('@');
    return at == std::string::npos ? std::string() : jid.substr(at + 1);
}

// The integer a configuration row's text reads as (its leading digits), 0 without one.
std::int64_t coreDataIntegerOf(const std::optional<std::string>& text) { return ns::Value(text.value_or("")).intValue(); }

// True when `parent` is `dept` or lies below it: attaching `dept` under it would close a loop.
bool wouldLoop(const CEIMDept& dept, const std::shared_ptr<CEIMDept>& parent)
{
    int depth = 0;
    for (auto p = parent; p; p = p->ParentDept().lock()) {
        if (p.get() == &dept || ++depth > kMaxDeptDepth) return true;
    }
    return false;
}

// Whether a department or title holds the contact: a download, the database read or a details
// answer placed it, or (stopped) a download took it out of the organisation.
bool heldByTheTree(const CEIMContact& contact)
{
    return contact.Dept().lock() || contact.Title().lock() || contact.Status() == kContactStatusStopped;
}

// What a contact the company listed before its database was read takes from its stored record:
// the photo name and the signature, which the organisation download does not carry, and the
// texts it was listed without (a message's sender is listed with a name at most). What the
// listed entry has stays: it is as new as the store's, or newer.
void takeWhatOnlyTheStoreHolds(CEIMContact& listed, const CEIMContact& stored)
{
    if (const auto photo = stored.PhotoName(); photo && !photo->empty()) {
        if (const auto own = listed.PhotoName(); !own || own->empty()) listed.setPhotoName(photo);
    }
    const auto fill = [](const std::string& own, const std::string& kept, const auto& set) {
        if (own.empty() && !kept.empty()) set(kept);
    };
    fill(listed.Signature(), stored.Signature(), [&](const std::string& v) { listed.setSignature(v); });
    fill(listed.Name(), stored.Name(), [&](const std::string& v) { listed.setName(v); });
    fill(listed.Account(), stored.Account(), [&](const std::string& v) { listed.setAccount(v); });
    fill(listed.Mobile(), stored.Mobile(), [&](const std::string& v) { listed.setMobile(v); });
    fill(listed.Keywords(), stored.Keywords(), [&](const std::string& v) { listed.setKeywords(v); });
}

std::vector<std::shared_ptr<CEIMRecentMsg>> recentRowsOf(const CEIMList& list)
{
    std::vector<std::shared_ptr<CEIMRecentMsg>> rows;
    rows.reserve(static_cast<std::size_t>(list.count()));
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (auto row = list.objectAtIndexAs<CEIMRecentMsg>(i)) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// A notification the store observes: its name, whether it is registered through the net
// center's forwarding (engine events) or on the default centre directly (step notifications),
// and its handler (null while the work it triggers is not built: the notification is ignored).
struct CoreData::Observed {
    const char* name;
    bool throughNetCenter;
    void (CoreData::*handler)(const ns::Notification&);
};

const std::vector<CoreData::Observed>& CoreData::observedNotifications()
{
    static const std::vector<Observed> kObserved = {
        {kNCVCardLocDidReceivedNotification, true, &CoreData::processVCard},
        {kNCVCardUnDidReceivedNotification, true, &CoreData::processUnVCard},
        {kNCLocCorpInfoNotification, true, &CoreData::processCompanyInfo},
        {kNCUnCorpInfoNotification, true, &CoreData::processUnCompanyInf},
        {kNCVCardUpdateNotification, true, &CoreData::processUpdateVCardPhoto},
        {kNCVCardDeleteNotification, true, &CoreData::processDeleteVCardPhoto},
        {kNCContactStatusNotification, true, &CoreData::processContactStatus},
        {kNCContactPresenceNotification, true, &CoreData::processContactsPresence},
        {kNCContactPushStatusNotification, true, &CoreData::processContactPushStatus},
        {kNCContactPushPresenceNotification, true, &CoreData::processContactsPushPresence},
        {kNCContactSignatureNotification, true, &CoreData::processContactsSignature},
        {kNCSyncMsgNotification, true, &CoreData::processSYNCMessageFromServer},
        {kNCOfflineHeadNotification, true, &CoreData::processOfflineMsgHead},
        {kNCSUCReceiveOfflineMsgNotification, true, &CoreData::processOfflineMsg},
        {kNCOrgUserDidReceivedNotification, true, &CoreData::processOrgGetUser},
        {kNCClientVersionNotification, true, &CoreData::processClientVersion},
        {kNCAppVersionNotification, true, &CoreData::processAppVersion},
        {kCmdDidFinish, false, &CoreData::processCMDFinish},
        {kCmdDidNext, false, &CoreData::processCMDNext},
        {kNCOrgVersionDidReceivedNotification, true, &CoreData::processOrgVersion},
        {kNCUnionVersionDidReceivedNotification, true, &CoreData::processUnCorpVersion},
        {kNCUnionListDidReceivedNotification, true, &CoreData::processUnCorpList},
        {kNCUnionUserDidReceivedNotification, true, &CoreData::processUnCorpContacts},
        {"NCUdefVersionDidReceivedNotification", true, &CoreData::processUdefVersion},
        {"NCUdefListDidReceivedNotification", true, &CoreData::processUdefList},
        {"NCUdefUserDidReceivedNotification", true, &CoreData::processUdefContacts},
    };
    return kObserved;
}

// ---- life ----

CoreData::CoreData()
    : sysConfig_(std::make_shared<SystemConfig>()),
      userConfig_(std::make_shared<UserConfig>()),
      udefGroup_(std::make_shared<KSUdefGroup>()),
      unCorp_(std::make_shared<KSUnCorp>()),
      messageList_(std::make_shared<CEIMList>()),
      unknowCorpList_(std::make_shared<CEIMList>()),
      strangerList_(std::make_shared<CEIMList>()),
      mmNotifier_(std::make_shared<MucHistroyMsgNotifier>()),
      statusNotifier_(std::make_shared<StatusNotifier>())
{
}

CoreData::~CoreData()
{
    if (started_) {
        // The shared modules report to one store. A store that goes hands them back to the
        // shared store when that one was started (a store made beside it, as tests do, and
        // dropped again must not leave the shared store deaf to new messages), else to nobody.
        // Only when no later store took a module over.
        const auto shared = SharedSeam<CoreData>::current();
        CoreData* heir = shared && shared.get() != this && shared->started_ ? shared.get() : nullptr;
        if (recentCenter_ && recentCenter_->delegate() == this) {
            recentCenter_->reset();
            recentCenter_->setDelegate(heir);
        }
        const auto channel = Channel::sharedChannel();
        if (channel->delegate() == this) channel->setDelegate(heir);
        netCenter_->removeObserver(this);
        ns::NotificationCenter::defaultCenter().removeObserver(this);
    }
    statusNotifier_->setNotice(nullptr);
    statusNotifier_->cancel();
    mmNotifier_->setSinks(nullptr, nullptr);
    mmNotifier_->cancelMUCMsgNotifier();
    mmNotifier_->cancelGroupMsgNotifier();
}

std::shared_ptr<CoreData> CoreData::sharedCoreData() { return SharedSeam<CoreData>::get(); }

std::shared_ptr<CoreData> CoreData::makeProvisional()
{
    auto store = std::make_shared<CoreData>();
    store->start();
    return store;
}

void CoreData::start()
{
    if (started_) return;
    started_ = true;
    netCenter_ = NetCenter::sharedNetCenter();
    recentCenter_ = RecentMsgCenter::sharedRecentMsgCenter();
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    for (const Observed& observed : observedNotifications()) {
        ns::NotificationHandler handler = [weak, method = observed.handler](const ns::Notification& n) {
            if (method == nullptr) return;
            auto self = weak.lock();
            // Only the store in use handles events: one that was replaced as the shared store
            // (and is kept alive by a caller) neither writes nor asks the server for anything.
            if (!isStoreInUse(self)) return;
            const auto work = self->enterWork();
            if (work) ((*self).*method)(n);
        };
        if (observed.throughNetCenter)
            netCenter_->addObserverselectornameobject(this, std::move(handler), observed.name);
        else
            ns::NotificationCenter::defaultCenter().addObserver(this, std::move(handler), observed.name);
    }
    mmNotifier_->setSinks(
        [weak](const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory) {
            auto self = weak.lock();
            if (!self) return;
            if (const auto work = self->enterWork()) self->updateRecentMsgWithMucMsgisHistroy(msg, isHistory);
        },
        [weak](const std::shared_ptr<CEIMKVGroupMsg>& msg) {
            auto self = weak.lock();
            if (!self) return;
            if (const auto work = self->enterWork()) self->updateRecentMsgWithGroupMsg(msg);
        });
    statusNotifier_->setNotice([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (CoreDataDelegate* target = self->delegate()) target->didUpdateContactsOnlineStatus();
    });
    recentCenter_->setDelegate(this);
    Channel::sharedChannel()->setDelegate(this);
}

// The shared database front is never destroyed (see SharedSeam), so the reference stays good
// on any thread for as long as the process runs.
CMobileDB& CoreData::db() { return Database::sharedDatabase()->database(); }

StoreWork::Scope CoreData::enterWork() { return work_->enter(); }

bool CoreData::listsStep(const ns::Object& step)
{
    std::lock_guard lock(fieldsMutex_);
    return std::any_of(dataDownloadStepList_.begin(), dataDownloadStepList_.end(),
                       [&](const std::shared_ptr<ns::Object>& listed) { return listed.get() == &step; });
}

void CoreData::reportError(const KSError& error)
{
    if (CoreDataDelegate* target = delegate()) target->coreDataError(error);
}

// ---- fields ----

std::shared_ptr<CEIMLocContact> CoreData::curContact()
{
    std::lock_guard lock(fieldsMutex_);
    return curContact_;
}
void CoreData::setCurContact(const std::shared_ptr<CEIMLocContact>& contact)
{
    std::lock_guard lock(fieldsMutex_);
    curContact_ = contact;
}
std::shared_ptr<CEIMLocCompany> CoreData::locCorp()
{
    std::lock_guard lock(fieldsMutex_);
    return locCorp_;
}
std::shared_ptr<KSUnCorp> CoreData::unCorp() { return unCorp_; }
std::shared_ptr<KSUdefGroup> CoreData::udefGroup() { return udefGroup_; }
std::shared_ptr<UserConfig> CoreData::userConfig()
{
    std::lock_guard lock(fieldsMutex_);
    return userConfig_;
}
std::shared_ptr<SystemConfig> CoreData::sysConfig() { return sysConfig_; }
std::shared_ptr<CEIMList> CoreData::messageList() { return messageList_; }
std::shared_ptr<CEIMList> CoreData::unknowCorpList() { return unknowCorpList_; }
std::shared_ptr<CEIMList> CoreData::strangerList() { return strangerList_; }
bool CoreData::roomIsOpen() { return roomIsOpen_.load(); }
void CoreData::setRoomIsOpen(bool open) { roomIsOpen_.store(open); }
int CoreData::mailUnreadCount() { return mailUnreadCount_.load(); }
void CoreData::setMailUnreadCount(int count) { mailUnreadCount_.store(count); }
bool CoreData::isAutoLogin() { return isAutoLogin_.load(); }
void CoreData::setIsAutoLogin(bool isAutoLogin) { isAutoLogin_.store(isAutoLogin); }
CoreDataDelegate* CoreData::delegate() { return delegate_.load(); }
void CoreData::setDelegate(CoreDataDelegate* delegate) { delegate_.store(delegate); }
std::shared_ptr<UdefGroupData> CoreData::udefGroupData() { return UdefGroupData::sharedUdefGroupData(); }
std::shared_ptr<MucHistroyMsgNotifier> CoreData::mmNotifier() { return mmNotifier_; }

std::optional<std::string> CoreData::jid()
{
    std::lock_guard lock(fieldsMutex_);
    return jid_;
}
void CoreData::setJid(const std::optional<std::string>& jid)
{
    std::lock_guard lock(fieldsMutex_);
    jid_ = jid;
}

std::vector<std::string> CoreData::msgList()
{
    std::lock_guard lock(msgListMutex_);
    return msgList_;
}

std::vector<std::shared_ptr<ns::Object>> CoreData::dataDownloadStepList()
{
    std::lock_guard lock(fieldsMutex_);
    return dataDownloadStepList_;
}

ns::Dictionary CoreData::downloadCorpInfoDict()
{
    std::lock_guard lock(fieldsMutex_);
    return downloadCorpInfoDict_;
}

void CoreData::setLoginModule(std::shared_ptr<Login> login)
{
    std::lock_guard lock(fieldsMutex_);
    login_ = std::move(login);
}

std::shared_ptr<Login> CoreData::loginModule()
{
    {
        std::lock_guard lock(fieldsMutex_);
        if (login_) return login_;
    }
    return Login::sharedLogin();
}

std::optional<ns::Date> CoreData::serverData()
{
    std::lock_guard lock(fieldsMutex_);
    return serverData_;
}

void CoreData::setServerData(const std::optional<ns::Date>& date)
{
    std::lock_guard lock(fieldsMutex_);
    serverData_ = date;
}

void CoreData::setInviteTimerForRoom(const std::string& roomId, std::function<void()> cancel)
{
    std::function<void()> replaced;
    {
        std::lock_guard lock(fieldsMutex_);
        auto& slot = mucInviteTimeDict_[roomId];
        replaced = std::exchange(slot, std::move(cancel));
    }
    if (replaced) replaced();
}

// ---- locked access ----

void CoreData::fetchUdefGroup(const std::function<void(KSUdefGroup& store)>& block)
{
    if (!udefGroup_ || !block) return;
    std::lock_guard lock(udefGroup_->groupListLock());
    block(*udefGroup_);
}

void CoreData::fetchUnCorp(const std::function<void(KSUnCorp& store)>& block)
{
    if (!unCorp_ || !block) return;
    std::lock_guard lock(unCorp_->unCorpListLock());
    const KSUnCorp::PublishOnExit publish{*unCorp_};
    block(*unCorp_);
}

CoreData::DirectoryLocks CoreData::lockDirectory(const std::weak_ptr<CEIMCompany>& company)
{
    DirectoryLocks held;
    if (udefGroup_) held.groups = std::unique_lock(udefGroup_->groupListLock());
    if (auto owner = company.lock()) {
        held.companyLock = std::unique_lock(owner->objectLock());
        held.company = std::move(owner);
    }
    return held;
}

void CoreData::fetchMessageList(const std::function<void(const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows)>& block)
{
    if (!messageList_ || !block) return;
    ns::synchronized(*messageList_, [&] { block(recentRowsOf(*messageList_)); });
}

void CoreData::enumerateMessageList(
    const std::function<void(const std::shared_ptr<CEIMRecentMsg>& row, std::size_t index, bool& stop)>& block)
{
    if (!messageList_ || !block) return;
    ns::synchronized(*messageList_, [&] {
        bool stop = false;
        for (std::int32_t i = 0; i < messageList_->count() && !stop; ++i) {
            if (auto row = messageList_->objectAtIndexAs<CEIMRecentMsg>(i)) block(row, static_cast<std::size_t>(i), stop);
        }
    });
}

// ---- ending a login, reset, offline ----

void CoreData::dataManagement()
{
    roomIsOpen_.store(false);
    statusNotifier_->cancel();
    mmNotifier_->cancelMUCMsgNotifier();
    mmNotifier_->cancelGroupMsgNotifier();
}

void CoreData::stopStep()
{
    std::vector<std::shared_ptr<ns::Object>> released;  // released last: they stop observing
    {
        std::lock_guard lock(fieldsMutex_);
        released.swap(dataDownloadStepList_);
    }
    // A step or handler already running finishes before the caller goes on to close or reset
    // what it reaches; one that starts later finds its step no longer listed and does nothing.
    if (!work_->waitIdle()) KSLogService("[STEP]the store's work did not end in time at the stop");
}

void CoreData::resetUserData()
{
    std::map<std::string, std::function<void()>> timers;
    {
        std::lock_guard account(accountMutex_);
        {
            // The account's settings go with it: the next account starts from the defaults.
            std::lock_guard settings(userSettingsMutex_);
            userSettingsOpen_ = false;
            ++userSettingsEpoch_;
            pendingUserSettings_.clear();
            std::lock_guard lock(fieldsMutex_);
            userConfig_ = std::make_shared<UserConfig>();
        }
        udefGroup_->reset();
        unCorp_->reset();
        scheduleCleanUp(++accountGeneration_);
        {
            std::lock_guard lock(fieldsMutex_);
            curContact_.reset();
            jid_.reset();
            timers.swap(mucInviteTimeDict_);
        }
        isAutoLogin_.store(false);
        mailUnreadCount_.store(0);
    }
    for (auto& [roomId, cancel] : timers) {
        if (cancel) cancel();
    }
    RecentMsgCenter::sharedRecentMsgCenter()->reset();
    IM::sharedIM()->reset();
    Message::sharedMessage()->reset();
    NetCenter::sharedNetCenter()->reset();
    Channel::sharedChannel()->reset();
    FileTransferCenter::sharedFTCenter()->reset();
}

void CoreData::channeldidReceiveWapTokentoken(Channel&, int code, const std::optional<std::string>& token)
{
    channeldidReceiveWapTokentoken(code, token);
}

void CoreData::scheduleCleanUp(std::uint64_t generation)
{
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    dispatch::after(kCleanUpDelaySeconds, dispatch::mainQueue(), [weak, generation] {
        auto self = weak.lock();
        // A store no longer in use leaves the shared modules and the database front alone: they
        // serve the store installed since (the same rule as for the events it observes).
        if (!isStoreInUse(self)) return;
        std::lock_guard account(self->accountMutex_);
        // Only the account that was reset is cleared: not when another reset followed (its own
        // clean-up comes), nor when an account was opened since (it took over and cleared it).
        if (self->accountGeneration_.load() != generation || self->dataGeneration_.load() == generation) return;
        self->cleanUpResetAccountLocked();
        self->dataGeneration_.store(generation);
    });
}

void CoreData::adoptAccountLocked()
{
    const std::uint64_t current = accountGeneration_.load();
    if (dataGeneration_.load() == current) return;
    cleanUpResetAccountLocked();
    dataGeneration_.store(current);
}

void CoreData::cleanUpResetAccountLocked()
{
    {
        std::lock_guard lock(fieldsMutex_);
        downloadCorpInfoDict_ = ns::Dictionary();
    }
    ns::synchronized(*messageList_, [&] { messageList_->removeAllObjects(); });
    ns::synchronized(*unknowCorpList_, [&] { unknowCorpList_->removeAllObjects(); });
    ns::synchronized(*strangerList_, [&] { strangerList_->removeAllObjects(); });
    std::shared_ptr<CEIMLocCompany> company = locCorp();
    if (company) {
        ns::synchronized(*company, [&] {
            std::lock_guard lock(fieldsMutex_);
            if (locCorp_ == company) locCorp_.reset();
        });
    }
    Database::sharedDatabase()->reset();
}

void CoreData::markRunningRoomsOffline()
{
    std::string me;
    if (auto cur = curContact()) me = cur->JID();
    if (me.empty()) me = jid().value_or("");
    RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) {
        for (std::int32_t i = 0; i < rooms.count(); ++i) {
            auto room = rooms.objectAtIndexAs<CEIMMUCRoom>(i);
            if (!room) continue;
            setIJoinTrigger(*room, 0);
            if (auto member = mucContact(*room, me)) member->setisIn(kRoomPresenceOut);
        }
    });
}

void CoreData::setOfflineStatus()
{
    markRunningRoomsOffline();
    FileTransferCenter::sharedFTCenter()->processNetDisconnect();
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, nullptr);
}

void CoreData::setOfflineStatusForiPad()
{
    fetchUdefGroup([](KSUdefGroup& groups) { updateOfflineStatus(groups); });
    fetchUnCorp([](KSUnCorp& partners) { updateOfflineStatus(partners); });
    markRunningRoomsOffline();
    if (auto company = locCorp()) updateOfflineStatus(*company);
    CoreDataDelegate* target = delegate();
    if (target != nullptr) target->didUpdateContactsOnlineStatus();
    // The user too, placed anew in its lists as any contact going offline is (the user may be
    // missing from the company's list, which the marking above walked).
    if (auto cur = curContact()) {
        underDirectoryLocks(cur->Company(), [&] {
            cur->setPushStatus(0);
            updateOnlineStatus(*cur, kPresenceOffline);
        });
    }
    if (target != nullptr) target->didUpdateContactsOnlineStatus();
    FileTransferCenter::sharedFTCenter()->cancelAllFTTask();
    if (target != nullptr) target->coreDatamessageStatusChanged(*this, nullptr);
}

// ---- settings ----

namespace {

// Sets the settings record's field of `def` (when it has one) to `value`.
void setSettingField(ns::Object& record, const SettingDef& def, std::uint8_t value)
{
    if (def.field == nullptr) return;
    switch (def.kept) {
    case Kept::Text: (void)record.setValueForKey(def.field, ns::Value(std::to_string(value))); break;
    case Kept::Switch: (void)record.setValueForKey(def.field, ns::Value(value == 1)); break;
    case Kept::NonZero: (void)record.setValueForKey(def.field, ns::Value(value != 0)); break;
    case Kept::Integer: (void)record.setValueForKey(def.field, ns::Value(static_cast<int>(value))); break;
    }
}

}  // namespace

std::uint8_t CoreData::serviceConfig(int key)
{
    if (key < 0 || key >= static_cast<int>(std::size(kSettings))) return 0;  // no caller uses other numbers
    const SettingDef& def = kSettings[key];
    std::int64_t value = 0;
    if (def.readsRow) {
        if (def.file == DBFile::System) {
            value = coreDataIntegerOf(db().MS_Config_QueryDataByID(def.row));
        } else {
            std::lock_guard settings(userSettingsMutex_);
            if (userSettingsOpen_) {
                value = coreDataIntegerOf(db().MU_Config_QueryDataByID(def.row));
            } else if (const auto kept = pendingUserSettings_.find(key); kept != pendingUserSettings_.end()) {
                value = kept->second;
            }
        }
    } else {
        const std::shared_ptr<ns::Object> record = def.file == DBFile::System ? std::shared_ptr<ns::Object>(sysConfig_)
                                                                              : userConfig();
        value = record->valueForKey(def.field).intValue();
    }
    return static_cast<std::uint8_t>(value & 0xff);
}

void CoreData::setServiceConfigvalue(int key, std::uint8_t value)
{
    if (key < 0 || key >= static_cast<int>(std::size(kSettings))) return;  // no caller uses other numbers
    const SettingDef& def = kSettings[key];
    // The row keeps the decimal text of the value as passed (a switch written as 2 reads as off).
    const std::string text = std::to_string(value);
    if (def.file == DBFile::System) {
        setSettingField(*sysConfig_, def, value);
        T_MS_Config row;
        row.configid = def.row;
        row.strval = text;
        (void)db().MS_Config_UpdateData(row);
        return;
    }
    std::lock_guard settings(userSettingsMutex_);
    setSettingField(*userConfig(), def, value);
    if (!userSettingsOpen_) {
        pendingUserSettings_[key] = value;  // stored once an account's database opens
        return;
    }
    T_MU_Config row;
    row.configID = def.row;
    row.configValue = text;
    (void)db().MU_Config_InsertData(row);
}

std::uint64_t CoreData::closeUserSettings()
{
    std::lock_guard settings(userSettingsMutex_);
    userSettingsOpen_ = false;
    return ++userSettingsEpoch_;
}

void CoreData::openUserSettings(std::uint64_t epoch, bool existing)
{
    std::lock_guard settings(userSettingsMutex_);
    if (epoch != userSettingsEpoch_) return;  // closed again since (a reset, another account)
    const auto config = userConfig();
    for (const auto& [key, value] : pendingUserSettings_) {
        const SettingDef& def = kSettings[key];
        // An existing database's own value stands (see setServiceConfigvalue).
        if (existing) {
            if (const auto stored = db().MU_Config_QueryDataByID(def.row)) {
                setSettingField(*config, def, static_cast<std::uint8_t>(coreDataIntegerOf(stored) & 0xff));
                continue;
            }
        }
        T_MU_Config row;
        row.configID = def.row;
        row.configValue = std::to_string(value);
        (void)db().MU_Config_InsertData(row);
    }
    pendingUserSettings_.clear();
    userSettingsOpen_ = true;
}

void CoreData::updateMSConfigvalue(int rowId, const std::string& value)
{
    const bool on = coreDataIntegerOf(value) == 1;
    switch (rowId) {
    case 1: sysConfig_->setsysDBVersion(value); break;
    case 2: sysConfig_->setsysLanguage(value); break;
    case 4: sysConfig_->setsoundEnabled(on); break;
    case 5: sysConfig_->setvibrateEnabled(on); break;
    case 6: sysConfig_->setrotateEnabled(on); break;
    case 7: sysConfig_->setnewestVersion(value); break;
    case 8: sysConfig_->setdyncTotalVersion(value); break;
    case 9: sysConfig_->setdyncDownloadURL(value); break;
    case 10: sysConfig_->setdyncEnabled(on); break;
    default: break;  // kept only in the database
    }
    T_MS_Config row;
    row.configid = rowId;
    row.strval = value;
    (void)db().MS_Config_UpdateData(row);
}

void CoreData::updateLoginInfoOptionValue(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    if (!loginInfo) return;
    (void)db().MS_LoginInfo_UpdateOptionValueatConnectES(loginInfo.get(), autoLoginEIMServer(*loginInfo));
}

void CoreData::handleLogFile()
{
    if (!Log::InitmoduleLogType(KSLogDirectory() / "log.txt", std::string_view("0"))) return;
    const std::string banner = fmt::format("\n\n{0}\n{1} 日志信息 {2}\n{0}\n", std::string(72, '*'),
                                           std::string(30, '*'), std::string(34, '*'));
    Log::AddLogInfobufbufLensubModule(1, banner, -1, 0);
}

// ---- lookups ----

std::shared_ptr<CEIMMUCRoom> CoreData::fetchMUCRoomcheckDB(const std::string& roomId, bool checkDB)
{
    std::shared_ptr<CEIMMUCRoom> room;
    RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList(
        [&](CEIMList& rooms) { room = rooms.searchAs<CEIMMUCRoom>(roomId); });
    if (room) return room;
    enumerateMessageList([&](const std::shared_ptr<CEIMRecentMsg>& row, std::size_t, bool& stop) {
        if (row->MsgType() != kMsgTypeMUC || row->MsgRecordID() != roomId || !row->MsgObj()) return;
        if (auto muc = std::dynamic_pointer_cast<CEIMMUC>(row->MsgObj())) room = muc->MUCRoom();
        stop = true;
    });
    if (room || !checkDB) return room;
    room = db().MU_MUCRoom_QueryDataWithRoomID(roomId);
    if (room) processMUCContactForRoom(room);
    return room;
}

std::shared_ptr<CEIMRecentMsg> CoreData::queryMUCRoomRecentMsg(const std::string& roomId)
{
    const auto roomRow = [&](CEIMList& list) {
        return ns::synchronized(list, [&]() -> std::shared_ptr<CEIMRecentMsg> {
            auto row = list.searchAs<CEIMRecentMsg>(roomId);
            return row && row->MsgType() == kMsgTypeMUC ? row : nullptr;
        });
    };
    if (auto row = roomRow(*RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList())) return row;
    if (auto row = roomRow(*messageList_)) return row;
    const auto company = locCorp();
    auto row = db().MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(
        kMsgTypeMUC, roomId, company ? std::optional<std::string>(company->ObjID()) : std::nullopt);
    if (row) reprocessingRecentMsg(row);
    return row;
}

// ---- start-up ----

void CoreData::initSystemData(int clientKind)
{
    auto front = Database::sharedDatabase();
    CMobileDB& database = front->database();
    const std::filesystem::path path = KSApplicationDirectory(true) / Database::kSystemDBName;
    ns::FileManager& files = ns::FileManager::defaultManager();
    if (files.fileExistsAtPath(path) && database.MS_OpenDBwithKey(path, DBKey::databaseKey())) {
        std::vector<T_MS_Config> rows;
        (void)database.MS_Config_QueryData(&rows);
        bool oldest = false;
        for (const T_MS_Config& row : rows) {
            if (row.configid != kCoreDataVersionRow) continue;
            oldest = row.strval == std::optional<std::string>("1.0.0");
            break;
        }
        std::vector<std::shared_ptr<CEIMLoginInfo>> history;
        if (oldest) (void)database.MS_LoginInfo_QueryData(&history);
        database.MS_CloseDB();
        if (oldest) {
            // The oldest layout is not stepped: its login history is handed over, and the file
            // made anew from the template.
            if (CoreDataDelegate* target = delegate())
                target->coreDatadeprecatediPadV100SystemDatabseFileAndExportLoginInfoHistroy(*this, history);
            (void)files.removeItemAtPath(path);
        }
    }
    KSError error;
    if (front->initSystemDatabaseFile(&error) != 0) {
        reportError(error);
        return;  // nothing is open: no settings and no login history to load
    }
    front->loadSystemConfigInfo(*sysConfig_);
    if (sysConfig_->sysDBVersion() != std::optional<std::string>(Database::kCurrentVersion))
        front->updateSystemDatabaseStructure();
    auto login = loginModule();
    login->loadLoginInfo();
    if (clientKind != 0) return;

    bool autoLogin = false;
    KSError openError;
    auto info = login->loadAutoLoginInfo();
    if (info) {
        std::lock_guard account(accountMutex_);
        if (loadUserDatabaseFileWithJIDclientReserror(info->JID(), info->Resource(), &openError)) {
            makeCompanyPlaceholder(info->JID());
            loadUserDataFromDatabase();
            autoLogin = true;
        }
    }
    if (openError.code != 0) reportError(openError);
    isAutoLogin_.store(autoLogin);
    CoreDataDelegate* target = delegate();
    if (target == nullptr) return;
    if (autoLogin) {
        target->coreDatafinishInitializeServiceForAutoLoginloginInfo(
            *this, RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList(), info);
        return;
    }
    KSLoginInfoList list;
    const auto logins = login->loginList();
    for (std::int32_t i = 0; logins && i < logins->count(); ++i) {
        if (auto entry = logins->objectAtIndexAs<CEIMLoginInfo>(i)) list.push_back(std::move(entry));
    }
    target->coreDatafinishInitializeServiceForLogin(*this, list);
}

// ---- opening an account ----

void CoreData::initUserDirectory(const std::string& jid)
{
    if (ns::FileManager::defaultManager().fileExistsAtPath(KSHomeDirectoryForJID(jid, false))) return;
    if (KSHomeDirectoryForJID(jid, true).empty()) return;  // not a usable folder name
    (void)KSUserPhotoDirectory(jid);
    (void)KSMsgRecordsDirectory(jid);
    (void)KSImageDirectory(jid);
    (void)KSAudioDirectory(jid);
    (void)KSVideoDirectory(jid);
    (void)KSRecvFilesDirectory(jid);
    (void)KSUdefFacesDirectory(jid);
}

bool CoreData::loadUserDatabaseFileWithJIDclientReserror(const std::string& jid, const std::optional<std::string>&,
                                                         KSError* error)
{
    std::lock_guard account(accountMutex_);
    adoptAccountLocked();
    CMobileDB& database = db();
    // The open account answers at once; after a failed attempt nothing is open, and the opening
    // is tried again.
    if (this->jid() == jid && database.isOpen(DBFile::User)) return true;
    const std::uint64_t settingsEpoch = closeUserSettings();
    setJid(jid);
    initUserDirectory(jid);
    const std::filesystem::path folder = KSMsgRecordsDirectory(jid);
    const auto unavailable = [&] {
        if (error != nullptr)
            *error = KSError{KSError::kServiceDomain, KSError::kDatabaseUnavailable, "failed to open database..."};
        return false;
    };
    if (folder.empty()) return unavailable();
    const std::filesystem::path path = folder / (jid + ".db");
    auto front = Database::sharedDatabase();
    database.setDelegate(front.get());
    if (ns::FileManager::defaultManager().fileExistsAtPath(path)) {
        if (!database.MU_OpenDBwithKey(path, DBKey::databaseKey())) return unavailable();
        std::string version;
        (void)database.MU_Config_QueryDataByIDvalue(kCoreDataVersionRow, version);
        // An older file steps to the current layout; one at the current version gains the
        // indexes declared since it was made.
        if (NSStringAdditions::numericVersionCompare(version, Database::kCurrentVersion) !=
            NSStringAdditions::OrderedDescending)
            (void)database.UserDBUpdateWithVersion(Database::kCurrentVersion);
        openUserSettings(settingsEpoch, true);
        return true;
    }
    if (!Database::copyTemplate("KovaltUser", path, error)) return false;
    // The new file's first open (its encryption and two key derivations) runs beside the login
    // download's first steps, which wait on the network, not on the file: every use of the file
    // waits for the open, and a failed open is reported when it ends.
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    // The settings written before the account was open are stored once the open has succeeded
    // (until then they stay kept in memory).
    database.MU_OpenDBwithKeyInBackground(path, DBKey::databaseKey(), [weak, settingsEpoch](bool opened, const DBError&) {
        const auto self = weak.lock();
        if (!self) return;
        if (opened) {
            // A store no longer in use leaves the database front alone: it serves another.
            if (isStoreInUse(self)) self->openUserSettings(settingsEpoch, false);
            return;
        }
        self->reportError(KSError{KSError::kServiceDomain, KSError::kDatabaseUnavailable, "failed to open database..."});
    });
    return false;
}

void CoreData::initUserData(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    if (!loginInfo) return;
    KSError error;
    (void)loadUserDatabaseFileWithJIDclientReserror(loginInfo->JID(), loginInfo->Resource(), &error);
    if (error.code != 0) reportError(error);
}

void CoreData::makeCompanyPlaceholder(const std::string& jid)
{
    std::shared_ptr<CEIMLocCompany> company;
    {
        std::lock_guard lock(fieldsMutex_);
        if (!locCorp_) locCorp_ = std::make_shared<CEIMLocCompany>();
        company = locCorp_;
        company->setLoadStatus(kOrgLoadLoading);
        company->setLoadType(Database::kLoadedFromServer);
        company->setLoadUser(false);
        company->setObjID(coreDataAfterAt(jid));
    }
    // Held by the store, the company is reachable from every thread from now on.
    company->publishDirectory();
}

void CoreData::makeCurContactPlaceholder(const std::string& jid, const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    const auto company = locCorp();
    auto contact = curContact();
    if (!contact) contact = std::make_shared<CEIMLocContact>();
    contact->setObjID(beforeAt(jid));
    contact->setJID(jid);
    contact->setCompany(company);
    contact->setLoginMobileType(kOwnLoginMobileType);
    if (loginInfo) {
        contact->setAccount(loginInfo->Account());
        contact->setPhotoName(loginInfo->UserPhotoFilePath());
        contact->setName(loginInfo->Name().empty() ? loginInfo->LoginName() : loginInfo->Name());
    }
    if (company) ns::synchronized(*company, [&] { (void)company->ContactList()->appendaKey(contact, contact->ObjID()); });
    setCurContact(contact);
}

void CoreData::saveLoginInfo(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    if (!loginInfo) return;
    std::lock_guard account(accountMutex_);
    adoptAccountLocked();
    if (locCorp() || curContact()) return;
    makeCompanyPlaceholder(loginInfo->JID());
    locCorp()->setCode(coreDataAfterAt(loginInfo->Account()));
    makeCurContactPlaceholder(loginInfo->JID(), loginInfo);
}

void CoreData::loadDataFromDatabaseForiPadWithJID(const std::string& jid)
{
    if (jid.empty()) return;
    KSError error;
    {
        std::lock_guard account(accountMutex_);
        adoptAccountLocked();
        if (auto company = locCorp(); company && !company->OrgVersion().empty()) return;
        makeCompanyPlaceholder(jid);
        makeCurContactPlaceholder(jid, nullptr);
        if (loadUserDatabaseFileWithJIDclientReserror(jid, std::nullopt, &error)) loadUserDataFromDatabase();
    }
    if (error.code != 0) reportError(error);
}

void CoreData::loadDataFromDatabaseForSwitchAccount(const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    if (!loginInfo) return;
    KSError error;
    {
        std::lock_guard account(accountMutex_);
        adoptAccountLocked();
        if (!locCorp() && !curContact()) {
            makeCompanyPlaceholder(loginInfo->JID());
            makeCurContactPlaceholder(loginInfo->JID(), loginInfo);
        }
        if (loadUserDatabaseFileWithJIDclientReserror(loginInfo->JID(), loginInfo->Resource(), &error))
            loadUserDataFromDatabase();
    }
    isAutoLogin_.store(true);
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishLoadUserDataForSwitchAccount(*this, loginInfo);
    if (error.code != 0) reportError(error);
}

void CoreData::loadUserDataFromDatabase()
{
    std::lock_guard account(accountMutex_);
    const auto config = userConfig();
    if (config->userDBVersion() && !config->userDBVersion()->empty()) return;  // loaded already
    const std::string accountJid = jid().value_or("");
    KSLogService(fmt::format("loading the account's data from its database"));
    auto front = Database::sharedDatabase();
    front->loadUserConfig(*config);
    if (!locCorp()) makeCompanyPlaceholder(accountJid);
    const auto company = locCorp();
    (void)db().MU_Company_QueryDatawithCID(company, company->ObjID());
    company->setLoadStatus(kOrgLoadLoaded);
    company->setLoadType(Database::kLoadedFromDatabase);
    company->setLoadUser(true);
    // The user's contact made before the database was read stays the user's contact: the read
    // completes it (or a download placed it already: the home screen reads the database while
    // the first login's download runs), so that no second contact for the user stands in the
    // department's list beside it, counted and stored apart from it.
    const auto previous = curContact();
    updateCompanyDataFromDatabase();

    const std::string uid = beforeAt(accountJid);
    const auto me = ns::synchronized(*company, [&] {
        auto found = company->ContactList()->searchAs<CEIMLocContact>(uid);
        if (!found) {
            found = std::make_shared<CEIMLocContact>();
            found->setObjID(uid);
            found->setJID(accountJid);
            found->setCompany(company);
            (void)company->ContactList()->appendaKey(found, uid);
        }
        return found;
    });
    setCurContact(me);
    // A record read back starts offline; a contact kept keeps what the login set meanwhile.
    if (me != previous) underDirectoryLocks(company, [&] { updateOnlineStatusresource(*me, kPresenceOffline, ""); });
    loginModule()->updateNamenamephoto(accountJid, me->Name(), me->PhotoName().value_or(""));

    fetchUnCorp([&](KSUnCorp& partners) {
        front->loadUnCompanyDatalocCorpID(partners, company->ObjID());
        const bool known = config->unCorpVersion() && !config->unCorpVersion()->empty();
        partners.setloadStatus(known ? kOrgLoadLoaded : kOrgLoadFailed);
    });
    fetchUdefGroup([&](KSUdefGroup& groups) {
        front->loadUdefGroupData(groups);
        updateUdefGroupContactData();
        const bool known = config->udefVersion() && !config->udefVersion()->empty();
        groups.setloadStatus(known ? kOrgLoadLoaded : kOrgLoadFailed);
    });
    loadHistroyMessage();
    KSLogService(ns::synchronized(*company, [&] {
        return fmt::format("loaded {} departments and {} contacts", company->AllDeptList()->count(), company->ContactList()->count());
    }));
}

void CoreData::updateCompanyDataFromDatabase()
{
    const auto company = locCorp();
    if (!company) return;
    const std::string cid = company->ObjID();
    CMobileDB& database = db();

    // Everything is read first; the lists are filled afterwards under the company's lock, which
    // is not held while the database answers.
    std::vector<std::shared_ptr<CEIMDept>> depts;
    (void)database.MU_Dept_QueryDatadataListlocCompanyID(cid, depts, cid);
    std::vector<std::shared_ptr<CEIMTitle>> titles;
    (void)database.MU_Title_QueryDatadataListlocCompanyID(cid, titles, cid);
    // The links of every contact in two reads, not two queries per contact.
    std::vector<std::shared_ptr<CEIMLocContact>> contacts;
    (void)database.MU_Contact_QueryDatadataList(std::nullopt, contacts);
    CMobileDB::ContactLinks links;
    links.reserve(contacts.size());
    (void)database.MU_Contact_QueryDeptIDsByUID(links);
    (void)database.MU_ContactTitle_QueryLinksByUID(links);

    ns::synchronized(*company, [&] {
        // A department or contact the company lists already (a download ran first, a message's
        // sender was listed) stays, and its stored record is left out, so that no list holds a
        // copy of what another lists; the listed entry takes what only the store holds.
        std::erase_if(depts, [&](const std::shared_ptr<CEIMDept>& dept) {
            const auto listed = company->searchDept(dept->ObjID());
            // The download does not carry the expanded state the user left the department in.
            if (listed && dept->IsExpended() && !listed->IsExpended()) listed->setIsExpended(true);
            return listed != nullptr;
        });
        for (const auto& dept : depts) {
            dept->setCompany(company);
            dept->ContactList()->ElementList_Hash()->reserve(static_cast<std::size_t>(std::max(0, dept->ContactCount())));
            Database::markReadBack(*dept);
            if (dept->ParentDeptID() == "-1") {
                dept->setLevel(1);
                (void)company->HeadDeptList()->appendaKey(dept, dept->ObjID());
            }
            (void)company->AllDeptList()->appendaKey(dept, dept->ObjID());
        }
        // Parents in a second pass: a department given its level also passes it down to the
        // departments already below it, so the levels come out right whatever the row order.
        for (const auto& dept : depts) {
            auto parent = company->searchDept(dept->ParentDeptID());
            if (!parent || wouldLoop(*dept, parent)) continue;
            dept->setParentDept(parent);
            setDeptLevel(*dept, parent->Level() + 1);
            (void)parent->ChildDeptList()->appendaKey(dept, dept->ObjID());
        }

        for (const auto& title : titles) {
            title->setCompany(company);
            (void)company->TitleList()->appendaKey(title, title->ObjID());
        }

        CEIMList& members = *company->ContactList();
        members.ElementList_Hash()->reserve(contacts.size());
        members.ElementList_Array()->reserve(contacts.size());
        bool reordered = false;     // a listed contact took its stored place in the company order
        bool joinedOnline = false;  // a listed contact online joined its department
        for (const auto& record : contacts) {
            if (const auto& photo = record->PhotoName(); photo && !photo->empty())
                record->setPhotoName(std::filesystem::path(*photo).filename().string());
            std::shared_ptr<CEIMContact> contact = record;
            if (const auto listed = members.searchAs<CEIMContact>(record->ObjID())) {
                takeWhatOnlyTheStoreHolds(*listed, *record);
                // Placed (or stopped) by a download, which is newer than the store: it keeps
                // its place. A stopped record places nobody either.
                if (heldByTheTree(*listed) || record->Status() == kContactStatusStopped) continue;
                // Listed bare (a message's sender, the user's contact made at login): it takes
                // the stored place. The company's list is settled and unmarked first, so that no
                // order recorded under its former place is applied after the change.
                if (!reordered) members.setOrderMark(nullptr);
                reordered = true;
                listed->setFOrder(record->FOrder());
                contact = listed;
            } else {
                contact->setCompany(company);
                (void)members.appendaKey(contact, contact->ObjID());
                if (contact->Status() == kContactStatusStopped) continue;  // in the company list only
            }
            const auto link = links.find(contact->ObjID());
            if (link == links.end()) continue;
            if (auto dept = company->searchDept(link->second.deptID)) {
                contact->setDept(dept);
                (void)dept->ContactList()->appendaKey(contact, contact->ObjID());
                if (contact->OnlineStatus() != kPresenceOffline) {
                    resortContacts(*dept);  // online before offline, as presence keeps it
                    joinedOnline = true;
                }
            }
            if (auto title = company->TitleList()->searchAs<CEIMTitle>(link->second.titleID)) {
                contact->setTitle(title);
                (void)title->ContactList()->appendaKey(contact, contact->ObjID());
            }
        }
        updateDeptTotalContactCount(*company);
        // A contact listed online before the read counts in its department and those above.
        if (joinedOnline) updateDeptTotalOnlineCount(*company);
    });
}

void CoreData::loadHistroyMessage()
{
    CMobileDB& database = db();
    (void)database.MU_MUCRoom_DeleteCreateFailedRoom();
    (void)database.MU_MUCMember_UpdateStatusnewStatus(kMemberInvited, kMemberInviteLost);
    (void)database.MU_FTTask_UpdateStatuswithOldStatus(kTaskFailed, kTaskRunning);
    (void)database.MU_FTTask_UpdateStatuswithOldStatus(kTaskFailed, kTaskPaused);
    (void)database.MU_RecentMsg_UpdateStatuswithOldStatus(kMsgStatusFailed, kMsgStatusSending);
    (void)database.MU_RecentMsg_UpdateStatuswithOldStatus(kMsgStatusFailed, kMsgStatusNone);
    (void)database.MU_ExtMsg_UpdateStatuswithOldStatus(kMsgStatusFailed, kMsgStatusSending);
    (void)database.MU_SUCMsg_UpdateStatusoldStatus(kMsgStatusFailed, kMsgStatusSending);
    (void)database.MU_MUCMsg_UpdateStatusoldStatus(kMsgStatusFailed, kMsgStatusSending);
    (void)database.MU_KVGroupMsg_UpdateStatusoldStatus(kMsgStatusFailed, kMsgStatusSending);
    const auto me = curContact();
    (void)database.MU_EXtMsg_HandleReplayExtMsgWithoutOriginalMsgcurrentUserName(
        me ? std::optional<std::string>(me->JID()) : std::nullopt,
        me ? std::optional<std::string>(me->Name()) : std::nullopt);

    const auto company = locCorp();
    std::vector<std::shared_ptr<CEIMRecentMsg>> page;
    (void)database.MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(
        &page, RecentMsgCenter::kPageSize, 0, 1, 0, company ? std::optional<std::string>(company->ObjID()) : std::nullopt);
    std::vector<std::shared_ptr<CEIMRecentMsg>> kept;
    for (const auto& row : page) {
        const std::string& key = row->MsgRecordID();
        bool unusable = key.empty() || key == "-1" || key == "0";
        if (!unusable && row->MsgType() == kMsgTypeMUC) {
            const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row->MsgObj());
            unusable = !muc || !muc->MUCRoom();
        }
        if (unusable) {
            (void)database.MU_RecentMsg_DeleteData(row->RecordID());
            continue;
        }
        ns::synchronized(*messageList_, [&] {
            if (messageList_->appendaKey(row, key) == CEIMList::kAdded) kept.push_back(row);
        });
    }
    auto center = RecentMsgCenter::sharedRecentMsgCenter();
    const auto recentList = center->recentMsgList();
    // Restoring a room row takes the room list's lock inside the messageList lock: the order of
    // the two locks everywhere in the store.
    ns::synchronized(*messageList_, [&] {
        for (const auto& row : kept) {
            reprocessingRecentMsg(row);
            ns::synchronized(*recentList, [&] { (void)recentList->appendaKey(row, row->MsgRecordID()); });
        }
    });

    std::vector<std::shared_ptr<CEIMMUCRoom>> rooms;
    (void)database.MU_MUCRoom_QueryRunningRoom(rooms);
    for (const auto& room : rooms) {
        processMUCContactForRoom(room);
        center->fetchMucList([&](CEIMList& running) {
            if (!running.search(room->RoomID())) (void)running.appendaKey(room, room->RoomID());
        });
    }
}

std::shared_ptr<CEIMLocDept> CoreData::addUndefinedDept(const std::shared_ptr<CEIMLocCompany>& company)
{
    auto undefined = std::make_shared<CEIMLocDept>();
    undefined->setObjID("0");
    undefined->setName("undefined");
    undefined->setLevel(1);
    undefined->setParentDeptID("-1");
    undefined->setCompany(company);
    for (std::int32_t i = 0; i < company->HeadDeptList()->count(); ++i) {
        if (auto dept = company->HeadDeptList()->objectAtIndexAs<CEIMDept>(i)) dept->setFOrder(dept->FOrder() + 1);
    }
    (void)company->HeadDeptList()->insertanObjectaKey(0, undefined, "0");
    (void)company->AllDeptList()->insertanObjectaKey(0, undefined, "0");
    return undefined;
}

void CoreData::saveCompanyData(const std::shared_ptr<CEIMLocCompany>& company)
{
    if (!company) return;
    const auto me = curContact();
    if (me) {
        loginModule()->updateNamenamephoto(me->JID(), me->Name(), me->PhotoName().value_or(""));
        (void)db().MS_LoginInfo_UpdateNamewithJID(me->Name(), me->JID());
    }
    if (CoreDataDelegate* target = delegate()) target->coreDatafinishDownloadCompanyDatacompany(*this, 0, locCorp());
    // The screens take a new picture of the tree as they hear of the download: the group of no
    // department joins it under the company's lock, so a picture has it whole or not at all.
    const auto rows = ns::synchronized(*company, [&] {
        if (!company->AllDeptList()->search("0")) addUndefinedDept(company);
        return companyRowsOf(*company);
    });
    // The version is recorded only with the tree it belongs to. The tree's store writes the
    // version row in its own transaction (no second commit of that row); when the tree cannot be
    // stored (the store keeps the earlier tree whole), the earlier version stays, so the next
    // check downloads the organisation again instead of taking the old rows as current.
    if (db().MU_Company_InitializeData(rows)) {
        userConfig()->setorgVersion(company->OrgVersion());
    } else {
        KSLogService("the downloaded organisation could not be stored; its version is not recorded");
    }
    updateDeptTotalOnlineCount(*company);
    if (auto info = loginModule()->loginInfo(); info && info->Account().empty() && me) {
        info->setAccount(me->Account());
        (void)db().MS_LoginInfo_UpdateAccountforJID(me->Account(), me->JID());
    }
}

// ---- recent rows ----

std::shared_ptr<CEIMRecentMsg> CoreData::loadRecentMsgWithJID(const std::string& peerJid)
{
    std::shared_ptr<CEIMRecentMsg> found;
    enumerateMessageList([&](const std::shared_ptr<CEIMRecentMsg>& row, std::size_t, bool& stop) {
        if (row->MsgType() != kMsgTypeSUC || row->MsgRecordID() != peerJid) return;
        found = row;
        stop = true;
    });
    return found;
}

std::shared_ptr<CEIMRecentMsg> CoreData::loadRecentMsgWithRoomID(const std::string& roomId)
{
    std::shared_ptr<CEIMRecentMsg> found;
    enumerateMessageList([&](const std::shared_ptr<CEIMRecentMsg>& row, std::size_t, bool& stop) {
        if (row->MsgType() != kMsgTypeMUC || row->MsgRecordID() != roomId) return;
        found = row;
        stop = true;
    });
    return found;
}

void CoreData::updateRecentMsgunReadCount(std::int64_t recordId, int count)
{
    (void)db().MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(count, recordId);
}

void CoreData::updateRecentmsgStatusReadWithMsgRecordID(const std::string& msgRecordId)
{
    auto row = ns::synchronized(*messageList_, [&] { return messageList_->searchAs<CEIMRecentMsg>(msgRecordId); });
    if (row) updateRecentmsgStatusRead(row);
}

void CoreData::updateRecentmsgStatusRead(const std::shared_ptr<CEIMRecentMsg>& recent)
{
    if (!recent) return;
    CMobileDB& database = db();
    const std::int32_t before = recent->UnReadMsgCount();
    const std::string& key = recent->MsgRecordID();
    // The latest message: its unread status becomes read, and the row takes its status.
    const auto takeLatest = [&](const std::shared_ptr<CEIMMsgBase>& latest) {
        if (!latest) return;
        if (latest->Status() == kMsgStatusUnread) latest->setStatus(kMsgStatusRead);
        recent->setStatus(latest->Status());
    };
    switch (recent->MsgType()) {
    case kMsgTypeSUC: {
        const auto suc = std::dynamic_pointer_cast<CEIMSUC>(recent->MsgObj());
        takeLatest(suc ? suc->SUCMsg() : nullptr);
        (void)database.MU_SUCMsg_UpdateStatusToReaded(key);
        recent->setUnReadMsgCount(static_cast<std::int32_t>(database.MU_SucMsg_SumUnReadCount(key)));
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(recent->UnReadMsgCount(), recent->RecordID());
        (void)database.MU_RecentMsg_UpdateStatuswithRecordID(recent->Status(), recent->RecordID());
        break;
    }
    case kMsgTypeMUC: {
        const auto muc = std::dynamic_pointer_cast<CEIMMUC>(recent->MsgObj());
        takeLatest(muc ? muc->MUCMsg() : nullptr);
        (void)database.MU_MUCMsg_UpdateStatusToReaded(key);
        recent->setUnReadMsgCount(database.MU_MucMsg_SumUnReadCount(key));
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(recent->UnReadMsgCount(), recent->RecordID());
        (void)database.MU_RecentMsg_UpdateStatuswithRecordID(recent->Status(), recent->RecordID());
        break;
    }
    case kMsgTypeBrt: {
        recent->setUnReadMsgCount(0);
        recent->setStatus(kMsgStatusRead);
        if (const auto latest = std::dynamic_pointer_cast<CEIMBrtMsg>(recent->MsgObj()))
            (void)database.MU_ExtMsg_UpdateStatusstatus(latest->RecordID(), kMsgStatusRead);
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(0, recent->RecordID());
        break;
    }
    case kMsgTypeKVGroup: {
        takeLatest(std::dynamic_pointer_cast<CEIMMsgBase>(recent->MsgObj()));
        recent->setUnReadMsgCount(0);
        (void)database.MU_KVGroupMsg_UpdateStatusToReadedWithGroupID(key);
        (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(0, recent->RecordID());
        break;
    }
    default: return;  // system and notice boxes are read message by message
    }
    if (before != 0) {
        if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, recent);
    }
}

void CoreData::loadDetailMessageForRecentMsgdetailsList(const std::shared_ptr<CEIMRecentMsg>& recent,
                                                        std::vector<std::shared_ptr<ns::Object>>& detailsList)
{
    if (!recent) return;
    const std::string& key = recent->MsgRecordID();
    switch (recent->MsgType()) {
    case kMsgTypeSUC: {
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        loadSUCMsgWithJIDoffsetmsgList(key, 0, page);
        detailsList.insert(detailsList.end(), page.begin(), page.end());
        break;
    }
    case kMsgTypeMUC: {
        std::vector<std::shared_ptr<CEIMMUCMsg>> page;
        loadMucMsgWithRoomIDoffsetmsgList(key, 0, page);
        detailsList.insert(detailsList.end(), page.begin(), page.end());
        break;
    }
    case kMsgTypeBrt:
        if (recent->MsgObj()) detailsList.push_back(recent->MsgObj());
        break;
    case kMsgTypeSys: {
        std::vector<std::shared_ptr<CEIMSysMsg>> page;
        (void)db().MU_SysMsg_QueryDatacountLimitoffset(&page, RecentMsgCenter::kPageSize, 0);
        detailsList.insert(detailsList.end(), page.begin(), page.end());
        break;
    }
    case kMsgTypeKVGroup: {
        std::vector<std::shared_ptr<CEIMKVGroupMsg>> page;
        (void)db().MU_KVGroupMsg_QueryDatagroupIDrangeinterval(page, key, Range{0, RecentMsgCenter::kPageSize}, 30.0);
        detailsList.insert(detailsList.end(), page.begin(), page.end());
        break;
    }
    default: break;
    }
}


// ---- the recent-message centre's reports ----

void CoreData::insertSystemMessageToDatabase(const std::shared_ptr<CEIMSysMsg>& msg)
{
    if (!msg) return;
    msg->setRecordID(static_cast<std::int32_t>(db().MU_SysMsg_InsertData(msg.get())));
}

void CoreData::recentMsgCenterdidSendMessage(RecentMsgCenter&, const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatadidSendMessage(*this, row);
}

void CoreData::recentMsgCenterdidReceiveNewMessage(RecentMsgCenter&, const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatadidReceiveNewMessage(*this, row);
}

void CoreData::recentMsgCenterdidRemoveMessage(RecentMsgCenter&, const std::shared_ptr<CEIMRecentMsg>&) {}

void CoreData::recentMsgCenterdidUpdateMessageListmsgListisAllLoaded(
    RecentMsgCenter&, int listKind, const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows, bool allLoaded)
{
    if (CoreDataDelegate* target = delegate())
        target->coreDatadidUpdateMessageListmsgListisAllLoaded(*this, listKind, rows, allLoaded);
}

void CoreData::recentMsgCentermessageStatusChanged(RecentMsgCenter&, const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatamessageStatusChanged(*this, row);
}

// The next page of the recent-conversation list (the screens page through the recent centre).
void CoreData::loadNextPageRecentMessages() { (void)loadNextMessage(0); }
