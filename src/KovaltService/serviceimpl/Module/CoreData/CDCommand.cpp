/*
 * Carries out the steps of the login download: it sends requests through the net center, receives
 * their answers as notifications, and posts when a step is over. A step that waits registers its
 * handler with observe(), sends its request and then arms the answer limit, while a step that
 * needs no answer sends and finishes straight away. An answer, a refused request and the passed
 * limit can compete to end the same step, so they meet at one ended_ mark. finish() announces the
 * end with the step as the notification's object. registerDownloadSteps() makes the step classes
 * creatable by name.
 */
#include "KovaltService/serviceimpl/Module/CoreData/CDCommand.h"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"

// How a failure is contained: a step never waits forever. A request that the net center or the
// engine refuses ends its step at once, and a step whose answer does not come within
// answerTimeLimit() ends then; in both cases the step does what its failed answer would do
// (the organisation step reports the failed download, a step with a wait-stack tag pops it),
// so the steps behind it still run and the login download completes. A late answer after such
// an end changes nothing in the step (claimEnd); the store's own handlers of the same
// notification still process it.

namespace {

constexpr double kDefaultAnswerTimeLimit = 60.0;
std::atomic<double> gAnswerTimeLimit{kDefaultAnswerTimeLimit};

// The step's requests go through the process's net center.
NetCenter& netCenter() { return *NetCenter::sharedNetCenter(); }

// Only negative results are refusals; zero and positive values mean the request was taken and an
// answer may be awaited.
bool refused(int result) { return result < 0; }

template <class Command>
int run(const std::shared_ptr<Command>& command)
{
    return netCenter().excuteCmd(command);
}

}  // namespace

// ---- the base ----

double CDCommand::answerTimeLimit() { return gAnswerTimeLimit.load(); }

// Zero, negative, infinite and NaN values restore the default instead of being stored: -1 gives 60
// seconds, while 0.2 is kept as it is. Limits already armed keep their old delay, because
// armAnswerLimit() reads the value when it starts the timer.
void CDCommand::setAnswerTimeLimit(double seconds)
{
    gAnswerTimeLimit.store(std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultAnswerTimeLimit);
}

// The net center holds this step as a plain pointer key, so the registrations must go before the
// memory does.
CDCommand::~CDCommand() { netCenter().removeObserver(this); }

int CDCommand::subCmdCount() const
{
    std::lock_guard lock(mutex_);
    return subCmdCount_;
}

void CDCommand::setSubCmdCount(int count)
{
    std::lock_guard lock(mutex_);
    subCmdCount_ = count;
}

// Sets the mark that next() tests, so next() posts only between this call and finish().
void CDCommand::excute() { isExcuting_.store(true); }

// exchange() returns the previous value, so exactly one caller gets true, even when an answer and
// the time limit arrive on two threads at once. Whoever gets false must leave the step alone.
bool CDCommand::claimEnd() { return !ended_.exchange(true); }

// Claims the end so that a pending limit or a later answer finds the step ended. The result is
// ignored because callers such as endWait() have already claimed it; the notification is therefore
// posted on every call, not just on the first.
void CDCommand::finish()
{
    (void)claimEnd();
    isExcuting_.store(false);
    // Keeps the step alive while the store removes it from its list during the post.
    const auto self = shared_from_this();
    ns::NotificationCenter::defaultCenter().postNotificationName(CoreData::kCmdDidFinish, self);
}

// Counts down one awaited answer and finishes on the last: from 2, the first call leaves 1 and the
// second reaches 0 and finishes. A call with the count already at 0 does nothing.
void CDCommand::finishOne()
{
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (subCmdCount_ <= 0) return;
        last = --subCmdCount_ == 0;
    }
    // Called after the lock is released, because finish() posts to observers and they must not run
    // while mutex_ is held.
    if (last) finish();
}

void CDCommand::next()
{
    if (!isExcuting()) return;
    ns::NotificationCenter::defaultCenter().postNotificationName(CoreData::kCmdDidNext, shared_from_this());
}

// Registers a member function as the handler for one net center notification. The derived handlers
// are cast to the base's member pointer type, so each must be registered on an object of its own
// class.
void CDCommand::observe(const char* name, void (CDCommand::*handler)(const NetCenterData& answer))
{
    // A weak reference, so that the registration does not keep a released step alive.
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    netCenter().addObserverselectornameobject(
        this,
        [weak, handler](const ns::Notification& n) {
            const auto self = std::static_pointer_cast<CDCommand>(weak.lock());
            const auto answer = std::dynamic_pointer_cast<NetCenterData>(n.object);
            if (!self || !answer) return;
            // The scope lives until the handler returns, so the whole handling counts as work of
            // the store.
            const StoreWork::Scope work = self->enterStoreWork();
            if (!work || self->ended()) return;
            ((*self).*handler)(*answer);
        },
        name);
}

// Returns an empty scope, which tests false, when there is no store, when the store lets no work
// in, or when it no longer lists this step. Callers must hold the result for as long as they
// handle the event.
StoreWork::Scope CDCommand::enterStoreWork() const
{
    const auto core = store();
    if (!core) return StoreWork::Scope();
    StoreWork::Scope work = core->enterWork();
    // A step the store released (stopStep at logout or account switch) answers nothing more.
    if (!work || !core->listsStep(*this)) return StoreWork::Scope();
    return work;
}

void CDCommand::stopObserving(const char* name) { netCenter().removeObservernameobject(this, name); }

// The timer is not cancelled when the answer comes. It still fires, finds the step gone, unlisted
// or ended, and returns.
void CDCommand::armAnswerLimit()
{
    const std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(answerTimeLimit(), dispatch::globalQueue(), [weak] {
        const auto self = std::static_pointer_cast<CDCommand>(weak.lock());
        if (!self) return;
        const StoreWork::Scope work = self->enterStoreWork();
        if (!work || self->ended()) return;
        KSLogService(fmt::format("[STEP]{} had no answer in time, ended as failed", self->tag().value_or("")));
        self->answerLimitPassed();
    });
}

// The plain ending for a step with nothing to undo. Steps that hold registrations or a wait-stack
// tag override it to release them as well.
void CDCommand::answerLimitPassed()
{
    if (claimEnd()) finish();
}

// Empty when there is no store or no current contact; CD_CMD_ProcessRelogin relies on this to skip
// its room work.
std::string CDCommand::currentUserJid() const
{
    const auto core = store();
    const auto me = core ? core->curContact() : nullptr;
    return me ? me->JID() : std::string();
}

// ---- the steps ----

void CD_CMD_SetUserStatus::excute()
{
    (void)run(std::make_shared<NetCmd_SetUserStatus>());
    CDCommand::excute();
    // The server's answer is not awaited, so the step ends even if the request was refused.
    finish();
}

void CD_CMD_QueryServerMsgData::excute()
{
    // Two answers are awaited, sync and offline head, in either order. The count must be set
    // before the requests go out, since finishOne() ignores answers while it is 0.
    setSubCmdCount(2);
    observe(kNCSyncMsgNotification, static_cast<void (CDCommand::*)(const NetCenterData&)>(
                                        &CD_CMD_QueryServerMsgData::processSyncAnswer));
    observe(kNCOfflineHeadNotification, static_cast<void (CDCommand::*)(const NetCenterData&)>(
                                            &CD_CMD_QueryServerMsgData::processOfflineHeadAnswer));
    CDCommand::excute();
    auto sync = std::make_shared<NetCmd_GetSyncMsg>();
    sync->setaction(kFinishAction);
    // Both are sent whatever the first answered; either refused ends the step at once.
    const bool headRefused = refused(run(std::make_shared<NetCmd_GetOfflineMsgHead>()));
    const bool syncRefused = refused(run(sync));
    if (headRefused || syncRefused) {
        answerLimitPassed();
        return;
    }
    armAnswerLimit();
}

void CD_CMD_QueryServerMsgData::processSyncAnswer(const NetCenterData&)
{
    // Removed before counting, so that a second sync notification cannot stand in for the missing
    // offline head answer and bring the count from 2 to 0 on its own.
    stopObserving(kNCSyncMsgNotification);
    finishOne();
}

void CD_CMD_QueryServerMsgData::processOfflineHeadAnswer(const NetCenterData&)
{
    stopObserving(kNCOfflineHeadNotification);
    finishOne();
}

// Serves both the passed limit and a refused request. Claiming first makes it harmless when the
// second answer has just finished the step.
void CD_CMD_QueryServerMsgData::answerLimitPassed()
{
    if (!claimEnd()) return;
    stopObserving(kNCSyncMsgNotification);
    stopObserving(kNCOfflineHeadNotification);
    finish();
}

void CD_CMD_UpdateOrg::excute()
{
    const auto core = store();
    if (!core) return;
    const auto stored = core->userConfig()->orgVersion();
    // With a stored version the server is asked for its own first, and the download follows only
    // if they differ. Without one there is nothing to compare, so the full download starts
    // directly.
    if (stored.has_value()) {
        observe(kNCOrgVersionDidReceivedNotification,
                static_cast<void (CDCommand::*)(const NetCenterData&)>(&CD_CMD_UpdateOrg::processOrgVersion));
        auto command = std::make_shared<NetCmd_GetOrgVersion>();
        // The trigger comes back with the answer, and processOrgVersion() uses it to tell this
        // step's request from version checks made elsewhere.
        command->settrigger(kLoginTrigger);
        const int result = run(command);
        // In these reports false marks a step's start and true its end. Number 2 is the version
        // check, 1 a first full download and 3 a download that replaces an older version.
        core->loginStepisFinish(2, false);
        if (refused(result)) {
            endVersionCheckAsFailed();
            return;
        }
        armAnswerLimit();
        return;
    }
    startFullDownload(false);
}

void CD_CMD_UpdateOrg::processOrgVersion(const NetCenterData& answer)
{
    const auto trigger = std::dynamic_pointer_cast<EIM_StringRecord>(answer.in_pParam());
    // Ignores answers to other requests, and a repeated answer once the download is running, which
    // would otherwise start it twice.
    if (!trigger || trigger->Text() != kLoginTrigger || downloading_.load()) return;
    const auto core = store();
    if (!core) return;
    core->loginStepisFinish(2, true);
    const auto version = std::dynamic_pointer_cast<EIM_Org_Version>(answer.out_pParam());
    // An answer without a version record counts as an empty version, so it differs from any
    // non-empty stored one and leads to a download. Stored "12" and received "12" ends the step;
    // received "13" downloads.
    const std::string received = version ? version->Version() : std::string();
    stopObserving(kNCOrgVersionDidReceivedNotification);
    if (received == core->userConfig()->orgVersion().value_or("")) {
        if (claimEnd()) finish();
        return;
    }
    startFullDownload(true);
}

void CD_CMD_UpdateOrg::startFullDownload(bool isUpdate)
{
    const auto core = store();
    if (!core) return;
    // Both flags are set before the request is sent because the ending reads them: downloading_
    // tells answerLimitPassed() which phase to end, and isUpdate_ picks progress number 3 or 1.
    downloading_.store(true);
    isUpdate_.store(isUpdate);
    observe(kNCOrgFullDataNotification,
            static_cast<void (CDCommand::*)(const NetCenterData&)>(&CD_CMD_UpdateOrg::processOrgFullData));
    auto command = std::make_shared<NetCmd_GetOrgData>();
    command->setcompany(core->locCorp());
    command->setneedUpdateUsersPresence(false);
    const int result = run(command);
    core->loginStepisFinish(isUpdate ? 3 : 1, false);
    core->loginStepisFinish(5, false);
    // Paired with the popMessage() in endFullDownload(). The push comes before the refusal check
    // so that the pop there has something to remove. The tag is dereferenced unchecked, so this
    // step must be given one before it runs.
    core->pushMessage(*tag());
    if (refused(result)) {
        // Status 1 with no data takes the same path as a failed answer.
        endFullDownload(1, nullptr);
        return;
    }
    armAnswerLimit();
}

void CD_CMD_UpdateOrg::processOrgFullData(const NetCenterData& answer)
{
    endFullDownload(answer.out_status(), answer.out_pParam());
}

// The one ending of the download, for an answer, a refusal and a passed limit alike. The claim
// comes first so that the store processes one result and pops the tag once; a null or differently
// typed answer reaches the store as null.
void CD_CMD_UpdateOrg::endFullDownload(int status, const std::shared_ptr<ns::Object>& answer)
{
    if (!claimEnd()) return;
    const auto core = store();
    if (core) {
        core->processLoginOrgFullDatastatus(status, std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(answer));
        core->popMessage(*tag());
        core->loginStepisFinish(isUpdate() ? 3 : 1, true);
    }
    stopObserving(kNCOrgFullDataNotification);
    finish();
}

void CD_CMD_UpdateOrg::endVersionCheckAsFailed()
{
    if (!claimEnd()) return;
    stopObserving(kNCOrgVersionDidReceivedNotification);
    if (const auto core = store()) {
        // The company is marked as failed before the failure is announced, so that whoever hears
        // of it already sees the new load status.
        if (const auto company = core->locCorp()) company->setLoadStatus(kOrgLoadFailed);
        core->failureDownloadOrgData(1);
        core->loginStepisFinish(2, true);
    }
    finish();
}

void CD_CMD_UpdateOrg::answerLimitPassed()
{
    // One limit handler serves two phases; downloading_ shows whether the version check or the
    // download is still open.
    if (downloading_.load())
        endFullDownload(kEventStatusTimedOut, nullptr);
    else
        endVersionCheckAsFailed();
}

void CD_CMD_UpdateIMData::excute()
{
    const auto core = store();
    if (!core) return;
    setSubCmdCount(1);
    observe(kNCUnionVersionDidReceivedNotification,
            static_cast<void (CDCommand::*)(const NetCenterData&)>(&CD_CMD_UpdateIMData::processUnCorpVersion));
    // With no partner version stored, the partner list shows as loading before the request goes
    // out.
    if (!core->userConfig()->unCorpVersion().has_value())
        core->fetchUnCorp([](KSUnCorp& partners) { partners.setloadStatus(kOrgLoadLoading); });
    const int result = run(std::make_shared<NetCmd_GetUnCorpVersion>());
    CDCommand::excute();
    if (refused(result)) {
        answerLimitPassed();
        return;
    }
    armAnswerLimit();
}

void CD_CMD_UpdateIMData::processUnCorpVersion(const NetCenterData&)
{
    // The answer's content is not read here; its arrival alone completes the step.
    stopObserving(kNCUnionVersionDidReceivedNotification);
    finishOne();
}

void CD_CMD_UpdateIMData::answerLimitPassed()
{
    if (!claimEnd()) return;
    stopObserving(kNCUnionVersionDidReceivedNotification);
    finish();
}

void CD_CMD_UpdateUsersStatus::excute()
{
    const auto core = store();
    if (!core) return;
    const auto askPresence = [](const std::string& ids) {
        auto command = std::make_shared<NetCmd_GetUsersPresence>();
        command->setuidString(ids);
        (void)run(command);
    };
    std::vector<std::string> own;
    core->locCompanyContactIDList(own);
    std::string batch;
    int inBatch = 0;
    for (const std::string& jid : own) {
        // The comma goes before every id but the first of a batch, so no batch starts or ends with
        // one. If kPresenceBatch were 3, seven ids would go out as requests of 3, 3 and 1.
        batch += (inBatch == 0 ? "" : ",") + jid;
        if (++inBatch == kPresenceBatch) {
            askPresence(batch);
            batch.clear();
            inBatch = 0;
        }
    }
    // Sends the incomplete last batch; when the ids divide evenly, nothing is left and no empty
    // request is made.
    if (inBatch != 0) askPresence(batch);

    std::vector<std::string> partners;
    core->unCorpContactIDs(partners);
    // Each partner entry is sent as one request just as the store supplies it, without further
    // batching.
    for (const std::string& ids : partners) askPresence(ids);

    std::vector<std::string> companies;
    if (const auto company = core->locCorp()) companies.push_back(company->ObjID());
    // Inside this lambda `store` is the partner list and hides the member function store() used
    // above.
    core->fetchUnCorp([&](KSUnCorp& store) {
        for (const auto& partner : store.unCorpList()) {
            if (partner) companies.push_back(partner->ObjID());
        }
    });
    (void)netCenter().getContactsPushStatus(companies);
    (void)netCenter().getContactsSignature(companies);
    (void)run(std::make_shared<NetCmd_FetchSignature>());
    finish();
}

void CD_CMD_QueryRoomList::excute()
{
    const auto core = store();
    if (!core) return;
    observe(kNCMUCQueryRoomListNotification,
            static_cast<void (CDCommand::*)(const NetCenterData&)>(&CD_CMD_QueryRoomList::processQueryRoomList));
    // This request goes straight to the engine instead of through a net center command, but a
    // negative result is still a refusal.
    const int result = netCenter().eimProcess().MUC_QueryRoomList();
    core->loginStepisFinish(5, false);
    core->pushMessage(*tag());
    if (refused(result)) {
        // Reached only after the tag was pushed, so the pop in endWait() is balanced on this path
        // too.
        endWait();
        return;
    }
    armAnswerLimit();
}

void CD_CMD_QueryRoomList::processQueryRoomList(const NetCenterData&) { endWait(); }

// Shared by the answer, the refusal and the passed limit. Only the first to claim the end pops the
// tag, so the wait stack is not popped twice for one push.
void CD_CMD_QueryRoomList::endWait()
{
    if (!claimEnd()) return;
    if (const auto core = store()) core->popMessage(*tag());
    stopObserving(kNCMUCQueryRoomListNotification);
    finish();
}

void CD_CMD_QueryRoomList::answerLimitPassed() { endWait(); }

void CD_CMD_FetchContactAndCompanyInfo::excute()
{
    if (const auto core = store()) {
        (void)core->loadVCard(currentUserJid());
        (void)core->loadCorpInfo();
    }
    CDCommand::excute();
    // Both loads are only started; their results are ignored and the step ends without waiting for
    // them.
    finish();
}

void CD_CMD_ProcessRelogin::excute()
{
    const auto core = store();
    const std::string me = currentUserJid();
    const auto meContact = core ? core->curContact() : nullptr;
    struct Rejoin {
        std::shared_ptr<CEIMMUCRoom> room;
        double recordTime = 0;
    };
    std::vector<Rejoin> rejoin;
    std::vector<std::shared_ptr<CEIMMUCRoom>> recreate;
    // The rooms are marked under the room list's lock; the IM module is asked after it, so that
    // its own locks are never taken inside this one.
    if (core && !me.empty()) {
        RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) {
            for (std::int32_t i = 0; i < rooms.count(); ++i) {
                const auto room = rooms.objectAtIndexAs<CEIMMUCRoom>(i);
                // Only rooms whose join trigger is 1 are considered. Of these, rooms the user is
                // in and administers are rejoined, and rooms in the failed state are created
                // again; others stay untouched.
                if (!room || iJoinTrigger(*room) != 1) continue;
                if (room->Status() == kRoomStatusIn && room->AdminJID() == me) {
                    const auto latest =
                        Database::sharedDatabase()->database().MU_MUCMsg_QueryLatestDataForRoom(room->RoomID());
                    // Keeps the part before the first underscore: "1234_5" gives "1234", hence a
                    // record time of 1234. Text without an underscore is used whole, and a room
                    // with no stored message gets 0.
                    const std::string text = latest ? latest->substr(0, latest->find('_')) : std::string("0");
                    setIJoinTrigger(*room, 1);
                    if (auto member = mucContact(*room, me)) member->setisIn(kRoomPresenceIn);
                    rejoin.push_back({room, static_cast<double>(ns::Value(text).intValue())});
                } else if (room->Status() == kRoomStatusFailed) {
                    recreate.push_back(room);
                }
            }
        });
    }
    const auto im = IM::sharedIM();
    for (const Rejoin& r : rejoin) {
        im->iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
            r.room->RoomID(), meContact ? meContact->ObjID() : std::string(), std::string(), 1, true, r.recordTime,
            true, false);
    }
    for (const auto& room : recreate) im->createMUCRoom(room);
    finish();
}

void CD_CMD_OfflineMsg::excute()
{
    (void)run(std::make_shared<NetCmd_GetOfflineMsgHead>());
    // Unlike CD_CMD_QueryServerMsgData, which sends the same command, this step does not wait for
    // the answer.
    finish();
}

// ---- registration ----

void registerDownloadSteps()
{
    // Repeated calls, also from several threads, register the classes once.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = ns::ClassRegistry::shared();
        const auto add = [&](const char* name, ns::ClassRegistry::Factory factory) {
            registry.registerClass(name, std::move(factory));
        };
        // Each factory returns a new shared_ptr, which the steps need because observe(),
        // armAnswerLimit() and finish() take weak or shared references to themselves. A new step
        // class must be added here before it can be created by name.
        add("CD_CMD_SetUserStatus", [] { return std::make_shared<CD_CMD_SetUserStatus>(); });
        add("CD_CMD_QueryServerMsgData", [] { return std::make_shared<CD_CMD_QueryServerMsgData>(); });
        add("CD_CMD_UpdateOrg", [] { return std::make_shared<CD_CMD_UpdateOrg>(); });
        add("CD_CMD_UpdateIMData", [] { return std::make_shared<CD_CMD_UpdateIMData>(); });
        add("CD_CMD_UpdateUsersStatus", [] { return std::make_shared<CD_CMD_UpdateUsersStatus>(); });
        add("CD_CMD_QueryRoomList", [] { return std::make_shared<CD_CMD_QueryRoomList>(); });
        add("CD_CMD_FetchContactAndCompanyInfo", [] { return std::make_shared<CD_CMD_FetchContactAndCompanyInfo>(); });
        add("CD_CMD_ProcessRelogin", [] { return std::make_shared<CD_CMD_ProcessRelogin>(); });
        add("CD_CMD_OfflineMsg", [] { return std::make_shared<CD_CMD_OfflineMsg>(); });
    });
}
