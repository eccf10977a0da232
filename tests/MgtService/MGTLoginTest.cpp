/*
 * Logs users in against a loopback management site and checks what the reply leaves behind in the
 * service status, the user object and the stored login history. A test starts a login, waits until
 * the recorder has collected the answer, and then reads those states together with the requests
 * the site logged. The user object carries the token from one login to the next, so a test of
 * repeated logins has to reuse it. Logout, the fields derived from a JID, and the order of block
 * and delegate are covered as well.
 */
#include "tests/support/DBTestSupport.h"
#include "tests/MgtService/MgtServiceTestSupport.h"

#include <nlohmann/json.hpp>

#include "CommonKits/Additions/NSDateAddtions.h"
#include "MgtService/MGTServiceDelegate.h"
#include "platform/foundation/NotificationCenter.h"

using kvtest::MgtSiteReply;
using mgttest::Answer;
using mgttest::kPasswordHash;

namespace {

// Differs from the site's own account in jid, account, name and token, so the values a user ends
// up with show which reply was read.
const std::string kLoginBody =
    R"({"jid":"bob@corp","account":"B1","name":"Bob","mgt_time":1700000000000,"token":"tok-b","token_duration":30})";

struct LoginCase {
    const char* name;
    // Empty lets the site answer with its own login for alice, which hands out "token-1".
    std::optional<MgtSiteReply> reply;  // scripted instead of the site's own login
    bool clearPassword;                 // the user carries the clear password
    std::string siteOverride;           // another site address ("" keeps the loopback site)
    // expected
    int code;
    std::int32_t responseCode;
    std::int32_t status;
    // Every row starts with "old", so "old" means untouched and an empty value means the service
    // cleared the token.
    std::optional<std::string> token;
    std::optional<std::string> jid;
    // Not the same as being logged in: the mgt_time 0 row reaches status 2 and still writes no
    // history row.
    bool historyWritten;
    bool outParam;
};

}  // namespace

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class MGTLoginTest : public mgttest::MgtServiceTest {};

// Each login reply against a user who already holds the token "old": what the service keeps,
// what it answers and what it stores.
TEST_F(MGTLoginTest, EachLoginReplySetsStatusTokenJidHistoryAndAnswer)
{
    // Reading the login body and being logged in are separate: with code 10001 the user still
    // takes "tok-b" and bob@corp, but the status stays 0. In another namespace the same body is
    // ignored and the user keeps "old".
    const LoginCase cases[] = {
        {"accepted with the hash", {}, false, "", 0, 0, 2, "token-1", "alice@corp", true, true},
        {"accepted with the clear password", {}, true, "", 0, 0, 2, "token-1", "alice@corp", true, true},
        {"login body with a refusal code",
         MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 10001, kLoginBody), false, "", 0, 10001, 0,
         "tok-b", "bob@corp", true, true},
        {"login body in another namespace",
         MgtSiteReply::envelope("kovalt.mobile.mgt.other", "common/login", 0, kLoginBody), false, "", 0, 0, 0, "old",
         std::nullopt, false, false},
        {"600 in a body of another type",
         MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/invalidtoken", 600, R"({"type":1,"server_time":5})"),
         false, "", 0, 600, 0, std::nullopt, std::nullopt, false, false},
        {"a reply that is not JSON", MgtSiteReply::json("<html>busy</html>", "text/html"), false, "", 12, 0, 0, "old",
         std::nullopt, false, false},
        {"mgt_time 0", MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 0,
                                              R"({"jid":"bob@corp","mgt_time":0,"token":"tok-b"})"),
         false, "", 0, 0, 2, "tok-b", "bob@corp", false, true},
        {"no connection", {}, false, "http://127.0.0.1:1/", 1, 0, 0, "old", std::nullopt, false, false},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, site and service, so the history starts empty and the
        // site's tokens start again at "token-1".
        kvtest::TempDir documents;
        kvtest::ManagementSite site;
        site.addAccount({"alice", kPasswordHash, "alice@corp", "A0001", "Alice", 1700000000000});
        if (c.reply) site.setReply("/common/Login.json", *c.reply);
        auto service = std::make_shared<MGTService>(documents.path(), mgttest::templatePath());
        // In the clear password row the stored hash is wrong on purpose. The login succeeds only
        // if the service hashes the clear password and prefers that result.
        auto user = makeUser("alice", c.clearPassword ? std::optional<std::string>("stale-hash") : kPasswordHash);
        user->setServiceSite(c.siteOverride.empty() ? site.url("/") : c.siteOverride);
        if (c.clearPassword) user->setPasswd(mgttest::kPassword);
        user->info()->settoken("old");

        auto answers = std::make_shared<std::vector<Answer>>();
        service->startLoginDelegateusingBlock(user, nullptr, recorder(answers));
        // Checked before the wait, so the status must change during the start call and not when
        // the reply arrives.
        EXPECT_EQ(service->status(), MGTService::kLoggingIn);
        ASSERT_TRUE(waitFor(answers));
        const Answer& a = answers->front();

        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.responseCode(), c.responseCode);
        EXPECT_EQ(service->status(), c.status);
        EXPECT_EQ(user->info()->token(), c.token);
        EXPECT_EQ(user->JID(), c.jid);
        EXPECT_EQ(service->logininfos().size(), c.historyWritten ? 1u : 0u);
        EXPECT_EQ(a.out().objectAs<KMOMgtPubLoginInfo>() != nullptr, c.outParam);
        if (c.outParam) {
            // Compares pointers: the answer carries the user's own info object, not a copy of it.
            EXPECT_EQ(a.out().objectAs<KMOMgtPubLoginInfo>(), user->info());
        }

        // The row with another address never reaches this site, so there is no request to inspect.
        if (c.siteOverride.empty()) {
            const auto seen = site.requests();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].path, "/common/Login.json");
            EXPECT_EQ(seen[0].target, "/common/Login.json");  // no query
            const auto body = nlohmann::json::parse(seen[0].body);
            EXPECT_EQ(body["login_name"], "alice");
            // The hash of the clear password, never the password itself, else the stored hash.
            EXPECT_EQ(body["pswd"], kPasswordHash);
            EXPECT_EQ(body["old_token"], "old");
            EXPECT_EQ(seen[0].header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(seen[0].header("Accept"), "*/*");
            EXPECT_EQ(seen[0].header("Accept-Language"), "en-us");
            EXPECT_EQ(seen[0].header("Content-encoding"), "gzip,deflate");
            EXPECT_EQ(seen[0].header("User-Agent"), "KovaltiPadMGT");
            // The closing quote limits the search to JSON strings that end with the clear
            // password, so a longer text that merely contains it does not count.
            EXPECT_EQ(seen[0].body.find(mgttest::kPassword + "\""), std::string::npos);
        }
    }
}

TEST_F(MGTLoginTest, FirstLoginSendsNoOldTokenAndTheSecondSendsTheFirstToken)
{
    site_.queueTokens({"first", "second"});
    auto user = makeUser();
    ASSERT_EQ(login(user).code, 0);
    // Must use the same user object, because the first token is kept in its info and is read from
    // there as old_token.
    ASSERT_EQ(login(user).code, 0);
    const auto seen = requestsTo("/common/Login.json");
    ASSERT_EQ(seen.size(), 2u);
    // Passes for an explicit null and for a missing key alike, since operator[] on a mutable JSON
    // object inserts null for a key it does not find.
    EXPECT_TRUE(nlohmann::json::parse(seen[0].body)["old_token"].is_null());
    EXPECT_EQ(nlohmann::json::parse(seen[1].body)["old_token"], "first");
    EXPECT_EQ(user->info()->token(), "second");
}

TEST_F(MGTLoginTest, LoginStoresTheHistoryRowWithTheServerTime)
{
    auto user = makeUser();
    user->setLoginName("alice");
    user->info()->user()->setautoLogin(1);
    ASSERT_EQ(login(user).code, 0);
    const auto rows = service_->logininfos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->loginName(), "alice");
    EXPECT_EQ(rows[0]->password(), kPasswordHash);
    EXPECT_EQ(rows[0]->jid(), "alice@corp");
    EXPECT_EQ(rows[0]->account(), "A0001");
    EXPECT_EQ(rows[0]->name(), "Alice");
    EXPECT_EQ(rows[0]->autoLogin(), 1);
    // The date comes from the time in the site's reply, not from the local clock.
    EXPECT_EQ(service_->lastLoginDate(), NSDateAddtions::dateSince1970(1700000000000));
    EXPECT_EQ(user->info()->mgtFileServerHttp(), "http://files.example/");
    EXPECT_EQ(user->UID(), "alice");
    EXPECT_EQ(user->CID(), "corp");
}

TEST_F(MGTLoginTest, LogoutSwitchesAutoLoginOffKeepsTheHashAndEndsTheLogin)
{
    auto user = makeUser();
    user->info()->user()->setautoLogin(1);
    ASSERT_EQ(login(user).code, 0);
    const auto token = user->info()->token();
    service_->startLogout();
    EXPECT_EQ(service_->status(), MGTService::kNotLoggedIn);
    EXPECT_EQ(user->info()->token(), token);  // sent back as the next login's old token
    const auto rows = service_->logininfos();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->autoLogin(), 0);
    EXPECT_EQ(rows[0]->password(), kPasswordHash);
    EXPECT_TRUE(site_.requests().size() == 1u);  // logout sends nothing

    // A user without a history row writes none.
    service_->deleteInfoWithLoginName("alice");
    service_->startLogout();
    EXPECT_TRUE(service_->logininfos().empty());
    service_->deleteInfoWithLoginName(std::nullopt);  // refused, logged
}

TEST(MGTUserTest, DerivedFieldsFollowTheJidAndTheUserRecord)
{
    MGTUser user(std::optional<std::string>("u1@c1@x"));
    // The JID is split at the first @ only, so "u1@c1@x" gives "u1" and keeps "c1@x" whole.
    // Without an @ both parts are empty, even if an earlier JID had set them.
    EXPECT_EQ(user.UID(), "u1");
    EXPECT_EQ(user.CID(), "c1@x");
    user.setJID("nobody");
    EXPECT_EQ(user.UID(), std::nullopt);
    EXPECT_EQ(user.CID(), std::nullopt);
    EXPECT_EQ(user.client(), "mip");
    user.setLoginName(std::nullopt);  // no user record is made for nothing
    EXPECT_EQ(user.info()->user(), nullptr);
    // Setting a real value creates the user record on demand, in contrast to the empty login name
    // above.
    user.setPasswdHash("h");
    ASSERT_NE(user.info()->user(), nullptr);
    EXPECT_EQ(user.passwdHash(), "h");
    EXPECT_EQ(MGTUser::objectWithJIDloginNamepassword("a@b", "a", "p"), nullptr);
}

namespace {

// Counts the delegate calls and checks that the caller's block ran first.
class LoginRecorder : public MGTServiceDelegate {
public:
    explicit LoginRecorder(std::shared_ptr<std::vector<Answer>> blockAnswers) : blockAnswers_(std::move(blockAnswers)) {}
    void requestLoginwithObject(int code, const std::shared_ptr<MGTHttpRespose>& response) override
    {
        // Takes the number of block answers at the moment of the call: 1 if the block ran first, 0
        // if the delegate was called before it.
        blockCountAtCall.push_back(blockAnswers_->size());
        codes.push_back(code);
        responses.push_back(response);
    }
    std::vector<std::size_t> blockCountAtCall;
    std::vector<int> codes;
    std::vector<std::shared_ptr<MGTHttpRespose>> responses;

private:
    std::shared_ptr<std::vector<Answer>> blockAnswers_;
};

}  // namespace

TEST_F(MGTLoginTest, TheDelegateHearsTheLoginAfterTheBlock)
{
    auto answers = std::make_shared<std::vector<Answer>>();
    LoginRecorder delegate(answers);
    service_->startLoginDelegateusingBlock(makeUser(), &delegate, recorder(answers));
    ASSERT_TRUE(waitFor(answers));
    ASSERT_EQ(delegate.codes.size(), 1u);
    EXPECT_EQ(delegate.blockCountAtCall[0], 1u);
    // Block and delegate receive the same response object, compared by pointer.
    EXPECT_EQ(delegate.responses[0], answers->front().response);
    // The delegate is a local object and the service belongs to the fixture, which lives longer,
    // so the pointer is cleared before the delegate goes out of scope.
    service_->setDelegate(nullptr);
}
