#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "DatabaseMan/CMobileDB.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "GroupService/GroupService.h"
#include "KovaltService/KSLog.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommand.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "LoginCheck/CLoginCheckProcess.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SerialLane.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TimeZone.h"
#include "platform/net/Carrier.h"
#include "platform/net/HttpClient.h"

// ---- The notification tables ----

namespace {

constexpr int kLastEngineEvent = 142;

template <std::size_t Size>
struct NameTable {
    std::array<const char*, Size> names{};
    constexpr const char* find(int number) const
    {
        return number >= 0 && static_cast<std::size_t>(number) < Size ? names[static_cast<std::size_t>(number)]
                                                                       : nullptr;
    }
};

#define NETCENTER_DETAIL_ROW(number, name) t.names[number] = k##name;
#define NETCENTER_DETAIL_COUNT(number, name) +1

constexpr auto kEngineNames = [] {
    NameTable<kLastEngineEvent + 1> t;
    NETCENTER_ENGINE_NOTIFICATIONS(NETCENTER_DETAIL_ROW)
    return t;
}();
static_assert(0 NETCENTER_ENGINE_NOTIFICATIONS(NETCENTER_DETAIL_COUNT) == 65, "65 engine events have a name");

constexpr auto kGroupNames = [] {
    NameTable<kLastEngineEvent + 1> t;
    NETCENTER_GROUP_NOTIFICATIONS(NETCENTER_DETAIL_ROW)
    return t;
}();

constexpr auto kLoginCheckNames = [] {
    NameTable<kLoginCheckQueryService + 1> t;
    NETCENTER_LOGINCHECK_NOTIFICATIONS(NETCENTER_DETAIL_ROW)
    return t;
}();

constexpr auto kMGTNames = [] {
    NameTable<21> t;
    NETCENTER_MGT_NOTIFICATIONS(NETCENTER_DETAIL_ROW)
    return t;
}();

#undef NETCENTER_DETAIL_ROW
#undef NETCENTER_DETAIL_COUNT

}  // namespace

const char* NetCenterEngineNotificationName(int event) { return kEngineNames.find(event); }
const char* NetCenterGroupNotificationName(int event) { return kGroupNames.find(event); }
const char* NetCenterLoginCheckNotificationName(int kind) { return kLoginCheckNames.find(kind); }
const char* NetCenterMGTNotificationName(int type) { return kMGTNames.find(type); }

// ---- Helpers ----

namespace {

std::mutex gScreenMutex;
NetCenter::ScreenMetrics gScreen;

std::string withoutSpaces(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// What the push log line shows of a device token: its length, never the token.
std::string maskedToken(const std::string& token)
{
    return token.empty() ? std::string() : fmt::format("<{} characters>", token.size());
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

// Host and port of a proxy address such as "http://user:secret@proxy.example:3128/": the
// scheme, credentials and path are dropped (credentials never leave this function); a missing
// port is the one libcurl assumes for a proxy, 1080. Empty both for no proxy.
std::pair<std::string, std::string> proxyHostAndPort(std::string url)
{
    if (url.empty()) return {};
    if (const std::size_t scheme = url.find("://"); scheme != std::string::npos) url.erase(0, scheme + 3);
    if (const std::size_t path = url.find('/'); path != std::string::npos) url.erase(path);
    if (const std::size_t at = url.rfind('@'); at != std::string::npos) url.erase(0, at + 1);
    std::string host = url;
    std::string port = "1080";
    const std::size_t bracket = url.rfind(']');
    const std::size_t colon = url.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = url.substr(0, colon);
        port = url.substr(colon + 1);
    }
    return {host, port};
}

void logService(const std::string& text) { KSLogService(text); }

}  // namespace

// ---- Life ----

void NetCenter::setScreenMetrics(ScreenMetrics metrics)
{
    std::lock_guard<std::mutex> lock(gScreenMutex);
    gScreen = metrics;
}

NetCenter::ScreenMetrics NetCenter::screenMetrics()
{
    std::lock_guard<std::mutex> lock(gScreenMutex);
    return gScreen;
}

// ---- The engine's road ----
//
// How events travel. An engine event is captured on the engine's thread and queued on the
// engine's road, a serial lane on the global queue; nothing else happens on the engine's thread.
// The road posts the events one at a time, in the order the engine reported them, each
// synchronously on a global-queue worker, so every observer of one event has run before the
// next event is posted: a chat, a room message, a presence change and the messages behind it are
// handled in the order they came. An observer that waits (on the database, say) holds the road.
//
// The login hold. The engine reports a login's result from its event thread a moment after the
// stanza that carried it was read, while stanzas read right behind it (chats the server had
// waiting) are reported at once: they may reach the net center before the result. So while a
// login started here is under way, every event but the login's own outcome (its result, the
// answer that the account has a session elsewhere, the end of the connection) is held back; once
// the outcome has been posted, and with it handled (the store opens the account's database while
// the result is handled), the held events are posted, in the order they were reported, before
// anything reported later. A login that cannot start, a pause, a close and a reset end the hold
// as well. Held events whose login succeeded but left the account's database closed are still
// posted (the store then keeps nothing of them, as for any event while it has no database), and
// a single log line says so.
//
// The net center is one per process and kept until exit, and so is its road.

namespace {

// One engine event on the road.
struct EngineEvent {
    const char* name = nullptr;
    std::int16_t event = 0;
    std::shared_ptr<ns::Object> inParam;
    int status = 0;
    int errorCode = 0;
    std::shared_ptr<ns::Object> outParam;
};

struct EngineRoad {
    dispatch::SerialLane lane;
    // Held while an event is queued on the lane, so that the lane's order is the order of
    // reporting; guards the hold and what it holds.
    std::mutex mutex;
    bool loginHold = false;
    std::vector<EngineEvent> held;
};

EngineRoad& engineRoad()
{
    // Never destroyed: engine threads may still report while the process exits.
    static auto* road = new EngineRoad;
    return *road;
}

// The events that end a login: its result, the answer that the account has a session elsewhere
// (the attempt stops there), or the end of its connection. A login hold lets them pass.
bool endsLogin(int event)
{
    return event == kEventTcpLogin || event == kEventHttpLogin || event == kEventExistSession ||
           event == kEventDisconnect;
}

// Whether a login start that answered `startResult` leaves a login under way (one already under
// way answers kEIMWrongState with the engine connecting or logging in).
bool loginUnderWay(int startResult, int engineStatus)
{
    return startResult == kEIMAccepted ||
           (startResult == kEIMWrongState &&
            (engineStatus == kEIMStatusConnecting || engineStatus == kEIMStatusLoggingIn));
}

void postEngineEvent(ns::NotificationCenter& center, const EngineEvent& entry)
{
    auto data = std::make_shared<NetCenterData>();
    data->setOut_status(entry.status);
    data->setOut_errorcode(entry.errorCode);
    data->setIn_pParam(entry.inParam);
    data->setOut_pParam(entry.outParam);
    center.postNotificationName(entry.name, data);
}

// Posts an event on the road. A login's outcome first ends the hold (a handler that starts the
// next attempt then holds what comes after it) and posts what the ended login held right after
// itself, ahead of anything reported since (queued on the road behind it).
void deliverEngineEvent(ns::NotificationCenter& center, const EngineEvent& entry)
{
    if (!endsLogin(entry.event)) {
        postEngineEvent(center, entry);
        return;
    }
    EngineRoad& road = engineRoad();
    std::vector<EngineEvent> held;
    {
        std::lock_guard<std::mutex> lock(road.mutex);
        road.loginHold = false;
        held.swap(road.held);
    }
    postEngineEvent(center, entry);
    if (held.empty()) return;
    const bool loggedIn =
        (entry.event == kEventTcpLogin || entry.event == kEventHttpLogin) && entry.status == kEventStatusDone;
    if (loggedIn && !Database::sharedDatabase()->database().isOpen(DBFile::User))
        logService(fmt::format("{} events that came with the login are handled without the account's database",
                               held.size()));
    for (const EngineEvent& later : held) postEngineEvent(center, later);
}

void holdForLogin()
{
    EngineRoad& road = engineRoad();
    std::lock_guard<std::mutex> lock(road.mutex);
    road.loginHold = true;
}

// Ends the hold off the road: what it held is queued on the road, ahead of anything reported
// later.
void releaseLoginHold(ns::NotificationCenter& center)
{
    EngineRoad& road = engineRoad();
    std::lock_guard<std::mutex> lock(road.mutex);
    road.loginHold = false;
    if (road.held.empty()) return;
    road.lane.async([&center, held = std::exchange(road.held, {})] {
        for (const EngineEvent& entry : held) postEngineEvent(center, entry);
    });
}

}  // namespace

NetCenter::NetCenter(Token)
    : center_(ns::NotificationCenter::defaultCenter()),
      loginCheckProcess_(std::make_shared<CLoginCheckProcess>())
{
    loginCheckProcess_->delegate = this;
}

NetCenter::~NetCenter()
{
    eimProcess_.setDelegate(nullptr);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (loginCheckProcess_) loginCheckProcess_->delegate = nullptr;
    if (mgtProcess_) mgtProcess_->setDelegate(nullptr);
}

std::shared_ptr<NetCenter> NetCenter::sharedNetCenter()
{
    // Never destroyed: engine threads and queued event blocks may still reach it while the
    // process exits.
    static const auto* shared = [] {
        auto center = std::make_shared<NetCenter>(Token{});
        center->eimProcess_.setDelegate(center->selfAsEngineDelegate());
        return new std::shared_ptr<NetCenter>(std::move(center));
    }();
    return *shared;
}

std::shared_ptr<EIMNetDelegate> NetCenter::selfAsEngineDelegate()
{
    return std::static_pointer_cast<NetCenter>(shared_from_this());
}

// ---- Configuration and management client ----

void NetCenter::initConfig(const std::shared_ptr<KSNetworkConfig>& config)
{
    std::string address;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        config_ = config;
        if (config_) defaultMGTAddress_ = config_->isReleaseVer() ? config_->mgtReleaseSite() : config_->mgtTestSite();
        address = defaultMGTAddress_;
    }
    eimProcess_.setClientResource(config && config->clientRes() != 0 ? 1 : 0);
    initMGTServer(address);
    applyGroupSwitch(config && config->groupService());
}

void NetCenter::applyGroupSwitch(bool on)
{
    std::shared_ptr<GroupService> previous;
    std::shared_ptr<GroupService> made;
    if (on && !groupService()) {
        made = GroupService::make();
        made->setDelegate(GroupManager::defaultManager());
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!on) {
            previous = std::exchange(groupService_, nullptr);
        } else if (made && !groupService_) {
            groupService_ = made;
        }
    }
    groupEvents_.store(on);
    // A service switched off closes its connections; its late results reach nobody.
    if (previous) {
        previous->setDelegate({});
        previous->reset();
    }
}

void NetCenter::initMGTServer(const std::string& address)
{
    std::shared_ptr<MGT_CProcess> client = MGT_CProcess::create();
    int clientRes = 0;
    std::shared_ptr<MGT_CProcess> previous;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        clientRes = config_ ? config_->clientRes() : 0;
        previous = std::exchange(mgtProcess_, client);
    }
    if (previous) previous->setDelegate(nullptr);
    if (!client) return;
    (void)client->MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(0, 1, std::nullopt, 0, address);
    client->setOs(clientRes != 0 ? "ipad" : "iphone");
    client->setDelegate(this);
}

void NetCenter::setMGTServer(const std::string& address)
{
    if (auto client = mgtProcess()) client->setMGTAddress(address);
}

void NetCenter::initCorpIDForMGTServer(const std::string& companyId)
{
    if (auto client = mgtProcess()) client->setCompanyID(companyId);
}

std::shared_ptr<KSNetworkConfig> NetCenter::config() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return config_;
}

std::shared_ptr<MGT_CProcess> NetCenter::mgtProcess() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return mgtProcess_;
}

std::shared_ptr<GroupService> NetCenter::groupService() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return groupService_;
}

void NetCenter::setGroupService(std::shared_ptr<GroupService> service)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    groupService_ = std::move(service);
}

std::string NetCenter::defaultMGTAddress() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return defaultMGTAddress_;
}

void NetCenter::setDefaultMGTAddress(std::string address)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    defaultMGTAddress_ = std::move(address);
}

std::shared_ptr<CLoginCheckProcess> NetCenter::loginCheckProcess() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return loginCheckProcess_;
}

// ---- Control-server lookup ----

void NetCenter::connectControlWithloginName(const std::string& loginName)
{
    const std::shared_ptr<KSNetworkConfig> configuration = config();
    const std::vector<std::string> controls = configuration ? configuration->controlList() : std::vector<std::string>{};
    logService(fmt::format("连接总控({}): {}", loginName, joined(controls)));
    // The lookup keeps its own reference, so a reset meanwhile cannot end it while it runs.
    if (auto lookup = loginCheckProcess())
        (void)lookup->ConnectControlLoginNameNetTypeWapProxyIPWapProxyPort(controls, loginName, 1, {}, 0);
}

void NetCenter::queryService()
{
    const std::shared_ptr<KSNetworkConfig> configuration = config();
    const std::string url = configuration ? configuration->queryServiceURL().value_or(std::string()) : std::string();
    if (auto lookup = loginCheckProcess()) (void)lookup->QueryServiceNetTypeWapProxyIPWapProxyPort(url, 1, {}, 0);
}

// ---- Engine connection ----

int NetCenter::openEIMServernetType(const std::shared_ptr<CEIMLoginInfo>& loginInfo, int connectType)
{
    const int result = eimProcess_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(loginInfo, connectType, 1, {}, 0);
    eimProcess_.setDelegate(selfAsEngineDelegate());
    // The login name only: the password hash is a secret.
    logService(fmt::format("login name = {}", loginInfo ? loginInfo->LoginName() : std::string("(null)")));
    return result;
}

int NetCenter::startLoginEIMServer(bool graceful)
{
    const auto start = std::chrono::steady_clock::now();
    holdForLogin();
    const int result = eimProcess_.StartLogin(graceful ? 1 : 0);
    if (!loginUnderWay(result, eimProcess_.GetEIMStatus())) releaseLoginHold(center_);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logService(fmt::format("___StartLogin(耗时{:f}秒)___[isMainThread:{}]_____", seconds,
                           dispatch::isMainThread() ? "YES" : "NO"));
    return result;
}

int NetCenter::resumeEIMServer(int connectType)
{
    return eimProcess_.ResumeNetTypeWapProxyIPWapProxyPort(connectType, 3, {}, 0);
}

int NetCenter::reconnectWithResumeconnectType(bool resume, int connectType)
{
    if (resume) (void)eimProcess_.ResumeNetTypeWapProxyIPWapProxyPort(connectType, 1, {}, 0);
    holdForLogin();
    const int result = eimProcess_.StartLogin(0);
    if (!loginUnderWay(result, eimProcess_.GetEIMStatus())) releaseLoginHold(center_);
    return result;
}

void NetCenter::close()
{
    (void)eimProcess_.Close();
    releaseLoginHold(center_);
}

void NetCenter::pause()
{
    (void)eimProcess_.Pause();
    releaseLoginHold(center_);
}

void NetCenter::testLink()
{
    logService("______testLink.........");
    (void)eimProcess_.TestLink();
}

void NetCenter::startLogoutEIMServer()
{
    sendPushRecord(withoutSpaces(deviceToken()), 0, false);
    (void)eimProcess_.SetUserStatusStatusDisplay(0, {});
}

void NetCenter::reset()
{
    (void)eimProcess_.Close();
    eimProcess_.setDelegate(nullptr);
    releaseLoginHold(center_);

    auto lookup = std::make_shared<CLoginCheckProcess>();
    lookup->delegate = this;
    std::string address;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // A lookup still running keeps its object alive, but nothing it reports reaches anyone.
        if (loginCheckProcess_) loginCheckProcess_->delegate = nullptr;
        loginCheckProcess_ = std::move(lookup);
        address = defaultMGTAddress_;
    }
    // There is no group service to reset.
    initMGTServer(address);
    {
        std::lock_guard<std::mutex> lock(cmdlistMutex_);
        cmdlist_.clear();
    }
    connected_.store(false);
}

int NetCenter::sendMobileVersionnetType(const std::string& version, const std::optional<std::string>& netType)
{
    const net::CarrierInfo carrier = net::Carrier::current();
    const ScreenMetrics screen = screenMetrics();
    const auto [proxyHost, proxyPort] = proxyHostAndPort(net::HttpClient::shared().defaultProxy());

    auto info = std::make_shared<EIM_ClinteVersionInfo>();
    info->setversion(version);
    info->setdeviceID(KArith::DeviceID());
    info->setmodel("iPad");
    info->setmanufacturers("Apple");
    info->setos_ver(KArith::DeviceSystemVersion());
    info->setnetwork_carrier(carrier.carrierName);
    std::string type = netType.value_or(std::string());
    constexpr std::string_view kRadioPrefix = "CTRadioAccessTechnology";
    if (!carrier.radioAccessTechnology.empty()) {
        type = carrier.radioAccessTechnology;
        if (type.starts_with(kRadioPrefix)) type.erase(0, kRadioPrefix.size());
    }
    info->setnetwork_type(type);
    info->setproxy_address(proxyHost);
    info->setproxy_port(proxyPort);
    info->setscreen_width(static_cast<float>(static_cast<long>(screen.width * screen.scale)));
    info->setscreen_height(static_cast<float>(static_cast<long>(screen.height * screen.scale)));
    info->setchatRecvID("0");
    info->setsupportGroupVersion("1.0");
    // Whole hours from GMT, negative west of it (integer division truncates toward zero).
    const int hours = ns::TimeZone::local().secondsFromGMT() / 3600;
    info->settimezone(hours);
    return eimProcess_.SendMobileVer(info);
}

int NetCenter::getContactsPushStatus(const std::vector<std::string>& ids)
{
    return eimProcess_.PS_GetContactsPushStatus(joined(ids));
}

int NetCenter::getContactsSignature(const std::vector<std::string>& ids)
{
    return eimProcess_.fetchUnCorpSignature(joined(ids));
}

// ---- Push status ----

void NetCenter::initDeviceToken(const std::string& token)
{
    setDeviceToken(token);
    const std::shared_ptr<KSNetworkConfig> configuration = config();
    sendDevicePushStatuscheckCurrent(configuration ? configuration->pushStatus() : -1, false);
}

void NetCenter::setDeviceToken(const std::string& token)
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    deviceToken_ = token;
}

std::string NetCenter::deviceToken() const
{
    std::lock_guard<std::mutex> lock(stateMutex_);
    return deviceToken_;
}

void NetCenter::setConnected(bool connected)
{
    connected_.store(connected);
    if (!connected) return;
    const std::shared_ptr<KSNetworkConfig> configuration = config();
    sendDevicePushStatuscheckCurrent(configuration ? configuration->pushStatus() : -1, false);
}

void NetCenter::sendDevicePushStatuscheckCurrent(int status, bool checkCurrent)
{
    int stored = -1;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (config_) stored = config_->pushStatus();
        token = deviceToken_;
    }
    if (connected_.load() && !(checkCurrent && status == stored && stored != -1)) {
        // Without a token the device cannot receive pushes: it says so with status 0.
        if (token.empty())
            sendPushRecord({}, 0, true);
        else
            sendPushRecord(withoutSpaces(token), status, true);
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (config_) config_->setpushStatus(status);
    }
    logService(fmt::format("NetCenter::sendDevicePushStatuscheckCurrent____push status: {}", status));
}

void NetCenter::sendPushRecord(const std::string& token, int status, bool inQueue)
{
    const std::string deviceId = KArith::DeviceID();
    (void)eimProcess_.PS_SendDeviceDatadeviceTokendeviceStatusinQueue(deviceId, token, status, inQueue);
    logService(fmt::format("[推送]发送设备状态:deviceid:{}, deviceToken:{}, deviceStatus:{}", deviceId,
                           maskedToken(token), status));
}

// ---- Commands ----

int NetCenter::excuteCmd(const std::shared_ptr<NetCommand>& command)
{
    if (!command) return 0;
    {
        std::lock_guard<std::mutex> lock(cmdlistMutex_);
        command->seteimProcess(&eimProcess_);
        command->setmgtProcess(mgtProcess());
        cmdlist_.push_back(command);
        if (cmdlist_.size() > kCommandListLimit) cmdlist_.pop_front();
    }
    return command->excute();
}

void NetCenter::excuteCmds(const std::vector<std::shared_ptr<NetCommand>>& commands)
{
    for (const auto& command : commands) (void)excuteCmd(command);
}

void NetCenter::fetchCMDList(const std::function<void(const std::deque<std::shared_ptr<NetCommand>>&)>& fn) const
{
    if (!fn) return;
    std::lock_guard<std::mutex> lock(cmdlistMutex_);
    fn(cmdlist_);
}

// ---- Older management client ----

int NetCenter::queryApplicationVersionInfo(const std::string& trigger)
{
    logService("查询应用版本信息...");
    if (auto client = mgtProcess()) {
        dispatch::globalQueue().async([client, trigger] { (void)client->MGT_QueryApplicationVersionInfo(trigger); });
    }
    return 0;
}

int NetCenter::query_DynamicChannelVersion()
{
    logService("查询动态频道总版本号(From MGT.)");
    auto client = mgtProcess();
    return client ? client->MGT_Query_DynamicChannelVersion() : 0;
}

int NetCenter::query_EachDynamicChannel_Version()
{
    logService("获取每个动态频道的版本号(From MGT.)");
    auto client = mgtProcess();
    return client ? client->MGT_Query_EachDynamicChannel_Version() : 0;
}

int NetCenter::query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version)
{
    if (auto client = mgtProcess()) {
        std::thread([client, version] {
            logService("获取动态频道信息(From MGT.)");
            (void)client->MGT_Query_DynamicChannel_InfochnIDs(version, std::nullopt);
        }).detach();
    }
    return 0;
}

// ---- Notification centre ----

void NetCenter::addObserverselectornameobject(const void* observer, ns::NotificationHandler handler,
                                              std::string_view name, const std::shared_ptr<ns::Object>& object)
{
    center_.addObserver(observer, std::move(handler), name, object);
}

void NetCenter::removeObserver(const void* observer) { center_.removeObserver(observer); }

void NetCenter::removeObservernameobject(const void* observer, std::string_view name,
                                         const std::shared_ptr<ns::Object>& object)
{
    center_.removeObserver(observer, name, object);
}

// ---- Client callbacks ----

void NetCenter::handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event,
                                                                     std::shared_ptr<ns::Object> inParam, int status,
                                                                     int errorCode,
                                                                     std::shared_ptr<ns::Object> outParam)
{
    // Only the hand-over happens on the engine's thread; the centre is process-wide.
    const char* name = NetCenterEngineNotificationName(event);
    if (name == nullptr && groupEvents_.load()) name = NetCenterGroupNotificationName(event);
    if (name == nullptr) return;
    EngineEvent entry{name, event, std::move(inParam), status, errorCode, std::move(outParam)};
    ns::NotificationCenter* center = &center_;
    EngineRoad& road = engineRoad();
    std::lock_guard<std::mutex> lock(road.mutex);
    if (road.loginHold && !endsLogin(event)) {
        road.held.push_back(std::move(entry));
        return;
    }
    road.lane.async([center, entry = std::move(entry)] { deliverEngineEvent(*center, entry); });
}

void NetCenter::handleLoginCheckNetDataInParamOutStatusOutErrorCodeOutParam(
    int kind, const void*, int status, int errorCode, std::shared_ptr<const LoginCheckResult> outParam)
{
    const char* name = NetCenterLoginCheckNotificationName(kind);
    if (name == nullptr) return;
    auto data = std::make_shared<NetCenterData>();
    data->setOut_status(status);
    data->setOut_errorcode(errorCode);
    data->setOut_loginCheckResult(std::move(outParam));
    center_.postNotificationName(name, data);
}

void NetCenter::handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>& in,
                                                                    int status, int errorCode,
                                                                    const std::shared_ptr<ns::Object>& out)
{
    const char* name = NetCenterMGTNotificationName(type);
    if (name == nullptr) return;
    auto data = std::make_shared<NetCenterData>();
    data->setOut_status(status);
    data->setOut_errorcode(errorCode);
    data->setIn_pParam(in);
    data->setOut_pParam(out);
    center_.postNotificationName(name, data);
}
