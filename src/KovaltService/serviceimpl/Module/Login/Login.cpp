#include "KovaltService/serviceimpl/Module/Login/Login.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/Login/DataLoader.h"
#include "KovaltService/serviceimpl/Module/Login/LoginDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace {

// What a refused engine login (status 1) gives, by the engine's error code; any other code
// gives kRefused over TCP and kHttpsRefused over HTTPS.
struct Refusal {
    int engineError;
    int result;
};
constexpr Refusal kRefusals[] = {
    {kEventErrorNotAuthorized, Login::kNotAuthorized},
    {kEventErrorServiceUnavailable, Login::kUnavailable},
    {kEventErrorServiceBusy, Login::kBusy},
    {kEventErrorServiceError, Login::kRefused},
    {kEventErrorRedirect, Login::kRefused},
};

// The kind of a live session elsewhere, by the resource that session uses (lower case).
struct SessionKind {
    std::string_view resource;
    unsigned sessionType;
};
constexpr SessionKind kSessionKinds[] = {{"eim", 1}, {"osx", 2}, {"http", 3}};
constexpr unsigned kMobileSession = 4;
// The mobile client kinds, by resource; any other mobile resource is kind 8.
constexpr std::string_view kMobileTypes[] = {"mwm", "mss", "mip", "mga", "mwp7", "mwp8", "pip", "pga"};
constexpr int kOtherMobileType = 8;

constexpr int kControlCodeMax = 6;
constexpr const char kClientVersion[] = "2.1.1";
constexpr const char kAppVersionTrigger[] = "kKSRequestAPPVer";
constexpr double kVersionQueryDelay = 1.0;
constexpr const char kLostByEngine[] = "掉线了(by eimoperat),收衣服咯....";

std::string loginLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The parts of a JID before and after its "@" (all of it before, none after, without one).
std::pair<std::string, std::string> splitJid(const std::string& jid)
{
    const auto at = jid.find('@');
    if (at == std::string::npos) return {jid, {}};
    return {jid.substr(0, at), jid.substr(at + 1)};
}

bool allKnown(std::initializer_list<std::string_view> values)
{
    return std::none_of(values.begin(), values.end(), [](std::string_view v) { return v.empty(); });
}

// The history row's option value: bit 1 password saved, bit 2 last login succeeded, bit 4 log
// in automatically.
std::uint32_t optionValue(const CEIMLoginInfo& entry, bool autoLogin)
{
    return (entry.SavePswd() ? 1u : 0u) | (entry.LastLoginResult() == 1 ? 2u : 0u) | (autoLogin ? 4u : 0u);
}


// The record moves to the IM servers of a redirect or a reset order.
void takeAddresses(CEIMLoginInfo& info, const EIM_EIMServer_Address& to)
{
    info.setTcp_ServerHost(to.tcp_host());
    info.setTcp_ServerPort(to.tcp_port());
    info.setHttp_ServerHost(to.http_host());
    info.setHttp_ServerPort(to.http_port());
    info.setHttps_ServerHost(to.https_host());
    info.setHttps_ServerPort(to.https_port());
}

// The record moves to the IM servers and management sites a control server answered.
void takeControlAnswer(CEIMLoginInfo& info, const ControlResultInfo& control)
{
    info.setHttp_ServerHost(control.Http_EimServerHost.value_or(std::string()));
    info.setHttp_ServerPort(control.Http_EimServerPort);
    info.setHttps_ServerHost(control.Https_EimServerHost.value_or(std::string()));
    info.setHttps_ServerPort(control.Https_EimServerPort);
    info.setTcp_ServerHost(control.Tcp_EimServerHost.value_or(std::string()));
    info.setTcp_ServerPort(control.Tcp_EimServerPort);
    info.setMgtWapAddress(control.mgt_wap_site.value_or(std::string()));
    info.setMgtWebAddress(control.mgt_web_site.value_or(std::string()));
}

// The IM servers a control lookup answered, when it answered with code 0; else nullptr.
const ControlResultInfo* usableControlAnswer(const NetCenterData& data)
{
    const auto& answer = data.out_loginCheckResult();
    const auto* control = answer ? std::get_if<ControlResultInfo>(answer.get()) : nullptr;
    const bool usable = data.out_status() == 0 && data.out_errorcode() == 0 && control != nullptr && control->code == 0;
    return usable ? control : nullptr;
}

}  // namespace

Login::Login() : center_(NetCenter::sharedNetCenter()), loginList_(std::make_shared<CEIMList>())
{
    dataLoader_ = DataLoaderFactory::createDataLoader("SqliteLoader");
    using Handler = void (Login::*)(const NetCenterData&);
    const std::pair<const char*, Handler> handlers[] = {
        {kNCControlConnectNotification, &Login::processControlConnectResult},
        {kNCQueryServiceNotification, &Login::processQueryServiceData},
        {kNCDisConnectedEIMServerNotification, &Login::processDisConnectedEIMServer},
        {kNCTcpLoginNotification, &Login::processTcpLoginResult},
        {kNCHttpLoginNotification, &Login::processHttpLoginResult},
        {kNCSessionExistNotification, &Login::processSessionExist},
        {kNCStopServiceNotification, &Login::processStopService},
    };
    for (const auto& [name, handler] : handlers) {
        // `this` is safe: the destructor removes the observer before the object goes away.
        center_->addObserverselectornameobject(
            this,
            [this, handler = handler](const ns::Notification& n) {
                if (auto data = std::dynamic_pointer_cast<NetCenterData>(n.object)) (this->*handler)(*data);
            },
            name);
    }
}

Login::~Login()
{
    center_->removeObserver(this);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    if (reachability_) reachability_->stopNotifier();
    // The last holder may be one of our own threads: that one is left to end by itself.
    std::vector<Tracked> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    for (Tracked& t : threads) {
        if (t.thread.get_id() == std::this_thread::get_id())
            t.thread.detach();
        else if (t.thread.joinable())
            t.thread.join();
    }
}

std::shared_ptr<Login> Login::sharedLogin()
{
    static const std::shared_ptr<Login> shared = std::make_shared<Login>();
    return shared;
}

// ---- fields ------------------------------------------------------------------------------

std::shared_ptr<CEIMLoginInfo> Login::loginInfo() const
{
    std::lock_guard lock(stateMutex_);
    return loginInfo_;
}

void Login::setLoginInfo(std::shared_ptr<CEIMLoginInfo> info)
{
    std::lock_guard lock(stateMutex_);
    loginInfo_ = std::move(info);
}

std::shared_ptr<CEIMList> Login::loginList() const
{
    std::lock_guard lock(stateMutex_);
    return loginList_;
}

std::shared_ptr<net::Reachability> Login::reachability() const
{
    std::lock_guard lock(stateMutex_);
    return reachability_;
}

int Login::facadeState() const
{
    LoginDelegate* d = delegate();
    return d != nullptr ? d->queryServiceStatus() : serviceStatus();
}

// ---- threads -----------------------------------------------------------------------------

// Runs `body` on a new tracked thread, holding this object for as long as it runs. Threads
// that have ended are joined here, so the list does not grow.
void Login::startThread(std::function<void(Login&)> body)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<Tracked> ended;
    std::lock_guard lock(threadsMutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load()) {
            ended.push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
    threads_.push_back({std::thread([weak, body = std::move(body), done] {
                            if (auto self = weak.lock()) body(*self);
                            done->store(true);
                        }),
                        done});
    for (Tracked& t : ended) t.thread.join();  // already ended: returns at once
}

bool Login::onTrackedThread() const
{
    std::lock_guard lock(threadsMutex_);
    return std::any_of(threads_.begin(), threads_.end(),
                       [](const Tracked& t) { return t.thread.get_id() == std::this_thread::get_id(); });
}

void Login::joinThreads()
{
    if (onTrackedThread()) return;  // a tracked thread never waits for the others: no cycles
    std::vector<Tracked> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(threads_);
    }
    for (Tracked& t : threads) {
        if (t.thread.joinable()) t.thread.join();
    }
}

// ---- history -----------------------------------------------------------------------------

void Login::loadLoginInfo()
{
    auto list = dataLoader_ ? dataLoader_->loadLoginList() : nullptr;
    if (!list) list = std::make_shared<CEIMList>();
    std::lock_guard lock(stateMutex_);
    loginList_ = std::move(list);
    loginInfo_.reset();
}

std::shared_ptr<CEIMLoginInfo> Login::loadAutoLoginInfo() const
{
    auto newest = loginList()->objectAtIndexAs<CEIMLoginInfo>(0);
    if (newest && !newest->Pswd_Hash().empty() && newest->LastLoginResult() == 1) return newest;
    return nullptr;
}

void Login::appendLoginInfo(const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    info->setLastTime(KArith::localCurrentData());
    if (dataLoader_) dataLoader_->appendLoginInfo(*info);
    auto list = loginList();
    ns::synchronized(*list, [&] {
        list->removeObjectByKey(info->LoginName());
        (void)list->insertanObjectaKey(0, info, info->LoginName());
    });
}

void Login::removeloginInfoWithLoginName(const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    if (dataLoader_) dataLoader_->removeLoginInfo(*info);
    auto list = loginList();
    ns::synchronized(*list, [&] { list->removeObjectByKey(info->LoginName()); });
}

void Login::removeloginInfoWithAccount(const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    auto list = loginList();
    ns::synchronized(*list, [&] {
        const CEIMList::Array entries = list->ElementList_Array() ? *list->ElementList_Array() : CEIMList::Array{};
        for (const auto& element : entries) {
            auto entry = std::dynamic_pointer_cast<CEIMLoginInfo>(element);
            if (!entry || entry->Account() != info->Account()) continue;
            if (dataLoader_) dataLoader_->removeLoginInfo(*entry);
            list->removeObjectByKey(entry->LoginName());
        }
    });
}

void Login::updateNamenamephoto(const std::string& jid, const std::optional<std::string>& name, const std::string& photo)
{
    auto list = loginList();
    ns::synchronized(*list, [&] {
        for (std::int32_t i = 0; i < list->count(); ++i) {
            auto entry = list->objectAtIndexAs<CEIMLoginInfo>(i);
            if (!entry || entry->JID() != jid) continue;
            if (name) entry->setName(*name);
            entry->setUserPhotoFilePath(photo);
            if (!dataLoader_) continue;
            if (name)
                dataLoader_->updateNameAndPhotoInLoginInfo(*entry);
            else
                dataLoader_->updatePhotoInLoginInfo(*entry);
        }
    });
}

void Login::updateAutoLoginEIMServerFlagForLoginInfo(const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    const bool autoLogin = autoLoginEIMServer(*info);
    // A record the list does not hold writes its own bits, never 0: that would clear the saved
    // password and the last result of the stored row.
    std::uint32_t value = optionValue(*info, autoLogin);
    auto list = loginList();
    ns::synchronized(*list, [&] {
        if (auto entry = list->searchAs<CEIMLoginInfo>(info->LoginName())) {
            setautoLoginEIMServer(*entry, autoLogin);
            value = optionValue(*entry, autoLogin);
        }
    });
    (void)sharedUserDB().MS_LoginInfo_UpdateForJIDoptionValue(info->JID(), value);
}

void Login::updateSecurityCodeforLoginInfo(const std::string& code, const std::shared_ptr<CEIMLoginInfo>& info)
{
    if (!info) return;
    auto list = loginList();
    ns::synchronized(*list, [&] {
        if (auto entry = list->searchAs<CEIMLoginInfo>(info->LoginName())) entry->setsecurityCode(info->securityCode());
    });
    (void)sharedUserDB().MS_LoginInfo_UpdateSecurityCodeforLoginName(code, info->LoginName());
}

// ---- login -------------------------------------------------------------------------------

void Login::setConnectType(const std::optional<std::string>& protocol)
{
    const std::string p = protocol ? loginLower(*protocol) : std::string("default");
    if (p == "default" || p == "tcp")
        connectType_.store(kConnectTcp);
    else if (p == "http" || p == "https")
        connectType_.store(kConnectHttps);
}

int Login::startLogin(const std::shared_ptr<CEIMLoginInfo>& given)
{
    const auto record = given ? given : std::make_shared<CEIMLoginInfo>();
    LoginDelegate* d = delegate();
    if (d) d->loginloginStepisFinish(*this, 1, false);
    relogin_.store(0);
    sessionUp_.store(false);
    setLoginInfo(nullptr);

    std::shared_ptr<CEIMLoginInfo> info;
    auto list = loginList();
    ns::synchronized(*list, [&] {
        if (auto entry = list->searchAs<CEIMLoginInfo>(record->LoginName()))
            info = std::dynamic_pointer_cast<CEIMLoginInfo>(entry->copy());
    });
    if (!info) {
        info = std::make_shared<CEIMLoginInfo>();
        info->setLoginName(record->LoginName());
        info->setPswd(record->Pswd());
        info->setPswd_Hash(record->Pswd_Hash());
        info->setSavePswd(true);
        setautoLoginEIMServer(*info, true);
    }
    if (!record->Pswd().empty()) {
        info->setPswd(record->Pswd());
        info->setPswd_Hash(KArith::ComputeSHA(record->Pswd()));
    }
    const auto config = center_->config();
    info->setResource(config && config->clientRes() != 0 ? "pip" : "mip");
    setgracefulLoginMode(*info, gracefulLoginMode(*record));
    setautoLoginEIMServer(*info, autoLoginEIMServer(*record));
    if (!info->MgtWebAddress().empty()) center_->setMGTServer(info->MgtWebAddress());
    setLoginInfo(info);
    noteServiceAddresses(*info);

    int result = 0;
    if (isNetworkReachable()) {
        if (d) d->loginnetworkStatusChanged(*this, 2);
        if (d) d->loginloginStepisFinish(*this, 1, true);
        startThread([info](Login& self) { self.startLoginThread(info); });
    } else {
        if (d) d->loginloginStepisFinish(*this, 1, true);
        if (d) d->loginresulterror(*this, kNoNetwork, nullptr);
        result = 1;
    }
    armReachability();
    return result;
}

void Login::startLoginThread(const std::shared_ptr<CEIMLoginInfo>&)
{
    attemptOpen_.store(true);
    lookupSpent_.store(false);
    if (LoginDelegate* d = delegate()) d->loginloginStepisFinish(*this, 2, false);
    const auto info = loginInfo();
    if (!info) return;
    if (allKnown({info->Tcp_ServerHost(), info->Http_ServerHost(), info->Https_ServerHost(), info->MgtWebAddress()})) {
        connectControlTimes_.store(0);
        connectToEIMServer();
    } else {
        connectToControl();
    }
}

void Login::connectToControl()
{
    lookupSpent_.store(true);
    if (const auto info = loginInfo()) center_->connectControlWithloginName(info->LoginName());
}

void Login::printConnectServerLogipAddrport(const std::string& kind, const std::string& host, int port)
{
    KSLogService(fmt::format("__({})连接EIMServer<{}:{}>..", kind, host, port));
}

void Login::connectToEIMServer()
{
    const auto info = loginInfo();
    if (!info) return;
    const int type = connectType_.load();
    const int kind = type <= kConnectHttps ? kConnectHttps : kConnectTcp;
    if (kind == kConnectHttps)
        printConnectServerLogipAddrport("HTTPS", info->Https_ServerHost(), info->Https_ServerPort());
    else if (type == kConnectTcp)
        printConnectServerLogipAddrport("TCP", info->Tcp_ServerHost(), info->Tcp_ServerPort());

    (void)center_->openEIMServernetType(info, kind);
    center_->setMGTServer(info->MgtWebAddress());
    const int started = center_->startLoginEIMServer(gracefulLoginMode(*info));
    if (started != kEIMAccepted && started != kEIMWrongState) {
        if (kind == kConnectHttps) {
            // Already on HTTPS: moving to HTTPS again would retry the same start without end.
            center_->reset();
            finishLogin(kRefused);
        } else {
            changeConnectTypeToHTTPS();
        }
    }
    enterBackgroundFlag_.store(false);
}

void Login::changeConnectTypeToHTTPS()
{
    (void)center_->resumeEIMServer(kConnectHttps);
    const auto info = loginInfo();
    if (!info) return;
    // From now on this process logs in over HTTPS, also when the addresses must be asked for
    // first: a lookup that answers without HTTPS addresses then ends at the refused start
    // instead of going back to the TCP attempt that just failed, again and again.
    connectType_.store(kConnectHttps);
    if (allKnown({info->Http_ServerHost(), info->Https_ServerHost(), info->MgtWebAddress()})) {
        KSLogService("__改用https方式直接eimserver");
        connectToEIMServer();
    } else {
        connectToControl();
    }
}

void Login::finishLogin(int result)
{
    attemptOpen_.store(false);
    if (LoginDelegate* d = delegate()) {
        d->loginloginStepisFinish(*this, 2, true);
        d->loginresulterror(*this, result, nullptr);
    }
}

void Login::reportResult(int result, const std::shared_ptr<ns::Object>& error)
{
    attemptOpen_.store(false);
    LoginDelegate* d = delegate();
    int expected = relogin_.load();
    if (expected >= 1 && relogin_.compare_exchange_strong(expected, 0)) {
        if (d) d->loginresultForReloginerror(*this, result, error);
    } else if (d) {
        d->loginresulterror(*this, result, error);
    }
}

// ---- outcome handlers --------------------------------------------------------------------

void Login::processControlConnectResult(const NetCenterData& data)
{
    switch (pendingLookup_.exchange(kLookupOrdinary)) {
    case kLookupForReconnection: takeReconnectionLookup(data); return;
    case kLookupAfterSilence: takeLookupAfterSilence(data); return;
    default: break;
    }
    if (data.out_status() != 0 || data.out_errorcode() != 0) {
        center_->queryService();
        KSLogService(fmt::format("连接总控失败,查询服务..out_status={},out_errorcode={}", data.out_status(),
                                 data.out_errorcode()));
        return;
    }
    connectControlTimes_.store(0);
    const auto& answer = data.out_loginCheckResult();
    const auto* control = answer ? std::get_if<ControlResultInfo>(answer.get()) : nullptr;
    const auto info = loginInfo();
    if (control != nullptr && control->code == 0 && info) {
        takeControlAnswer(*info, *control);
        noteServiceAddresses(*info);
        connectToEIMServer();
        return;
    }
    // Codes 1 to 6 give 7 to 12. Any other code (or an answer without a record) is a failed
    // lookup: reported as 0 it would read as a successful login without any connection.
    const int code = control != nullptr ? control->code : -1;
    finishLogin(code >= 1 && code <= kControlCodeMax ? code + kControlCodeBase : kControlFailed);
}

void Login::processQueryServiceData(const NetCenterData& data)
{
    std::shared_ptr<KSServerMaintainInfo> maintenance;
    if (data.out_status() == 0 && data.out_errorcode() == 0 && data.out_loginCheckResult()) {
        const auto* status = std::get_if<QueryServiceResultInfo>(data.out_loginCheckResult().get());
        if (status != nullptr && status->code == 0 && status->status == 1) {
            maintenance = std::make_shared<KSServerMaintainInfo>();
            maintenance->setstartTime(status->StartTime);
            maintenance->setendTime(status->EndTime);
            maintenance->seturl(status->URL);
        }
    }
    if (LoginDelegate* d = delegate()) d->loginloginStepisFinish(*this, 2, true);
    reportResult(maintenance ? kMaintenance : kControlFailed, maintenance);
}

void Login::processTcpLoginResult(const NetCenterData& data) { processLoginResult(data, false); }

void Login::processHttpLoginResult(const NetCenterData& data) { processLoginResult(data, true); }

void Login::processLoginResult(const NetCenterData& data, bool https)
{
    switch (data.out_status()) {
    case kEventStatusDone: handleLoginSuccess(data, https); break;
    case kEventStatusFailed: handleLoginRefusal(data, https); break;
    case kEventStatusTimedOut: handleLoginTimeout(data, https); break;
    default: break;
    }
}

void Login::handleLoginSuccess(const NetCenterData& data, bool https)
{
    const auto info = loginInfo();
    if (!info) return;  // logged out meanwhile
    if (https) {
        if (auto r = std::dynamic_pointer_cast<EIM_HttpLoginResult>(data.out_pParam())) {
            info->setJID(r->JID());
            info->setAccount(r->Account());
        }
    } else if (auto r = std::dynamic_pointer_cast<EIM_TCPLoginResult>(data.out_pParam())) {
        info->setJID(r->JID());
        info->setAccount(r->Account());
    }
    sessionUp_.store(true);
    lookupSpent_.store(false);
    info->setLastLoginResult(1);
    appendLoginInfo(info);
    setgracefulLoginMode(*info, false);
    CoreData::sharedCoreData()->saveLoginInfo(info);
    const auto [uid, companyId] = splitJid(info->JID());
    center_->initCorpIDForMGTServer(companyId);
    auto transfers = FileTransferCenter::sharedFTCenter();
    transfers->setFileTransferConnectModeuid(https ? 0 : 1, uid);
    transfers->processSuccessLoginEIMServer();

    LoginDelegate* d = delegate();
    if (!https && d) d->loginloginStepisFinish(*this, 2, true);
    reportResult(kLoggedIn, nullptr);
    if (https && d) d->loginloginStepisFinish(*this, 2, true);

    // The network the session came up on, for the reachability handler, which compares each
    // change with it. A change reported meanwhile wins, and a reading of no network is not kept:
    // the network went after the login's answer, and the report of that change, still to be
    // delivered, would otherwise find it known already and be dropped: the session would stay
    // online without a network.
    unsigned seen = networkStatus_.load();
    const int status = networkStatus();
    if (status != 0) (void)networkStatus_.compare_exchange_strong(seen, static_cast<unsigned>(status));
    (void)center_->sendMobileVersionnetType(kClientVersion, status == 1 ? "3G" : status == 2 ? "wifi" : "");
    std::weak_ptr<NetCenter> center = center_;
    dispatch::after(kVersionQueryDelay, dispatch::mainQueue(), [center] {
        if (auto c = center.lock()) (void)c->queryApplicationVersionInfo(kAppVersionTrigger);
    });
}

void Login::handleLoginRefusal(const NetCenterData& data, bool https)
{
    const int error = data.out_errorcode();
    int result = https ? kHttpsRefused : kRefused;
    for (const Refusal& r : kRefusals) {
        if (r.engineError == error) result = r.result;
    }
    if (error == kEventErrorRedirect) {
        // The engine hands the addresses over only when they came over a validated connection;
        // an untrusted redirect arrives without them and ends as a refusal.
        const auto to = std::dynamic_pointer_cast<EIM_EIMServer_Address>(data.out_pParam());
        const auto info = loginInfo();
        const bool usable = to && info &&
                            (https ? !to->http_host().empty() && to->http_port() != -1
                                   : !to->tcp_host().empty() && to->tcp_port() != -1);
        if (usable) {
            const std::string current = https ? fmt::format("{}:{}", info->Https_ServerHost(), info->Https_ServerPort())
                                              : fmt::format("{}:{}", info->Tcp_ServerHost(), info->Tcp_ServerPort());
            const std::string target = https ? fmt::format("{}:{}", to->https_host(), to->https_port())
                                             : fmt::format("{}:{}", to->tcp_host(), to->tcp_port());
            if (current != target) {
                takeAddresses(*info, *to);
                noteServiceAddresses(*info);
                center_->close();
                connectToEIMServer();
                return;
            }
        }
        result = kRefused;
    }
    KSLogService(fmt::format("eimserver.error.status=1.code={}", error));
    if (error >= kEventErrorServiceUnavailable) {
        center_->reset();
        if (connectControlTimes_.load() == 1) {
            finishLogin(result);
            connectControlTimes_.store(0);
        } else {
            // Ask the control servers once more; the lookup and the connect it leads to run
            // inside this call, and a second such refusal is then reported.
            connectToControl();
            connectControlTimes_.store(1);
        }
        return;
    }
    if (error == kEventErrorNotAuthorized) {
        if (const auto info = loginInfo()) {
            info->setLastLoginResult(2);
            CoreData::sharedCoreData()->updateLoginInfoOptionValue(info);
        }
    }
    center_->reset();
    finishLogin(result);
}

void Login::handleLoginTimeout(const NetCenterData& data, bool https)
{
    const int error = data.out_errorcode();
    if (!https && error == kEventErrorNoStreamHead && !enterBackgroundFlag_.load()) {
        // Something accepted the connection and said nothing: perhaps another program on the
        // port the IM server had before it moved. Like a refused connection, the first such
        // failure since the attempt began (or the session was last logged in) asks the control
        // servers where the IM server is now; the move to HTTPS follows only when they name
        // the same address or give nothing.
        if (!lookupSpent_.load()) {
            findServerAfterSilence();
            return;
        }
        changeConnectTypeToHTTPS();
        return;
    }
    if (enterBackgroundFlag_.load()) ns::logInfo("登陆期间切换到后台,超时继续采用当前连接方式重新连接.");
    const int attempt = relogin_.load();
    if (attempt == 0) {
        if (connectControlTimes_.load() == 0) {
            center_->reset();
            connectToControl();
            connectControlTimes_.store(1);
        } else {
            KSLogService(fmt::format("(error.status=2.code={})登陆超时，可能是网络问题，界面提示", error));
            finishLogin(kTimedOutAgain);
        }
    } else if (attempt < kReloginLimit) {
        relogin_.store(attempt + 1);
        if (!https && !lookupSpent_.load()) {
            // A reconnection's connection that timed out is a failed attempt like a refused
            // one: the control servers say where the IM servers are now.
            findServerForReconnection();
            return;
        }
        startReconnectResumeasyn(true, true);
    } else {
        relogin_.store(0);
        KSLogService(kLostByEngine);
        if (LoginDelegate* d = delegate()) {
            d->loginloginStepisFinish(*this, 2, true);
            d->loginnetworkNotReachable(*this, false);
        }
    }
}

void Login::processSessionExist(const NetCenterData& data)
{
    auto session = std::make_shared<KSExistSessionInfo>();
    session->setmobileType(kOtherMobileType);
    if (auto r = std::dynamic_pointer_cast<EIM_ExistSession>(data.out_pParam())) {
        session->setjid(r->JID());
        const std::string resource = loginLower(r->Resource());
        for (const SessionKind& k : kSessionKinds) {
            if (resource == k.resource) session->setsessionType(k.sessionType);
        }
        if (!resource.empty() && (resource.front() == 'm' || resource.front() == 'p')) {
            session->setsessionType(kMobileSession);
            for (std::size_t i = 0; i < std::size(kMobileTypes); ++i) {
                if (resource == kMobileTypes[i]) session->setmobileType(static_cast<int>(i));
            }
        }
    }
    // The refused attempt ends before the delegate hears of the other session: the question it
    // asks the user may be answered at once, and a login started then must find the service
    // logged out, not still logging in.
    center_->reset();
    finishLogin(kSessionExists);
    if (LoginDelegate* d = delegate()) d->loginsessionExist(*this, session);
}

void Login::processStopService(const NetCenterData& data)
{
    center_->eimProcess().setDelegate(nullptr);  // no further engine reports
    const auto stop = std::dynamic_pointer_cast<EIM_StopServiceInfo>(data.out_pParam());
    const int flag = stop ? stop->StopFlag() : kStopOther;
    auto core = CoreData::sharedCoreData();
    if (const auto info = loginInfo()) {
        info->setLastLoginResult(2);
        // A reset instruction reaches here only over a validated connection: the engine drops
        // an untrusted one.
        const auto to = flag == kStopReset && stop->resetInfo() ? stop->resetInfo()->eimaddr() : nullptr;
        if (to) {
            takeAddresses(*info, *to);
            (void)sharedUserDB().MS_LoginInfo_InsertData(info.get());
        } else {
            core->updateLoginInfoOptionValue(info);
        }
    }
    core->stopStep();
    reset();
    core->dataManagement();
    core->setOfflineStatusForiPad();
    center_->reset();
    if (LoginDelegate* d = delegate()) d->loginstopService(*this, flag);
}

// ---- network watch and reconnection ------------------------------------------------------

bool Login::isNetworkReachable() const { return net::Reachability::reachabilityForInternetConnection()->isNetworkReachable(); }

int Login::networkStatus() const
{
    return net::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus();
}

void Login::noteServiceAddresses(const CEIMLoginInfo& info) const
{
    std::vector<std::string> addresses;
    if (const auto config = center_->config()) {
        addresses = config->controlList();
        if (config->queryServiceURL()) addresses.push_back(*config->queryServiceURL());
    }
    for (const std::string& host : {info.Tcp_ServerHost(), info.Http_ServerHost(), info.Https_ServerHost()}) {
        if (!host.empty()) addresses.push_back(host);
    }
    net::Reachability::setServiceAddresses(std::move(addresses));
}

void Login::armReachability()
{
    std::shared_ptr<net::Reachability> monitor;
    bool started = false;
    {
        std::lock_guard lock(stateMutex_);
        if (!reachability_) {
            reachability_ = net::Reachability::reachabilityForInternetConnection();
            started = true;
        }
        monitor = reachability_;
    }
    if (started) {
        (void)monitor->startNotifier();
        KSLogService(fmt::format("{} [_reachability startNotifer]", "startNotifier"));
    }
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(this, net::Reachability::kReachabilityChangedNotification, nullptr);
    center.addObserver(
        this, [this](const ns::Notification& n) { networkChanged(n); }, net::Reachability::kReachabilityChangedNotification,
        monitor);
}

void Login::networkChanged(const ns::Notification& notification)
{
    if (facadeState() == 2 || serviceStatus_.load() == 2 || !autoReconnectEnabled_.load()) return;
    auto monitor = std::dynamic_pointer_cast<net::Reachability>(notification.object);
    if (!monitor) monitor = reachability();
    if (!monitor) return;
    const int status = monitor->connectionRequired() ? 0 : monitor->currentReachabilityStatus();
    const unsigned known = networkStatus_.load();
    const auto now = static_cast<unsigned>(status);
    if (now == known || (now == 0 && known == 0) || (now != 0 && known != 0 && known != kNetworkStatusUnknown)) return;
    networkStatus_.store(now);
    if (LoginDelegate* d = delegate()) d->loginnetworkStatusChanged(*this, now);
    std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
    dispatch::globalQueue().async([weak, status] {
        if (auto self = weak.lock()) self->handleNetworkChange(status);
    });
}

void Login::handleNetworkChange(int status)
{
    if (status == 0) {
        if (facadeState() != 4 && relogin_.load() == 0 && serviceStatus_.load() != 1) startDisconnetTimer();
        return;
    }
    cancelDisconnetTimer();
    const auto info = loginInfo();
    if (relogin_.load() != 0 || !info) return;
    switch (serviceStatus_.load()) {
    case 4:
        relogin_.store(1);
        [[fallthrough]];
    case 3:
        startReconnectResumeasyn(true, false);
        if (LoginDelegate* d = delegate()) d->loginnetworkNotReachable(*this, true);
        break;
    case 1:
        serviceStatus_.store(2);
        startThread([info](Login& self) { self.startLoginThread(info); });
        break;
    default: break;
    }
}

void Login::startDisconnetTimer()
{
    if (disconnetTimerEnabled_.exchange(true)) return;
    trueDisconnetNotification();
    KSLogService("哎哟，掉线了。。。");
    if (auto monitor = reachability()) {
        auto& center = ns::NotificationCenter::defaultCenter();
        center.removeObserver(this, net::Reachability::kReachabilityChangedNotification, nullptr);
        center.addObserver(
            this, [this](const ns::Notification& n) { networkChanged(n); },
            net::Reachability::kReachabilityChangedNotification, monitor);
    }
}

void Login::cancelDisconnetTimer() { disconnetTimerEnabled_.store(false); }

void Login::trueDisconnetNotification()
{
    if (!disconnetTimerEnabled_.load()) return;
    relogin_.store(0);
    disconnetTimerEnabled_.store(false);
    sessionUp_.store(false);
    center_->pause();
    if (LoginDelegate* d = delegate()) d->loginnetworkNotReachable(*this, false);
    KSLogService("掉线了(by network notifier and pause eimoperat),收衣服咯....");
}

void Login::processDisConnectedEIMServer(const NetCenterData& data)
{
    // A report that comes late, from a connection the engine has already replaced (the end of
    // the stream at an account switch reaches us while the next login connects), is no loss.
    if (center_->eimProcess().GetEIMStatus() >= kEIMStatusConnecting) {
        KSLogService("eimserver.disconnected: a former connection, the engine is connected again");
        return;
    }
    cancelDisconnetTimer();
    LoginDelegate* d = delegate();
    const bool wasUp = sessionUp_.exchange(false);
    // Refused, unreachable or no such host; a refused certificate is not among them.
    const bool notConnected = data.out_errorcode() == kEventErrorConnectFailed;
    if (!wasUp && relogin_.load() == 0) {
        // The connection of a login attempt ended before the login (a refused certificate, a
        // server that does not speak this dialect): that ends the attempt. Reconnecting here
        // would start the same failing attempt again at once, without end.
        if (!attemptOpen_.load() || !loginInfo()) return;  // already reported, or logged out
        KSLogService("eimserver.disconnected before login");
        center_->reset();
        if (notConnected && !lookupSpent_.load()) {
            // The IM servers may have moved since the known addresses were answered: the
            // control servers say where they are now (once), and the login goes on there.
            KSLogService("eimserver not reachable at the known address: asking the control servers again");
            connectToControl();
            return;
        }
        finishLogin(kRefused);
        return;
    }
    if (networkStatus() != 0) {
        const int attempt = relogin_.load();
        if (!wasUp && attempt < kReloginLimit) {
            // A reconnection attempt lost its connection before logging in: the next attempt
            // waits as long as a stream open may take, as after a time-out, instead of
            // following at once. The first that cannot connect at all asks the control
            // servers where the IM servers are now.
            relogin_.store(attempt + 1);
            if (notConnected && !lookupSpent_.load()) {
                findServerForReconnection();
                return;
            }
            reconnectLater();
            return;
        }
        if (attempt < kReloginLimit) {
            relogin_.store(attempt + 1);
            startReconnectResumeasyn(true, true);
            if (d) d->loginnetworkNotReachable(*this, true);
        } else {
            relogin_.store(0);
            KSLogService(kLostByEngine);
            if (d) d->loginloginStepisFinish(*this, 2, true);
            if (d) d->loginnetworkNotReachable(*this, false);
        }
        return;
    }
    relogin_.store(0);
    CoreData::sharedCoreData()->setIsAutoLogin(false);
    KSLogService("掉线了,收衣服咯....");
    if (d) d->loginnetworkNotReachable(*this, false);
}

void Login::reconnectLater()
{
    std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
    dispatch::after(kMaxDelayStreamHead, dispatch::globalQueue(), [weak] {
        if (auto self = weak.lock(); self && self->relogin() != 0) self->reconnect(true);
    });
}

void Login::findServerForReconnection()
{
    KSLogService("eimserver not reachable at the known address: asking the control servers again");
    askControlServers(kLookupForReconnection, [this] { reconnectLater(); });
}

void Login::findServerAfterSilence()
{
    KSLogService("eimserver silent at the known address: asking the control servers again");
    askControlServers(kLookupAfterSilence, [this] { changeConnectTypeToHTTPS(); });
}

void Login::askControlServers(int lookup, const std::function<void()>& whenNothingCame)
{
    pendingLookup_.store(lookup);
    connectToControl();
    // The lookup reports inside the call; when nothing came (its client was replaced by a
    // reset meanwhile), the attempt goes on as it would have without the lookup.
    int expected = lookup;
    if (pendingLookup_.compare_exchange_strong(expected, kLookupOrdinary)) whenNothingCame();
}

void Login::takeLookupAfterSilence(const NetCenterData& data)
{
    const auto info = loginInfo();
    if (!info) return;  // logged out meanwhile
    const auto* control = usableControlAnswer(data);
    if (control == nullptr) lookupSpent_.store(false);  // no answer to take: a later failure asks again
    const int attempt = relogin_.load();
    if (control == nullptr && attempt >= 1 && attempt < kReloginLimit) {
        // A reconnection learnt nothing (the control servers may be restarting with the IM
        // servers): it keeps to its schedule on the known addresses instead of moving to HTTPS,
        // whose servers would be down as well.
        KSLogService(fmt::format("连接总控失败,继续重连..out_status={},out_errorcode={}", data.out_status(),
                                 data.out_errorcode()));
        relogin_.store(attempt + 1);
        reconnectLater();
        return;
    }
    const bool moved = control != nullptr && (control->Tcp_EimServerHost.value_or(std::string()) != info->Tcp_ServerHost() ||
                                              control->Tcp_EimServerPort != info->Tcp_ServerPort());
    if (!moved) {
        KSLogService(fmt::format("the control servers name no other IM server (out_status={}, out_errorcode={}): "
                                 "moving to https",
                                 data.out_status(), data.out_errorcode()));
        changeConnectTypeToHTTPS();
        return;
    }
    connectWhereAnswered(*info, *control);
}

void Login::takeReconnectionLookup(const NetCenterData& data)
{
    const auto* control = usableControlAnswer(data);
    const auto info = loginInfo();
    const bool usable = control != nullptr && info != nullptr;
    if (!usable || relogin_.load() == 0) {
        // The control servers cannot help now (or the session ended meanwhile): the known
        // addresses are tried again, as they would have been.
        KSLogService(fmt::format("连接总控失败,继续重连..out_status={},out_errorcode={}", data.out_status(),
                                 data.out_errorcode()));
        // No answer to take (the control servers may be restarting with the IM servers): the
        // next attempt that cannot connect asks again.
        if (!usable) lookupSpent_.store(false);
        reconnectLater();
        return;
    }
    connectWhereAnswered(*info, *control);
}

void Login::connectWhereAnswered(CEIMLoginInfo& info, const ControlResultInfo& control)
{
    takeControlAnswer(info, control);
    noteServiceAddresses(info);
    // The engine keeps its own copy of the record: it is opened anew with these addresses, as
    // after a redirect, and the login's outcome ends the attempt or the reconnection.
    center_->close();
    connectToEIMServer();
}

void Login::startReconnectResumeasyn(bool resume, bool async)
{
    if (!async) {
        reconnect(resume);
        return;
    }
    std::weak_ptr<Login> weak = std::static_pointer_cast<Login>(shared_from_this());
    dispatch::globalQueue().async([weak, resume] {
        if (auto self = weak.lock()) self->reconnect(resume);
    });
}

void Login::reconnect(bool resume)
{
    const int type = connectType_.load() <= kConnectHttps ? kConnectHttps : kConnectTcp;
    const int started = center_->reconnectWithResumeconnectType(resume, type);
    LoginDelegate* d = delegate();
    if (started != kEIMAccepted && started != kEIMWrongState) {
        KSLogService("重连失败..");
        reset();
        if (d) d->loginresulterror(*this, kRefused, nullptr);
        return;
    }
    KSLogService(fmt::format("重连中....(第{}次)...", relogin_.load()));
    CoreData::sharedCoreData()->setIsAutoLogin(true);
    enterBackgroundFlag_.store(false);
    if (resume && d) d->loginnetworkNotReachable(*this, true);
    if (d) d->loginloginStepisFinish(*this, 2, false);
}

// ---- logout ------------------------------------------------------------------------------

void Login::startLogout(bool tellServer)
{
    // The session ends by our own wish: the end of its connection is no loss to reconnect from.
    sessionUp_.store(false);
    attemptOpen_.store(false);
    if (tellServer) center_->startLogoutEIMServer();
    startThread([](Login& self) { self.startLogoutThread(); });
}

void Login::startLogoutThread()
{
    updateLoginFailureStatus();
    auto core = CoreData::sharedCoreData();
    core->stopStep();
    reset();
    core->dataManagement();
    core->resetUserData();
    if (LoginDelegate* d = delegate()) d->didLogout();
}

void Login::switchAccount(const std::shared_ptr<CEIMLoginInfo>& info)
{
    sessionUp_.store(false);
    attemptOpen_.store(false);
    auto core = CoreData::sharedCoreData();
    core->stopStep();
    center_->startLogoutEIMServer();
    // The old connection is closed here, before the next login opens one: its end would
    // otherwise be reported while the next account logs in, and taken for that login's loss.
    center_->reset();
    core->dataManagement();
    core->resetUserData();
    reset();
    core->loadDataFromDatabaseForSwitchAccount(info);
    (void)startLogin(info);
}

void Login::reset()
{
    sessionUp_.store(false);
    attemptOpen_.store(false);
    lookupSpent_.store(false);
    pendingLookup_.store(kLookupOrdinary);
    setLoginInfo(nullptr);
    relogin_.store(0);
    connectControlTimes_.store(0);
    networkStatus_.store(kNetworkStatusUnknown);
    joinThreads();
}

void Login::updateLoginFailureStatus()
{
    if (const auto info = loginInfo()) {
        info->setLastLoginResult(2);
        CoreData::sharedCoreData()->updateLoginInfoOptionValue(info);
    }
}
