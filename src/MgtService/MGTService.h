#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NetDriver/HttpRequest.h"
#include "NetDriver/HttpService.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KMOBase;
class KMOFeedback;
class KMOMgtPubLoginInfo;
class KMOMgtPubUser;
class KMPMgt;
class MGTHttpRespose;
class MGTServiceDelegate;
class MGTUser;
class MgtPubDB;
class MgtPubShortcutChannel;
class ServiceTask;
class ServiceTaskQueue;

// Base of the management client's service objects.
class MGTBase : public ns::Object {
public:
    const char* className() const override { return "MGTBase"; }
};

// What a management operation's caller receives, on the main thread: the transport code
// (HttpTransportCode.h) and the response (code and result).
using MGTBlock = std::function<void(int code, const std::shared_ptr<MGTHttpRespose>& response)>;

// The client of the management server's JSON protocol: it logs the user in and keeps the token
// and the login history, sends data requests one at a time through its task queue with the
// token in their address, renews a refused token once, answers the data operations and keeps
// the management database at its current version.
//
// Threads: main thread only (debug builds check it). Every completion block runs on the main
// thread. Only `status` is guarded, by the service object's lock (objectLock()), so other
// threads may read it.
// Production reaches the one instance through sharedMGTService(); tests make their own over a
// temporary Documents folder.
//
// Secrets: the token, the password hash and the login bodies are never logged.
class MGTService : public MGTBase, public HttpServiceDelegate {
public:
    // Login status.
    enum Status : std::int32_t {
        kNotLoggedIn = 0,  // also after a failed login or renewal
        kLoggingIn = 1,    // a login or renewal is on its way
        kLoggedIn = 2,
    };
    // Operation results.
    static constexpr std::int32_t kQueued = 0;
    static constexpr std::int32_t kRefusedNotLoggedIn = 1;

    // Opens the database "Kovalt/MGTPub.db" under `documents` (copied first from `dbTemplate`
    // when the file does not exist and the template does) and brings it to "2.1.1".
    MGTService(std::filesystem::path documents, std::optional<std::filesystem::path> dbTemplate);
    ~MGTService() override;
    const char* className() const override { return "MGTService"; }

    // ---- user, login and token ----
    void startLoginDelegateusingBlock(std::shared_ptr<MGTUser> user, MGTServiceDelegate* delegate, MGTBlock block);
    void reLoginUsingBlock(MGTBlock block);
    void tokenFromMgtUsingBlock(MGTBlock block);
    void disconnectUsingBlock(MGTBlock block) { tokenFromMgtUsingBlock(std::move(block)); }
    // Forgets the token and renews it; posts "kMGTLoginRes" with the outcome.
    void notify_disconnect();
    // "0", "1", "2" … for the login requests.
    std::string idpool();
    // Local logout: the history row's automatic login goes off and the status to not logged in;
    // the token stays only to be sent back as the next login's old token. Sends nothing.
    void startLogout();
    std::vector<std::shared_ptr<KMOMgtPubUser>> logininfos();
    std::shared_ptr<KMOMgtPubLoginInfo> infoWithLoginName(const std::optional<std::string>& loginName);
    // A call without a name is refused and logged.
    void deleteInfoWithLoginName(const std::optional<std::string>& loginName);
    void deletePasswdWithLoginName(const std::optional<std::string>& loginName);
    std::optional<ns::Date> lastLoginDate();
    ns::Array configures();
    void dataMigration_1_0_0__2_0_0_WithInfo(const ns::Array& infos);

    std::int32_t status() const;
    void setStatus(std::int32_t status);
    std::int32_t mgtServiceStatus() const { return status(); }
    static bool isReachable() { return HttpService::isReachable(); }

    // ---- the request queue ----
    void requestWithUseractionrequestIDbodyheadwithKMOObjectusingBlock(
        const std::shared_ptr<MGTUser>& user, const std::optional<std::string>& action,
        const std::optional<std::string>& requestID, std::optional<std::string> body, HttpRequest::Headers head,
        std::shared_ptr<KMOBase> object, HttpResponseBlock block);
    // Sends at once, not behind the task queue (the login and the renewal).
    void requestWithURLrequestIDbodyheadwithRTusingBlock(const std::optional<std::string>& url,
                                                         std::optional<std::string> requestID,
                                                         std::optional<std::string> body, HttpRequest::Headers head,
                                                         std::shared_ptr<ns::Object> rt, HttpResponseBlock block);
    using CommonBlock = std::function<void(const std::shared_ptr<ns::Object>& body)>;
    using ErrorBlock = std::function<void(int code, std::int32_t envelopeCode)>;
    using NotificationBlock = std::function<void()>;
    // The reply dispatch of every data operation (see the .cpp for the token error).
    void performWithObjectwithCodecommonBlockerrorBlocknotificationsHandlerBlock(
        const std::shared_ptr<KMPMgt>& envelope, int code, const CommonBlock& common, const ErrorBlock& error,
        const NotificationBlock& notification);

    // ---- operations: 0 queued (or answered at once), 1 refused: not logged in ----
    std::int32_t appInfoWithIDsusingBlock(const std::vector<std::string>& appIDs, MGTBlock block);
    std::int32_t vCardWithJIDusingBlock(const std::optional<std::string>& jid, MGTBlock block);
    std::int32_t serverTimeusingBlock(const std::shared_ptr<ns::Object>& object, MGTBlock block);
    std::int32_t mgtServerTimeusingBlock(const std::shared_ptr<ns::Object>& object, MGTBlock block)
    {
        return serverTimeusingBlock(object, std::move(block));
    }
    std::int32_t configWithVersionusingBlock(const std::optional<std::string>& version, MGTBlock block);
    std::int32_t advertWithScreenTypedisplayPositionversionadvertIDsusingBlock(
        const std::optional<std::string>& screenType, std::int32_t displayPosition,
        const std::optional<std::string>& version, const std::vector<ns::Value>& advertIDs, MGTBlock block);
    std::int32_t channelDetailWithScreenTypechannelVersionchannelIDsusingBlock(
        const std::optional<std::string>& screenType, const std::optional<std::string>& channelVersion,
        const std::vector<ns::Value>& channelIDs, MGTBlock block);
    std::int32_t feedbackWithObjectwithAppVerusingBlock(const std::shared_ptr<KMOFeedback>& feedback,
                                                       const std::optional<std::string>& appVersion, MGTBlock block);
    std::int32_t permUsingBlock(MGTBlock block);
    std::int32_t recommendWithPhoneNumberusingBlock(const std::optional<std::string>& phoneNumber, MGTBlock block);

    // Database pass-throughs.
    std::optional<std::string> permValueWithPermIDwithJID(std::uint32_t permID, const std::optional<std::string>& jid);
    void updatePermValuewithPermIDwithJID(const std::optional<std::string>& value, std::uint32_t permID,
                                          const std::optional<std::string>& jid);
    void shortcutChannelInsert(const std::shared_ptr<MgtPubShortcutChannel>& channel);
    void shortcutChannelQueryDatawithJID(std::vector<std::shared_ptr<MgtPubShortcutChannel>>* out,
                                         const std::optional<std::string>& jid);
    std::int32_t shortcutChannelForderWithChannelIDwithJID(std::int32_t channelID,
                                                           const std::optional<std::string>& jid);
    void shortcutChannelDeleteWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid);
    void shortcutChannelUpdateOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                        const std::optional<std::string>& jid);

    // ---- avatars ----
    std::int32_t avatarWithJIDdataFromNetusingBlock(const std::optional<std::string>& jid, bool dataFromNet,
                                                    MGTBlock block);
    std::int32_t avatarWithJIDrelativePathusingBlock(const std::optional<std::string>& jid,
                                                     const std::optional<std::string>& folder, MGTBlock block);
    std::optional<std::string> avatarFilePathWithJIDwithOwnerJID(const std::optional<std::string>& jid,
                                                                 const std::optional<std::string>& ownerJID);
    // The service's photo folder: "Kovalt/MGTPub/UserPhoto" under Documents.
    std::filesystem::path userPhotoFolder() const;

    // ---- plain fields ----
    const std::shared_ptr<MGTUser>& user() const { return user_; }
    void setUser(std::shared_ptr<MGTUser> user) { user_ = std::move(user); }
    MGTServiceDelegate* delegate() const { return delegate_; }  // not owned
    void setDelegate(MGTServiceDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<HttpService>& httpService() const { return httpService_; }
    const std::shared_ptr<MgtPubDB>& db() const { return db_; }
    const std::shared_ptr<ServiceTaskQueue>& taskQueue() const { return taskQueue_; }
    const std::optional<std::string>& cerData() const { return cerData_; }
    void setCerData(std::optional<std::string> data) { cerData_ = std::move(data); }

    // The notification posted after a token renewal; its user info holds "response" (the
    // renewal's MGTHttpRespose) and "user" (the service's user).
    static constexpr std::string_view kLoginResNotification = "kMGTLoginRes";

    // One data operation's fixed description, and one call's reply state (MGTServiceOperations.cpp).
    struct Operation;
    struct Reply;

private:
    void sendLogin(bool renewal, MGTBlock block);
    void handleLoginReply(bool renewal, int code, const std::optional<ns::Value>& json, const MGTBlock& block);
    void handleTokenRefusal(const std::shared_ptr<KMPMgt>& envelope, const ErrorBlock& error,
                            const NotificationBlock& notification);
    void resumeAfterRenewal();
    void dropHeadAndContinue(const std::shared_ptr<ServiceTask>& task);
    std::int32_t runOperation(const Operation& operation, std::optional<std::string> body, MGTBlock block,
                              std::shared_ptr<Reply> reply);
    std::shared_ptr<KMOMgtPubLoginInfo> loginInfo();
    void checkThread(const char* operation) const;

    std::filesystem::path documents_;
    std::shared_ptr<HttpService> httpService_;
    std::shared_ptr<MgtPubDB> db_;
    std::shared_ptr<MGTUser> user_;
    std::int32_t status_ = kNotLoggedIn;
    MGTServiceDelegate* delegate_ = nullptr;
    std::shared_ptr<ServiceTaskQueue> taskQueue_;
    std::optional<std::string> cerData_;
    std::int32_t renewalCounter_ = 0;  // renewals sent since the last login-body reply (0 or 1)
    std::int32_t loginRequestCounter_ = 0;
    std::weak_ptr<ServiceTask> renewingFor_;  // the refused request waiting for a renewal
};

// The process-wide management service over the data root's Documents folder and the bundle's
// template; made on first use, kept until exit.
MGTService& sharedMGTService();
