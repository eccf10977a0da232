/*
 * Logs the user in, keeps the token fresh and sorts the replies to data requests. Login and
 * renewal both end in sendLogin, whose reply updates the user's login info, the status and, for a
 * full login, the history row in the database. Data requests enter through the task queue, and
 * their replies come back through one dispatch that separates success, error and a refused token.
 * A refusal may lead to notify_disconnect, whose reply handler calls resumeAfterRenewal to set the
 * queue going again. A user has to be set before a login can be sent.
 */
#include "MgtService/MGTService.h"

#include <cassert>
#include <system_error>

#include "DatabaseMan/DBKey.h"
#include "CommonKits/Additions/NSDateAddtions.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMPObject/KMPMgtPub.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtPubDB/MgtPubRecords.h"
#include "MgtPubDB/MgtPubSchema.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTServiceDelegate.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpTransportCode.h"
#include "MgtService/ServiceTask.h"
#include "MgtService/ServiceTaskQueue.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

// The token and the request queue.
//
// Data requests wait in the task queue and go out one at a time, each with the token of the
// moment it is sent in its address. The login and the token renewal go straight to the HTTP
// layer's network queue: they overtake every waiting data request but wait for the one on the
// wire, as the network queue carries one request at a time.
//
// A data request refused with the token error 600 stays at the head of the queue, which stops.
// In the namespaces "kovalt.mobile.mgt.pub" and "kovalt.mobile.mgt.webjs.pub" the refusal
// renews the token once (at most one renewal between two login replies) and holds the queue
// until the renewal's reply: after a successful renewal the refused request goes out again with
// the new token; after a failed one its caller is answered with 600 and the queue goes on. A
// request refused a second time, a refusal while no renewal may be sent, and a refusal in any
// other namespace are answered with 600 at once, and the request leaves the queue: every caller
// is answered exactly once and no refused request waits for a later one to be queued.

namespace {

// Compared exactly with the envelope's namespace. Both names allow a token renewal, but a full
// login's reply is taken only under this first one.
constexpr std::string_view kPubNamespace = "kovalt.mobile.mgt.pub";
constexpr std::string_view kWebNamespace = "kovalt.mobile.mgt.webjs.pub";

const HttpRequest::Headers& loginHeaders()
{
    static const HttpRequest::Headers kHeaders = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"Accept", "*/*"},
        {"Accept-Encoding", "gzip,deflate"},
        {"Accept-Language", "en-us"},
        {"Connection", "Keep-Alive"},
        {"Content-encoding", "gzip,deflate"},
    };
    return kHeaders;
}

}  // namespace

// Created on first use by the initialiser of a local static, which C++ runs once even with several
// callers. The instance lives in a shared_ptr because sendLogin and runOperation call
// shared_from_this.
MGTService& sharedMGTService()
{
    static const std::shared_ptr<MGTService> instance = [] {
        ns::FileManager& files = ns::FileManager::defaultManager();
        std::optional<std::filesystem::path> dbTemplate;
        if (auto bundle = ns::Bundle::mainBundle()) dbTemplate = bundle->pathForResource("MGTPub", "db", "DBTemplate");
        return std::make_shared<MGTService>(files.documentsDirectory(), dbTemplate);
    }();
    return *instance;
}

// The order matters: the folder must exist before the copy, the copy must come before the database
// is opened, and the version update needs the open database. An existing file is not overwritten,
// so the login history survives later starts. The file calls report through `ec` instead of
// throwing.
MGTService::MGTService(std::filesystem::path documents, std::optional<std::filesystem::path> dbTemplate)
    : documents_(std::move(documents)), httpService_(std::make_shared<HttpService>(this))
{
    const std::filesystem::path path = documents_ / "Kovalt" / "MGTPub.db";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (dbTemplate && std::filesystem::exists(*dbTemplate, ec) && !std::filesystem::exists(path, ec)) {
        std::filesystem::copy_file(*dbTemplate, path, ec);  // a failed copy leaves an empty file to open
    }
    db_ = std::make_shared<MgtPubDB>(path, DBKey::databaseKey());
    db_->updateDBWithVersion(kMgtPubDBVersion);
    taskQueue_ = std::make_shared<ServiceTaskQueue>();
}

MGTService::~MGTService() = default;

// The whole check disappears when NDEBUG is defined, hence the possibly unused parameter. The log
// line comes before the assert so that the operation's name is recorded before the process aborts.
void MGTService::checkThread([[maybe_unused]] const char* operation) const
{
#ifndef NDEBUG
    if (!dispatch::isMainThread()) ns::logError("MGTService: {} called off the main thread", operation);
    assert(dispatch::isMainThread() && "MGTService is used on the main thread only");
#endif
}

std::int32_t MGTService::status() const
{
    std::lock_guard lock(objectLock());
    return status_;
}

void MGTService::setStatus(std::int32_t status)
{
    std::lock_guard lock(objectLock());
    status_ = status;
}

// Null without a user. Other methods use user_->info() unchecked, so a user has to carry a login
// info.
std::shared_ptr<KMOMgtPubLoginInfo> MGTService::loginInfo()
{
    return user_ ? user_->info() : nullptr;
}

std::string MGTService::idpool()
{
    return std::to_string(loginRequestCounter_++);
}

// ---- login and renewal -------------------------------------------------------------------

void MGTService::startLoginDelegateusingBlock(std::shared_ptr<MGTUser> user, MGTServiceDelegate* delegate,
                                              MGTBlock block)
{
    checkThread("startLogin");
    user_ = std::move(user);
    // A null delegate keeps the one set earlier; clearing it takes setDelegate.
    if (delegate) delegate_ = delegate;
    reLoginUsingBlock(std::move(block));
}

void MGTService::reLoginUsingBlock(MGTBlock block)
{
    sendLogin(false, std::move(block));
}

void MGTService::tokenFromMgtUsingBlock(MGTBlock block)
{
    sendLogin(true, std::move(block));
}

// Shared by login and renewal, which post the same kind of body to the same address. Only a full
// login carries a request id, and the flag travels on to handleLoginReply.
void MGTService::sendLogin(bool renewal, MGTBlock block)
{
    checkThread(renewal ? "tokenFromMgt" : "reLogin");
    // The block runs before this returns, the status stays as it was and the delegate is not told.
    // notify_disconnect depends on the block being called here too, or a held queue would not
    // resume.
    if (!user_) {
        // Nobody to log in: answered as a request that could not be made.
        if (block) block(kHttpUnableToCreateRequest, MGTHttpRespose::objectWithCodeoutParam(0, {}));
        return;
    }
    KMPMgtPubLogin_RT body;
    body.setlogin_name(user_->loginName());
    const std::optional<std::string>& passwd = user_->passwd();
    // A plain password wins and is hashed before it is sent. A missing or empty one falls back to
    // the stored hash, so a user who has only the hash can still log in.
    body.setpswd(passwd && !passwd->empty() ? std::optional(KArith::ComputeSHA(*passwd)) : user_->passwdHash());
    // notify_disconnect clears the token before it gets here, so a renewal started there sends no
    // old token.
    body.setold_token(user_->info()->token());
    // From here until the reply, operations that check for a login are refused, during a renewal
    // as well.
    setStatus(kLoggingIn);
    const std::optional<std::string> url = user_->serviceSite().value_or("") + "common/Login.json";
    std::optional<std::string> requestID;
    if (!renewal) requestID = idpool();
    // Only a weak reference waits for the reply: if the service is gone by then, neither the block
    // nor the delegate is called.
    std::weak_ptr<MGTService> weak = std::static_pointer_cast<MGTService>(shared_from_this());
    requestWithURLrequestIDbodyheadwithRTusingBlock(
        url, requestID, JSONString(body), loginHeaders(), nullptr,
        [weak, renewal, block = std::move(block)](int code, std::optional<ns::Value> json) {
            if (auto self = weak.lock()) self->handleLoginReply(renewal, code, json, block);
        });
}

// Applies a login or renewal reply, then answers the block and after it the delegate. Status,
// token and history are settled before either runs, so both can read the new state.
void MGTService::handleLoginReply(bool renewal, int code, const std::optional<ns::Value>& json, const MGTBlock& block)
{
    const std::shared_ptr<KMPMgt> envelope = json ? dictionaryToKPMClass(*json) : nullptr;
    auto body = envelope ? std::dynamic_pointer_cast<KMPMgtPubLogin>(envelope->body()) : nullptr;
    // Tells whether the body can be used, not whether the login succeeded. It is false once the
    // user has been cleared, which keeps the branch below from using a null `info`.
    const bool taken = body && user_ && (renewal || envelope->ns() == std::optional<std::string>(kPubNamespace));
    const std::int32_t envelopeCode = envelope ? envelope->code() : 0;
    const std::shared_ptr<KMOMgtPubLoginInfo> info = loginInfo();
    if (taken) {
        // A usable login body lets the next refusal renew again. A reply without one leaves the
        // counter as it is, so after a failed renewal later refusals are answered with 600 until a
        // login body arrives.
        renewalCounter_ = 0;
        setStatus(code == 0 && envelopeCode == 0 ? kLoggedIn : kNotLoggedIn);
        info->setmgtTime(NSDateAddtions::dateSince1970(body->mgt_time()));
        info->settoken(body->token());
        info->settokenDuration(body->token_duration());
        user_->setTokenBeginDate(ns::Date::now());
        // A renewal changes only the status, time and token above. A full login also replaces the
        // user's identity, the file server addresses and the history row.
        if (!renewal) {
            const std::optional<std::string> passwdHash = user_->passwdHash();
            const std::shared_ptr<KMOMgtPubUser> previous = info->user();
            user_->setJID(body->jid());
            info->setmgtFileServerHttp(body->mgt_file_server_http());
            info->setmgtFileServerHttps(body->mgt_file_server_https());
            auto record = std::make_shared<KMOMgtPubUser>();
            record->setloginName(previous ? previous->loginName() : std::nullopt);
            record->setpassword(passwdHash);
            record->setjid(body->jid());
            record->setaccount(body->account());
            record->setname(body->name());
            record->setautoLogin(previous ? previous->autoLogin() : 0);
            info->setuser(record);
            db_->loginInfoReplacewithMgtTime(record, info->mgtTime());
        }
    } else {
        setStatus(kNotLoggedIn);
        // The token is forgotten only when the server answered with the token error; after a
        // network failure it stays.
        if (envelopeCode == kTokenError && info) info->settoken(std::nullopt);
    }
    ns::Value outParam;
    if (taken && code == 0) outParam = ns::Value(info);
    const auto response = MGTHttpRespose::objectWithCodeoutParam(envelopeCode, std::move(outParam));
    if (block) block(code, response);
    if (delegate_) delegate_->requestLoginwithObject(code, response);
}

void MGTService::notify_disconnect()
{
    if (auto info = loginInfo()) info->settoken(std::nullopt);
    std::weak_ptr<MGTService> weak = std::static_pointer_cast<MGTService>(shared_from_this());
    tokenFromMgtUsingBlock([weak](int, const std::shared_ptr<MGTHttpRespose>& response) {
        auto self = weak.lock();
        if (!self) return;
        ns::Dictionary userInfo;
        userInfo.set("response", ns::Value(response));
        userInfo.set("user", ns::Value(self->user_));
        ns::NotificationCenter::defaultCenter().postNotificationName(std::string(kLoginResNotification), nullptr,
                                                                     ns::Value(std::move(userInfo)));
        // Comes last, so listeners hear of the renewal before the queue moves. It has to run after
        // success and failure alike, or the queue would stay held.
        self->resumeAfterRenewal();
    });
}

// The renewal's reply has arrived: the refused request goes again with the new token, or, when
// the renewal failed, its caller is answered with the refusal it got (now final) and the queue
// goes on.
void MGTService::resumeAfterRenewal()
{
    const std::shared_ptr<ServiceTask> refused = renewingFor_.lock();
    renewingFor_.reset();
    taskQueue_->setHeld(false);
    const std::shared_ptr<ServiceTask> head = taskQueue_->firstObject();
    // The kept refusal goes through the task's own block and so through the dispatch again.
    // mayRenew is false by now, so handleTokenRefusal answers the caller with 600 and starts the
    // next task itself; that is why nothing is started here.
    if (refused && head == refused && status() != kLoggedIn && refused->block()) {
        refused->block()(kHttpReplyRead, refused->refusedReply());
        return;
    }
    if (head) taskQueue_->startWithwithTask(httpService_, head);
}

std::vector<std::shared_ptr<KMOMgtPubUser>> MGTService::logininfos()
{
    return db_->loginInfo();
}

std::shared_ptr<KMOMgtPubLoginInfo> MGTService::infoWithLoginName(const std::optional<std::string>& loginName)
{
    return db_->loginInfoWithLoginName(loginName);
}

void MGTService::deleteInfoWithLoginName(const std::optional<std::string>& loginName)
{
    if (!loginName) {
        ns::logError("deleteInfoWithLoginName with nil name");
        return;
    }
    db_->loginInfoDelWithLoginName(loginName);
}

void MGTService::deletePasswdWithLoginName(const std::optional<std::string>& loginName)
{
    db_->loginInfoDelPasswdWithLoginName(loginName);
}

std::optional<ns::Date> MGTService::lastLoginDate()
{
    const std::optional<std::string> name = user_ ? user_->loginName() : std::nullopt;
    if (!name) return std::nullopt;
    const auto info = infoWithLoginName(name);
    return info ? info->mgtTime() : std::nullopt;
}

ns::Array MGTService::configures()
{
    ns::Array out;
    for (auto& row : db_->configures()) out.push_back(ns::Value(std::move(row)));
    return out;
}

void MGTService::dataMigration_1_0_0__2_0_0_WithInfo(const ns::Array& infos)
{
    db_->dataMigration_1_0_0__2_0_0_WithInfo(infos);
}

void MGTService::startLogout()
{
    checkThread("startLogout");
    if (!user_) return;
    const std::optional<std::string> name = user_->loginName();
    for (const auto& row : logininfos()) {
        // The first test is needed because two missing names would compare equal.
        if (!row->loginName() || row->loginName() != name) continue;
        const auto& current = user_->info()->user();
        // The matching row is rewritten from the current user, with the password hash kept and
        // automatic login off. A user without a row does not get one.
        auto record = std::make_shared<KMOMgtPubUser>();
        record->setloginName(name);
        record->setpassword(user_->passwdHash());
        record->setjid(user_->JID());
        record->setaccount(current ? current->account() : std::nullopt);
        record->setname(current ? current->name() : std::nullopt);
        record->setautoLogin(0);
        db_->loginInfoReplacewithMgtTime(record, user_->info()->mgtTime());
        break;
    }
    setStatus(kNotLoggedIn);
}

// ---- the request queue -------------------------------------------------------------------

void MGTService::requestWithUseractionrequestIDbodyheadwithKMOObjectusingBlock(
    const std::shared_ptr<MGTUser>& user, const std::optional<std::string>& action, const std::optional<std::string>&,
    std::optional<std::string> body, HttpRequest::Headers head, std::shared_ptr<KMOBase> object,
    HttpResponseBlock block)
{
    checkThread("request");
    auto task = ServiceTask::objectWithUseractionbodyheadobjectcerDatausingBlock(
        user, action, std::move(body), std::move(head), std::move(object), cerData_, std::move(block));
    // Added before the test, so a busy queue has it waiting and an idle one is started with it.
    taskQueue_->addObject(task);
    if (!taskQueue_->isExecuting()) taskQueue_->startWithwithTask(httpService_, task);
}

void MGTService::requestWithURLrequestIDbodyheadwithRTusingBlock(const std::optional<std::string>& url,
                                                                 std::optional<std::string> requestID,
                                                                 std::optional<std::string> body,
                                                                 HttpRequest::Headers head,
                                                                 std::shared_ptr<ns::Object> rt,
                                                                 HttpResponseBlock block)
{
    std::optional<std::string> certificate;
    if (url && url->starts_with("https://")) certificate = cerData_;
    std::optional<std::string> client;
    if (user_) client = user_->client();
    auto request = HttpRequest::objectWithRequestIDurlheadDictbodydatacerDataclient(
        std::move(requestID), url, std::move(head), std::move(body), std::move(rt), certificate, client);
    httpService_->excuteusingBlock(request, std::move(block));
}

// Sorts one reply. A transport failure calls error(code, 0). kSucceed, or no envelope at all,
// calls the common block. Another envelope code, say 300, calls error(kHttpReplyRead, 300). In
// these cases the notification follows last and once, and runOperation builds its response there,
// after the result has been filled in. With the token error none of the three may run yet, as the
// answer can wait for a renewal.
void MGTService::performWithObjectwithCodecommonBlockerrorBlocknotificationsHandlerBlock(
    const std::shared_ptr<KMPMgt>& envelope, int code, const CommonBlock& common, const ErrorBlock& error,
    const NotificationBlock& notification)
{
    if (code != kHttpReplyRead) {
        if (error) error(code, 0);
        if (notification) notification();
        return;
    }
    const std::int32_t envelopeCode = envelope ? envelope->code() : kSucceed;
    if (envelopeCode == kTokenError) {
        handleTokenRefusal(envelope, error, notification);
        return;
    }
    if (envelopeCode == kSucceed) {
        if (common) common(envelope ? envelope->body() : nullptr);
    } else if (error) {
        error(kHttpReplyRead, envelopeCode);
    }
    if (notification) notification();
}

// A reply with the token error: the queue has stopped with the refused request at its head.
void MGTService::handleTokenRefusal(const std::shared_ptr<KMPMgt>& envelope, const ErrorBlock& error,
                                    const NotificationBlock& notification)
{
    const std::shared_ptr<ServiceTask> refused = taskQueue_->firstObject();
    const std::optional<std::string>& ns = envelope->ns();
    const bool renewable = ns && (*ns == kPubNamespace || *ns == kWebNamespace);
    // mayRenew stops a second renewal for the same request, the counter a second one before a
    // login body arrives. The first refusal finds 0 and raises it to 1; if that renewal brings no
    // usable body, another request refused later still finds 1 and gets 600.
    if (renewable && refused && refused->mayRenew() && renewalCounter_ != 1) {
        // These marks are set before notify_disconnect because without a user it calls back at
        // once, and resumeAfterRenewal then reads them before this function returns.
        refused->setMayRenew(false);
        renewingFor_ = refused;
        taskQueue_->setHeld(true);
        ++renewalCounter_;
        notify_disconnect();
        return;
    }
    if (error) error(kHttpReplyRead, kTokenError);
    if (notification) notification();
    // The caller's code has run by now and may have changed the queue, so the task is compared
    // with the head again.
    dropHeadAndContinue(refused);
}

// Does nothing unless the task is still at the head, so a request that has taken its place is not
// dropped.
void MGTService::dropHeadAndContinue(const std::shared_ptr<ServiceTask>& task)
{
    if (!task || taskQueue_->firstObject() != task) return;
    if (auto next = taskQueue_->nextTask()) taskQueue_->startWithwithTask(httpService_, next);
}
