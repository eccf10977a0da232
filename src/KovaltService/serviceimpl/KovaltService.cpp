/*
 * Stands between the application's delegate and the service modules, taking requests one way and
 * module events the other. Most operations that depend on the login state go to the current
 * KSStatus object, while login results, network loss and logouts replace that object and copy its
 * number to the login module. Events from the login module, data store, database and transfer
 * center become delegate calls, some filtered by atomic marks for silenced steps, the data phase
 * and an error already reported. Those marks are cleared at logout, account switch or the next
 * login, so a new path into or out of a session must clear them too.
 */
#include "KovaltService/serviceimpl/KovaltService.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <string_view>

#include "DatabaseMan/DBDriver/DBError.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/KSError.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/KovaltServiceFileTransferDelegate.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/Value.h"

namespace {

constexpr const char kForegroundPushStatusKey[] = "NSKeyValueAppEnterForegroundPushStatus";
constexpr int kUpgradeRequiredResult = 19;
constexpr int kConnectFailedCode = 1;
constexpr const char kConnectFailed[] = "connect to eimserver failed...";
// SQLite's codes for a full database or disk and for a file that cannot be opened: the only
// database failures the application is told of.
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;

// The first login indicator: a source step, the step reported and its log text ("%@" becomes
// the start or end word). A source step not listed reports 0 and logs nothing.
struct StepReport {
    // In the tables below, the data steps 1 to 4 are reported as 3 to 6, so they continue the
    // numbering after the login steps 1 and 2 and the application sees one sequence.
    int source;
    int reported;
    const char* text;
};
constexpr StepReport kLoginSteps[] = {
    {1, 1, "<<<系统提示>>>正在检查网络.({})"},
    {2, 2, "<<<系统提示>>>正在验证用户名密码.({})"},
};
constexpr StepReport kDataSteps[] = {
    {1, 3, "<<<系统提示>>>正在.获取.组织结构信息.({})"},
    {2, 4, "<<<系统提示>>>正在.查询.组织结构信息.({})"},
    {3, 5, "<<<系统提示>>>正在.更新.组织结构信息.({})"},
    {4, 6, "<<<系统提示>>>正在.获取.最新消息信息.({})"},
};
// The data store's step whose start and end make the data phase of the second indicator.
constexpr int kDataPhaseStep = 5;
// The second indicator knows just these two phases: authentication follows login step 2, and data
// follows the store's step 5.
constexpr int kAuthPhase = 0;
constexpr int kDataPhase = 1;
// notifyStep values.
constexpr int kPhaseIdle = 0;
constexpr int kPhaseRunning = 1;
// The value moves from 0 to 1 when the data phase starts and from 1 to 2 when its finish is
// reported. It goes back to 0 at the start of login step 2 and in resetSessionMarks; without that
// the next login could not start a data phase.
constexpr int kPhaseReported = 2;

// The array is taken by reference so that its length is deduced and a table can grow without a
// separate count. For example, source 4 in kDataSteps logs its text and returns 6, while source 9
// returns 0 without a log line.
template <std::size_t N>
int reportedStep(const StepReport (&table)[N], int source, bool finished)
{
    for (const StepReport& row : table) {
        if (row.source == source) {
            // The text comes from a table at run time, so fmt cannot check it while compiling. A
            // malformed placeholder in a new row would show up when that step is logged, not at
            // build time.
            KSLogService(fmt::format(fmt::runtime(row.text), finished ? "结束" : "开始"));
            return row.reported;
        }
    }
    return 0;
}

// The transfer's labels for its log lines.
const char* formLabel(int formType)
{
    // Any form type not named here, a new one included, is logged with the group file label.
    switch (formType) {
    case 0: return "传输管理";
    case kFTFormSingleChat: return "单聊文件";
    case kFTFormRoom: return "多聊文件";
    default: return "群文件";
    }
}
const char* directionLabel(const CEIMFTTask& task) { return task.TaskType() == kFTTaskSend ? "发送" : "接收"; }

std::shared_ptr<CoreData> serviceStore() { return CoreData::sharedCoreData(); }

}  // namespace

// ---- life ------------------------------------------------------------------------------------

KovaltService::KovaltService(Modules modules)
    : modules_(std::move(modules)),
      offline_(modules_),
      notLogin_(modules_),
      logining_(modules_),
      loginComplete_(modules_),
      current_(&notLogin_)  // directly: the login module's status is not touched at creation
{
    // The state objects built above keep a reference to modules_, so that record must live as long
    // as they do. The login module is used without a null check and has to be set, while im and
    // message may be null. Once the delegates are set, events can reach this object.
    serviceStore()->setDelegate(this);
    modules_.login->setDelegate(this);
    auto transfers = FileTransferCenter::sharedFTCenter();
    transfers->setMaxFTTaskCount(1);
    transfers->setDelegate(this);
    if (modules_.im) modules_.im->initObservers();
    if (modules_.message) modules_.message->initObservers();
    Database::sharedDatabase()->setDelegate(this);
    ns::logInfo("[KovaltService] Compact Edition (v3.6.0)");
}

KovaltService::~KovaltService()
{
    // Unhooks from the modules that still report here, so that none calls a facade that is
    // gone (the shared facade is never destroyed; tests make and end their own).
    if (auto core = serviceStore(); core->delegate() == this) core->setDelegate(nullptr);
    // The comparison matters when several facades exist in turn: if a later one has taken over as
    // delegate, ending this one must leave that hook in place.
    if (modules_.login->delegate() == this) modules_.login->setDelegate(nullptr);
    FileTransferCenter::sharedFTCenter()->setDelegate(nullptr);
    if (auto front = Database::sharedDatabase(); front->delegate() == this) front->setDelegate(nullptr);
}

KovaltService& KovaltService::sharedKovaltService()
{
    // The static is built once, on first use, even when several threads ask at the same time. It
    // has to be owned by a shared_ptr because the delayed blocks use weak_from_this; without such
    // an owner their weak pointer would be empty and they would do nothing.
    static const std::shared_ptr<KovaltService> shared = [] {
        Modules modules;
        modules.login = Login::sharedLogin();
        modules.netCenter = NetCenter::sharedNetCenter();
        modules.im = IM::sharedIM();
        modules.message = Message::sharedMessage();
        return std::make_shared<KovaltService>(std::move(modules));
    }();
    return *shared;
}

int KovaltService::serviceStatus() const { return state().status(); }

// Changes the state whatever the current one is, for events that settle the state by themselves,
// such as a logout or a login result. Use switchFromStateToState when the change is valid from one
// given state alone.
void KovaltService::switchToState(KSStatus& next)
{
    // Silencing ends before the new state becomes visible, so that the first data steps of the new
    // login are not dropped as remains of the old session.
    if (&next == &logining_) stepsSilenced_.store(false);
    current_.store(&next);
    modules_.login->setServiceStatus(next.status());
}

// Changes the state if the current one is still the expected one, and otherwise does nothing at
// all. This keeps a slow caller from overwriting a change that another thread has made in the
// meantime.
void KovaltService::switchFromStateToState(KSStatus& expected, KSStatus& next)
{
    // A failed exchange writes the value it found into its first argument, so a local pointer is
    // handed over. The early return also leaves the login module's copy of the status as the other
    // thread set it.
    KSStatus* seen = &expected;
    if (!current_.compare_exchange_strong(seen, &next)) return;
    if (&next == &logining_) stepsSilenced_.store(false);
    modules_.login->setServiceStatus(next.status());
}

bool KovaltService::isNetworkReachable() const { return modules_.login->isNetworkReachable(); }

unsigned KovaltService::networkStatus() const { return static_cast<unsigned>(modules_.login->networkStatus()); }

// Allows one new service error report and a new data phase. A data-phase block still waiting finds
// 0 instead of 1 after this and reports nothing.
void KovaltService::resetSessionMarks()
{
    globalflag_.store(false);
    notifyStep_.store(kPhaseIdle);
}

// ---- start-up, login and logout ----------------------------------------------------------------

void KovaltService::initializeService(const std::shared_ptr<KSNetworkConfig>& config)
{
    (void)state().initSystemData(config);
}

// Returns true when the login was started, not when it succeeded; the outcome arrives later
// through loginresulterror. Outside state 1 the start is refused, and the caller gets false and,
// if it passed an error pointer, the connect error.
bool KovaltService::connectToServererror(const std::shared_ptr<CEIMLoginInfo>& info, KSError* error)
{
    KSStatus& before = state();
    if (before.startLogin(info) != 0) {
        if (error != nullptr) *error = KSError{KSError::kConnectESDomain, kConnectFailedCode, kConnectFailed};
        return false;
    }
    // The login runs on its own thread and may have moved the service on before this line. If it
    // has reached state 3 by then, the exchange fails and the service is not pushed back to 2.
    switchFromStateToState(before, logining_);
    modules_.login->setAutoReconnectEnabled(true);
    return true;
}

void KovaltService::disconnectToServer()
{
    // Set first, so that data steps ending during the logout no longer reach the delegate. The
    // mark stays set until a switch to state 2 clears it.
    stepsSilenced_.store(true);
    resetSessionMarks();
    modules_.netCenter->startLogoutEIMServer();
    modules_.login->updateLoginFailureStatus();
    modules_.login->setAutoReconnectEnabled(false);
    // The login download ends here: its steps under way finish before the connection goes.
    serviceStore()->stopStep();
    // The net center is reset after the logout call and after the download has stopped, since both
    // may still need it. The delegate hears of the logout last, when state 1 is in place, so it
    // can start a new login from within that call.
    serviceStore()->setOfflineStatusForiPad();
    modules_.netCenter->reset();
    switchToState(notLogin_);
    if (KovaltServiceDelegate* d = delegate()) d->didLogout();
}

void KovaltService::releaseUserData()
{
    // The download is stopped before the user data is reset, so that no step goes on filling data
    // that is about to be dropped. The service state is left as it is.
    auto core = serviceStore();
    core->stopStep();
    modules_.login->reset();
    core->dataManagement();
    core->resetUserData();
}

void KovaltService::loadUserDataWithJID(const std::string& jid) { serviceStore()->loadDataFromDatabaseForiPadWithJID(jid); }

void KovaltService::switchAccount(const std::shared_ptr<CEIMLoginInfo>& info)
{
    // The marks belong to one account's session. Without this, an error reported for the old
    // account would keep the first error of the new one from the application.
    resetSessionMarks();
    state().switchAccount(info);
}

void KovaltService::resetUserServiceDate()
{
    // The operation runs on the state that is current now, and the move to state 1 follows.
    // Swapping the two lines would send the call to the not-logged-in state instead.
    state().resetUserServiceDate();
    switchToState(notLogin_);
}

void KovaltService::startLoginAsync(const std::shared_ptr<CEIMLoginInfo>& info)
{
    // A start is accepted in state 1 alone, so the service is put there first, whatever state it
    // was in.
    switchToState(notLogin_);
    (void)notLogin_.startLogin(info);
    // The change is made from state 1, so a login that has already completed and set state 3 is
    // left alone.
    switchFromStateToState(notLogin_, logining_);
}

void KovaltService::startLogoutAsync()
{
    resetSessionMarks();
    // Runs on the caller's thread in spite of the method's name. It must come before the switch,
    // because the server is told of the logout in state 3 alone; from state 1 the session would
    // end just locally.
    state().startLogout();
    switchToState(notLogin_);
}

void KovaltService::testLink() { state().testLink(); }
void KovaltService::checkAppVersion() { state().checkAppVersion(); }
void KovaltService::setDeviceToken(const std::string& token) { modules_.netCenter->initDeviceToken(token); }
void KovaltService::appEnterBackground() { modules_.login->setEnterBackgroundFlag(true); }

void KovaltService::appEnterForeground(const ns::Value& info)
{
    // Anything but a dictionary, or a dictionary without the push status key, is ignored, and no
    // push status is sent.
    if (!info.isDictionary()) return;
    if (const ns::Value* status = info.dictionary().find(kForegroundPushStatusKey)) {
        modules_.netCenter->sendDevicePushStatuscheckCurrent(static_cast<int>(status->intValue()), true);
    }
}

// ---- login history ---------------------------------------------------------------------------

std::optional<std::vector<std::shared_ptr<CEIMLoginInfo>>> KovaltService::accountRecords(int filter)
{
    // Filter 0 gives all the records and filter 1 the first record of each account, in list order.
    // With records for the accounts a, b, a, filter 0 returns three and filter 1 returns a, b. Any
    // other filter gives nullopt, which a caller can tell from the empty vector returned when
    // there is no history list.
    if (filter != 0 && filter != 1) {
        KSLogService("filter not support...");
        return std::nullopt;
    }
    std::vector<std::shared_ptr<CEIMLoginInfo>> records;
    const auto list = state().loginHistroyList();
    if (!list) return records;
    std::set<std::string> accounts;
    // Count and element reads happen under the list's own lock, so that a change on another thread
    // cannot shift the indexes halfway through the loop.
    ns::synchronized(*list, [&] {
        for (std::int32_t i = 0; i < list->count(); ++i) {
            auto info = list->objectAtIndexAs<CEIMLoginInfo>(i);
            if (!info) continue;
            // The insert reports whether the account is new. The filter is tested first, so with
            // filter 0 the set stays empty and repeated accounts pass.
            if (filter == 1 && !accounts.insert(info->Account()).second) continue;
            records.push_back(std::move(info));
        }
    });
    return records;
}

void KovaltService::deleteLoginHistroydeleteAllRecords(const std::shared_ptr<CEIMLoginInfo>& info, bool all)
{
    state().deleteLoginHistroydeleteAllRecords(info, all);
}

void KovaltService::saveAccountInfoFromRegisterWapView(const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    // A fresh row is filled, so just these four fields of the given record are stored, with the
    // last login result set to 0. Whatever else the caller's record carries is not saved.
    CEIMLoginInfo row;
    row.setLoginName(info->LoginName());
    row.setPswd_Hash(info->Pswd_Hash());
    row.setAccount(info->Account());
    row.setJID(info->JID());
    row.setLastLoginResult(0);
    // A failed write is reported by the database front.
    (void)sharedUserDB().MS_LoginInfo_InsertData(&row);
}

void KovaltService::saveRegisterInfoFromWap(const std::shared_ptr<ns::Object>&) {}

// ---- directory -------------------------------------------------------------------------------

std::shared_ptr<CEIMLocContact> KovaltService::curContact() { return state().curContact(); }
std::shared_ptr<CEIMLocCompany> KovaltService::curCompany() { return state().company(); }
std::shared_ptr<KSUdefGroup> KovaltService::udefGroupList() { return state().udefGroupList(); }
std::shared_ptr<KSUnCorp> KovaltService::unCorpList() { return state().unCorpList(); }
std::shared_ptr<CEIMContact> KovaltService::contact(const std::string& jid) { return state().contact(jid); }
std::shared_ptr<CEIMContact> KovaltService::contactWithUID(const std::string& uid)
{
    return state().contactWithUID(uid);
}
std::shared_ptr<CEIMDept> KovaltService::deptWithDeptID(const std::string& deptId) { return serviceStore()->deptObj(deptId); }
std::shared_ptr<CEIMTitle> KovaltService::titleWithUID(const std::string& titleId)
{
    return serviceStore()->titleObj(titleId);
}

// In states 1 and 4 nothing can be downloaded: the delegate gets the data held, with code 1.
void KovaltService::reloadOranswer(void (KSStatus::*reload)(), const std::function<void(KovaltServiceDelegate&)>& answer)
{
    // States 2 and 3 start a real reload, whose result comes later. The call through the member
    // pointer is still virtual, so a state class that overrides the operation gets its own
    // version. In states 1 and 4 the answer is given at once, inside the caller's call, and is
    // dropped when no delegate is set.
    const int status = serviceStatus();
    if (status != 1 && status != 4) {
        (state().*reload)();
    } else if (KovaltServiceDelegate* d = delegate()) {
        answer(*d);
    }
}

void KovaltService::reloadOrgData()
{
    reloadOranswer(&KSStatus::reloadOrg,
                   [this](KovaltServiceDelegate& d) { d.kovaltServicefinishLoadCompanyDatacompany(*this, 1, curCompany()); });
}

void KovaltService::reloadUdefGroupData()
{
    reloadOranswer(&KSStatus::reloadUdefGroup, [this](KovaltServiceDelegate& d) {
        d.kovaltServicefinishLoadUdefGroupDataudefGroup(*this, 1, udefGroupList());
    });
}

void KovaltService::reloadUnCorpData()
{
    reloadOranswer(&KSStatus::reloadUnCorp,
                   [this](KovaltServiceDelegate& d) { d.kovaltServicefinishLoadUnCorpDataunCorp(*this, 1, unCorpList()); });
}

// The card keeps the file's name, not its full path, as the photo folder's files are named.
void KovaltService::saveAvataravatarPath(const std::string& jid, const std::optional<std::string>& path)
{
    std::optional<std::string> fileName;
    if (path) fileName = std::filesystem::path(*path).filename().string();
    auto core = serviceStore();
    // The last argument keeps an unknown JID from creating a contact; in that case nothing is
    // saved.
    const auto person = core->contactnamecreateNewIfNotExist(jid, std::nullopt, false);
    if (!person) return;
    if (fileName) person->setPhotoName(*fileName);
    std::optional<std::string> photoType;
    if (fileName) {
        // The extension comes with its dot, which is cut off: "/tmp/a/7.png" gives the name
        // "7.png" and the type "png". A name without an extension gives an empty type, while a
        // missing path leaves both values unset.
        const std::string extension = std::filesystem::path(*fileName).extension().string();
        photoType = extension.empty() ? std::string() : extension.substr(1);
    }
    CMobileDB& db = sharedUserDB();
    // Failed writes are reported by the database front.
    if (core->checkVCardIsExistdownloadIfNot(jid, false)) {
        // Both the card object and the database row are changed, so that later readers of either
        // see the same photo. Without a path the object gets empty strings and the row update gets
        // unset values.
        if (const auto card = core->loadVCardFromDatabase(person->JID())) {
            card->setPhotoType(photoType.value_or(std::string()));
            card->setPhotoFilePath(fileName.value_or(std::string()));
        }
        (void)db.MU_vCard_UpdatePhotoTypephotoFilePathByJID(photoType, fileName, person->JID());
        return;
    }
    auto card = std::make_shared<CEIMvCard>();
    card->setJID(person->JID());
    card->setName(person->Name());
    // The contact holds its company weakly. A contact whose company is gone, or is not of the
    // local company type, is stored as a partner.
    const bool own = std::dynamic_pointer_cast<CEIMLocCompany>(person->Company().lock()) != nullptr;
    card->setvCardType(own ? kVCardOwnCompany : kVCardPartner);
    card->setPhotoType(photoType.value_or(std::string()));
    card->setPhotoFilePath(fileName.value_or(std::string()));
    (void)db.MU_vCard_InsertData(card);
}

// ---- messages and lists ------------------------------------------------------------------------

std::shared_ptr<CEIMList> KovaltService::recentMsgList() { return state().recentMsgList(); }
std::shared_ptr<CEIMList> KovaltService::runningMUCRoomList() { return state().mucMsgList(); }
std::shared_ptr<CEIMList> KovaltService::brtMsgList() { return state().brtMsgList(); }
int KovaltService::recentMsgSumUnreadCount() { return state().recentMsgSumUnreadCount(); }
std::shared_ptr<CEIMRecentMsg> KovaltService::loadRecentMsgWithJID(const std::string& peerJid)
{
    return state().loadRecentMsgWithJID(peerJid);
}
std::shared_ptr<CEIMRecentMsg> KovaltService::loadRecentMsgWithRoomID(const std::string& roomId)
{
    return state().loadRecentMsgWithRoomID(roomId);
}
void KovaltService::loadNextPageRecentMessages() { state().loadNextPageRecentMessages(); }
void KovaltService::loadNextPageSucMessagesoffset(const std::string& peerJid, int offset)
{
    state().loadNextPageSucMessagesoffset(peerJid, offset);
}
void KovaltService::loadNextPageMucMessagesoffset(const std::string& roomId, int offset)
{
    state().loadNextPageMucMessagesoffset(roomId, offset);
}
void KovaltService::loadNextPageSysMessage(int offset) { state().loadNextPageSysMessage(offset); }
void KovaltService::deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg) { state().deleteSucMsg(msg); }
void KovaltService::deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg) { state().deleteMucMsg(msg); }

void KovaltService::deleteChatHistroyWithContact(const std::shared_ptr<CEIMContact>& contact)
{
    if (!contact) return;
    (void)sharedUserDB().MU_SUCMsg_DeleteData(contact->JID());
}

void KovaltService::clearMessage(int kind) { state().clearMessage(kind); }
void KovaltService::clearDownloadFiles() { state().clearDownloadFiles(); }
float KovaltService::downloadFilesSize() { return state().downloadFilesSize(); }

std::vector<std::shared_ptr<CEIMBrtMsg>> KovaltService::loadBroadcastMessages(Range range)
{
    return serviceStore()->loadBroadcastMessages(range);
}

std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> KovaltService::tryLoadMUCRoomRecentMsg(Range range)
{
    return serviceStore()->tryLoadMUCRoomRecentMsg(range);
}

// Turns a failed read into an empty list, as loadSUCMsgList and loadHistroyAppMessage do too.
// Callers that must tell a failure from having no messages need the try version, which returns
// nullopt.
std::vector<std::shared_ptr<CEIMMUCRoom>> KovaltService::loadMUCRoomRecentMsg(Range range)
{
    return tryLoadMUCRoomRecentMsg(range).value_or(std::vector<std::shared_ptr<CEIMMUCRoom>>{});
}

std::optional<std::vector<std::shared_ptr<CEIMSUCMsg>>> KovaltService::tryLoadSUCMsgList(Range range)
{
    std::vector<std::shared_ptr<CEIMSUCMsg>> list;
    if (!sharedUserDB().MU_Global_QuerySucMsgrange(&list, range.location, range.length)) return std::nullopt;
    auto core = serviceStore();
    // The rows come bare from the database and are completed by the store here. The false argument
    // keeps reading the history from starting file transfers.
    for (const auto& msg : list) core->reprocessingUserMsgstartFTTask(msg, false);
    return list;
}

std::vector<std::shared_ptr<CEIMSUCMsg>> KovaltService::loadSUCMsgList(Range range)
{
    return tryLoadSUCMsgList(range).value_or(std::vector<std::shared_ptr<CEIMSUCMsg>>{});
}

std::optional<std::vector<std::shared_ptr<CEIMMsgBase>>> KovaltService::tryLoadHistroyAppMessage(Range range)
{
    auto core = serviceStore();
    // The query takes the company id as an optional value: without a local company it stays unset,
    // and the query still runs.
    std::optional<std::string> corpId;
    if (const auto company = core->locCorp()) corpId = company->ObjID();
    std::vector<std::shared_ptr<CEIMMsgBase>> list;
    if (!sharedUserDB().MU_Global_QueryMsgrangecorpID(&list, range.location, range.length, corpId)) return std::nullopt;
    for (const auto& msg : list) {
        // Broadcast messages alone need the extra work below. The other kinds, and a message
        // marked as broadcast that is not a CEIMBrtMsg, stay in the returned list as they were
        // read.
        if (msg->MsgType() != kMsgTypeBrt) continue;
        const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(msg);
        if (!brt) continue;
        core->processExtMsgToObjectList(brt);
        // Here the last argument is true, unlike in saveAvataravatarPath: a sender who is not in
        // the directory gets a contact made from the JID and name in the message, so that it can
        // be shown. The replies are treated the same way.
        brt->setSenderContact(core->contactnamecreateNewIfNotExist(brt->FromJID(), brt->FromName(), true));
        for (const auto& reply : brt->RevertMsgList()) {
            if (reply) reply->setSenderContact(core->contactnamecreateNewIfNotExist(reply->FromJID(), reply->FromName(), true));
        }
    }
    return list;
}

std::vector<std::shared_ptr<CEIMMsgBase>> KovaltService::loadHistroyAppMessage(Range range)
{
    return tryLoadHistroyAppMessage(range).value_or(std::vector<std::shared_ptr<CEIMMsgBase>>{});
}

unsigned KovaltService::fetchHistroyAppMessageUnreadCount()
{
    CMobileDB& db = sharedUserDB();
    // The history list holds system and extension messages together, so its unread number is the
    // sum of both tables.
    return db.MU_SysMsg_SumUnReadCount() + db.MU_ExtMsg_SumUnReadCount();
}

unsigned KovaltService::fetchSUCMessageUnreadCount() { return sharedUserDB().MU_SucMsg_SumUnReadCount(std::nullopt); }

unsigned KovaltService::fetchMUCMessageUnreadCount()
{
    // The count is kept signed until it has been checked. Converted directly, -1 would become
    // 4294967295 unread messages.
    const std::int32_t count = sharedUserDB().MU_MucMsg_SumUnReadCount(std::nullopt);
    return count > 0 ? static_cast<unsigned>(count) : 0u;  // an unreadable count is none
}

std::shared_ptr<CEIMBrtMsg> KovaltService::loadBrtMessageWithMid(const std::string& mid)
{
    return serviceStore()->loadBrtMessageWithMid(mid);
}

void KovaltService::loadGroupNotificationMessagesmsgList(
    Range range, const std::function<void(const std::vector<std::shared_ptr<CEIMKVGroupNotificationMsg>>&)>& block)
{
    std::vector<std::shared_ptr<CEIMKVGroupNotificationMsg>> list;
    (void)sharedUserDB().MU_KVGroup_Notification_Msg_QueryDatarange(list, range);
    // The block runs on the caller's thread before this method returns. It is also called with an
    // empty list, so a caller waiting for it gets an answer when there is nothing to show.
    if (block) block(list);
}

void KovaltService::extmsgSendError(const std::shared_ptr<CEIMBrtMsg>& brtMsg)
{
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr || !brtMsg) return;
    d->kovaltServiceextMsgsentStatus(*this, brtMsg->RecordID(), false);
}

std::shared_ptr<KSWapChannelMessageBox> KovaltService::msgBox() { return state().msgBox(); }

// ---- rooms -----------------------------------------------------------------------------------

int KovaltService::fetchMUCRoomListFromServer()
{
    // The request needs a logged-in session. The result is folded into two values: 0 when the net
    // center's request call returns 0, and 1 for every other code and outside state 3.
    if (serviceStatus() != 3) return 1;
    return modules_.netCenter->eimProcess().MUC_QueryRoomList() == 0 ? 0 : 1;
}

bool KovaltService::isRoomListUpdateToLatest() { return serviceStore()->roomIsOpen(); }

// ---- user-defined contact groups ---------------------------------------------------------------

int KovaltService::createUdefGroup(const std::shared_ptr<CEIMGroup>& group) { return state().createUdefGroup(group); }
int KovaltService::editUdefGruopNamenewGroupName(const std::string& groupId, const std::string& newGroupName)
{
    return state().editUdefGruopNamenewGroupName(groupId, newGroupName);
}
int KovaltService::deleteUdefGroup(const std::string& groupId) { return state().deleteUdefGroup(groupId); }
int KovaltService::moveUdefGroupfromRanktoRank(const std::string& groupId, int fromRank, int toRank)
{
    return state().moveUdefGroupfromRanktoRank(groupId, fromRank, toRank);
}
int KovaltService::addUdefGroupUsersuserList(const std::string& groupId,
                                             const std::vector<std::shared_ptr<CEIMContact>>& userList)
{
    return state().addUdefGroupUsersuserList(groupId, userList);
}
int KovaltService::deleteUdefGroupUsersuserIDList(const std::string& groupId, const std::vector<std::string>& userIdList)
{
    return state().deleteUdefGroupUsersuserIDList(groupId, userIdList);
}
int KovaltService::moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(const std::shared_ptr<CEIMContact>& user,
                                                                      const std::string& fromGroupId,
                                                                      const std::string& toGroupId, int fromRank,
                                                                      int toRank)
{
    return state().moveUdefGroupUserfromGroupIDtoGroupIDfromRanktoRank(user, fromGroupId, toGroupId, fromRank, toRank);
}

std::uint8_t KovaltService::serviceConfig(int key) { return state().serviceConfig(key); }
void KovaltService::setServiceConfigvalue(int key, std::uint8_t value) { state().setServiceConfigvalue(key, value); }

// ---- login progress ----------------------------------------------------------------------------

void KovaltService::loginloginStepisFinish(Login&, int step, bool finished)
{
    // Looked up before the delegate check, so the step is logged even when nobody listens. Step 2
    // drives both indicators: its start is reported as 2 on the first one and opens the
    // authentication phase on the second, while step 1 touches just the first.
    const int reported = reportedStep(kLoginSteps, step, finished);
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr) return;
    d->kovaltServiceloginProcessisFinish(*this, reported, finished);
    if (step != 2) return;
    if (!finished) {
        d->kovaltServiceloginProcess2isFinish(*this, kAuthPhase, false);
        // Makes room for this login's data phase. If the value were still 2 from an earlier login,
        // handleDataPhase would ignore the new start.
        notifyStep_.store(kPhaseIdle);
    } else {
        d->kovaltServiceloginProcess2isFinish(*this, kAuthPhase, true);
    }
}

void KovaltService::coreDatastepisFinish(CoreData&, int step, bool finished)
{
    if (stepsSilenced_.load()) return;
    // Step 5 is not in kDataSteps and belongs to the second indicator alone, so it leaves here. An
    // unlisted step that goes on from here still reaches the delegate, with the number 0.
    if (step == kDataPhaseStep) {
        handleDataPhase(finished);
        return;
    }
    const int reported = reportedStep(kDataSteps, step, finished);
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServiceloginProcessisFinish(*this, reported, finished);
}

// The data phase of the second indicator is reported finished exactly once: by the store's
// step-5 end or, when that has not come within kDataPhaseLimit, by the delayed block. Each
// claims the finish by moving notifyStep from 1 to 2, so the one that comes second does nothing.
// The block also checks that its phase is still the current one: after a logout and a new
// login, an old block must not finish the new login's phase early.
void KovaltService::handleDataPhase(bool finished)
{
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr) return;
    if (finished) {
        // An end that finds 0 (no start seen) or 2 (already reported) changes nothing and is not
        // passed on.
        int running = kPhaseRunning;
        if (notifyStep_.compare_exchange_strong(running, kPhaseReported))
            d->kovaltServiceloginProcess2isFinish(*this, kDataPhase, true);
        return;
    }
    int idle = kPhaseIdle;
    // A repeated start finds 1 or 2 and is dropped, so one login sets one timer and reports one
    // start.
    if (!notifyStep_.compare_exchange_strong(idle, kPhaseRunning)) return;
    // The number ties the block to its phase. If phase 1 is cut off by a logout and the next login
    // starts phase 2, the first block still holds 1, sees 2 and returns, although notifyStep is 1
    // again.
    const std::uint64_t phase = ++dataPhase_;
    d->kovaltServiceloginProcess2isFinish(*this, kDataPhase, false);
    // A weak pointer lets the facade end while the block waits; the block then finds nothing to
    // lock and returns.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    dispatch::after(kDataPhaseLimit, dispatch::mainQueue(), [weak, phase] {
        const auto self = std::static_pointer_cast<KovaltService>(weak.lock());
        if (!self || self->dataPhase_.load() != phase) return;
        int running = kPhaseRunning;
        if (!self->notifyStep_.compare_exchange_strong(running, kPhaseReported)) return;
        if (KovaltServiceDelegate* later = self->delegate())
            later->kovaltServiceloginProcess2isFinish(*self, kDataPhase, true);
    });
}

// ---- login outcomes ----------------------------------------------------------------------------

void KovaltService::loginresulterror(Login& login, int result, const std::shared_ptr<ns::Object>& error)
{
    if (result == Login::kLoggedIn) {
        // The state must be 3 before the next call, since loading the account's data does nothing
        // in the other states. The false argument marks a first login rather than a reconnection.
        // The delegate is not called here; it follows the progress through the data steps.
        switchToState(loginComplete_);
        state().loadUserDataloginInfo(false, login.loginInfo());
        return;
    }
    // Transfers are told of the lost network before the failure is reported. State 1 comes before
    // the delegate call as well, so that the application can try again from within it.
    if (result == Login::kNoNetwork) FileTransferCenter::sharedFTCenter()->processNetDisconnect();
    switchToState(notLogin_);
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServiceloginFailureerror(*this, result, error);
}

void KovaltService::loginresultForReloginerror(Login& login, int result, const std::shared_ptr<ns::Object>& error)
{
    // The same order as after a first login, with true to mark a reconnection. A result other than
    // logged in leaves the state alone here; the login module's other events decide whether the
    // service goes offline or stops.
    if (result == Login::kLoggedIn) {
        switchToState(loginComplete_);
        state().loadUserDataloginInfo(true, login.loginInfo());
    }
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServiceloginFailureerror(*this, result, error);
}

// The login module has reset the engine already: the service is not logged in any more,
// whether or not the application listens for the reason.
void KovaltService::loginstopService(Login&, int reason)
{
    switchToState(notLogin_);
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServicestopService(*this, reason);
}

void KovaltService::didLogout()
{
    switchToState(notLogin_);
    if (KovaltServiceDelegate* d = delegate()) d->didLogout();
}

void KovaltService::loginnetworkNotReachable(Login&, bool reconnecting)
{
    // While the login module is still trying, the service counts as logging in (2); otherwise it
    // is offline (4), and reloads are answered with the data already held. The switch comes before
    // setOfflineStatus so that the offline state handles that call.
    if (reconnecting) {
        switchToState(logining_);
    } else {
        switchToState(offline_);
        state().setOfflineStatus();
    }
    serviceStore()->setOfflineStatusForiPad();
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServicedisconnect(*this, reconnecting);
}

void KovaltService::loginnetworkStatusChanged(Login&, unsigned status)
{
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServicenetworkStatusChanged(*this, status);
}

void KovaltService::loginsessionExist(Login&, const std::shared_ptr<KSExistSessionInfo>& info)
{
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServicesessionExist(*this, info);
}

// ---- start-up and account loading --------------------------------------------------------------

void KovaltService::coreDatafinishInitializeServiceForLogin(CoreData&, const KSLoginInfoList& loginHistory)
{
    KSLogService("[请输入帐号密码.登录]");
    if (KovaltServiceDelegate* d = delegate()) d->kovaltServicefinishInitializeServiceWithLoginDataList(*this, loginHistory);
}

void KovaltService::coreDatafinishInitializeServiceForAutoLoginloginInfo(CoreData&,
                                                                        const std::shared_ptr<CEIMList>& recentList,
                                                                        const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    if (KovaltServiceDelegate* d = delegate()) {
        // The stored messages are shown first and the login follows, so the user need not wait for
        // the network. The login is started even when no delegate is set.
        d->kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(*this, recentList, loginInfo);
        KSLogService("咱该进入竹截面啦～～～～～");
    }
    KSStatus& before = state();
    // On a refused start the state stays as it was. On success the change to 2 takes effect just
    // when no other thread has changed the state since it was read.
    if (before.startLogin(loginInfo) == 0) switchFromStateToState(before, logining_);
}

void KovaltService::coreDatafinishLoadUserDataForSwitchAccount(CoreData&, const std::shared_ptr<CEIMLoginInfo>& loginInfo)
{
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr) return;
    KSLogService("切换帐号加载数据成功.");
    d->kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(
        *this, RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList(), loginInfo);
}

void KovaltService::coreDatafinishSetCurContactStatus(CoreData&, const std::shared_ptr<CEIMLocCompany>&)
{
    // The own-status step of a download the logout stopped must not show the home screen.
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr || stepsSilenced_.load()) return;
    KSLogService("咱该进入竹截面啦～～～～～");
    d->kovaltServicefinishInitializeServiceWithRecentMsgListloginInfo(
        *this, RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList(), modules_.login->curLoginInfo());
}

void KovaltService::coreDatacodeappVerInfo(CoreData&, int code, const std::shared_ptr<KSAppVersionInfo>& info)
{
    KovaltServiceDelegate* d = delegate();
    if (d == nullptr) return;
    // A required upgrade is reported twice: as a login failure with its own result, so that the
    // login ends in the application, and then as version information like any other answer.
    if (code == 0 && info && info->verStatus() == KSAppVersionInfo::kUpgradeRequired)
        d->kovaltServiceloginFailureerror(*this, kUpgradeRequiredResult, nullptr);
    d->kovaltServicecodeappVerInfo(*this, code, info);
}

void KovaltService::coreDatadidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(
    CoreData&, const std::optional<std::string>& roomId, const std::vector<std::string>& memberNames)
{
    // Without a room or with no names there is nothing to refresh, so the delegate is not
    // disturbed.
    if (!roomId || memberNames.empty()) return;
    if (KovaltServiceDelegate* d = delegate())
        d->kovaltServicedidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(*this, *roomId, memberNames);
}

// ---- service errors ----------------------------------------------------------------------------

void KovaltService::scheduleServiceError(const KSError& error)
{
    std::weak_ptr<ns::Object> weak = weak_from_this();
    // The error is copied into the block because the caller's reference may be gone when the block
    // runs. The delegate is read at that time too, so one that was removed during the delay is not
    // called.
    dispatch::after(kServiceErrorDelay, dispatch::mainQueue(), [weak, error] {
        const auto self = std::static_pointer_cast<KovaltService>(weak.lock());
        if (!self) return;
        if (KovaltServiceDelegate* d = self->delegate()) d->kovaltServiceserviceError(*self, error);
    });
}

void KovaltService::coreDataError(const KSError& error)
{
    // Checked before the mark is set: an error that nobody could receive must not use up the
    // session's one report.
    if (delegate() == nullptr) return;
    bool reported = false;
    // The mark is shared with DatabaseServiceError. If a store error comes first and a full disk
    // second, the first is reported and the second dropped, until resetSessionMarks clears the
    // mark.
    if (!globalflag_.compare_exchange_strong(reported, true)) return;
    scheduleServiceError(error);
}

void KovaltService::DatabaseServiceError(const DBError& error)
{
    // Other database codes end here without setting the mark, so that a passing failure does not
    // hide a later full disk.
    if (error.code != kSqliteFull && error.code != kSqliteCantOpen) return;
    if (delegate() == nullptr) return;
    bool reported = false;
    if (!globalflag_.compare_exchange_strong(reported, true)) return;
    KSLogService(fmt::format("Database Service Error.[database opcode:{}][reason:{}]", error.code, error.message));
    scheduleServiceError(KSError{KSError::kServiceDomain, KSError::kDatabaseUnavailable, error.message});
}

// ---- file transfers ----------------------------------------------------------------------------

void KovaltService::ftcenterprogressForFTTask(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!task) return;
    const char* direction = directionLabel(*task);
    // A task may have no file information; the log line then shows an empty name and the size 0.
    KSLogService(fmt::format("[{}][{}][{}]___{}进度: {}/{}", formLabel(task->FormType()), direction,
                             task->FileInfo() ? task->FileInfo()->FileName() : std::string(), direction,
                             task->TransOffset(), task->FileInfo() ? task->FileInfo()->FileSize() : 0));
    if (KovaltServiceFileTransferDelegate* d = ftDelegate()) d->kovaltServiceprogressForFTTask(*this, task);
}

void KovaltService::ftcenterresultForFTTaskresultCode(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>& task,
                                                      int code)
{
    if (!task) return;
    const char* direction = directionLabel(*task);
    // Success is judged by the task's own status; the code is just handed on to the delegate.
    const bool done = task->Status() == kFTStatusFinished;
    KSLogService(fmt::format("[{}][{}][{}]___{}{}.", formLabel(task->FormType()), direction,
                             task->FileInfo() ? task->FileInfo()->FileName() : std::string(), direction,
                             done ? "成功" : "失败"));
    // A finished upload's message is sent, a finished download's is unread; any other end fails.
    const int status = !done ? kMsgStatusFailed : task->TaskType() == kFTTaskSend ? kMsgStatusSent : kMsgStatusUnread;
    // The message is updated before the delegate is told, so that a screen redrawn from that call
    // reads the new status.
    serviceStore()->updateFTResultWithTaskIDstatus(task->TaskID(), status);
    if (KovaltServiceFileTransferDelegate* d = ftDelegate()) d->kovaltServiceresultForFTTaskresultCode(*this, task, code);
}
