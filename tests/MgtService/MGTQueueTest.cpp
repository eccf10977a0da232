/*
 * Checks the queue that sends the service's requests one at a time: their order, a login that
 * moves ahead, the renewal of a refused token and the way on after a failure. The tests script the
 * replies of the loopback site, start several operations at once, pump the main queue until the
 * blocks have answered, and compare the answers with the site's record of requests. A reply queued
 * for a path is used once and comes before the standing reply set in SetUp. The last test works on
 * the queue object alone, without a site.
 */
#include "tests/support/DBTestSupport.h"
#include "tests/MgtService/MgtServiceTestSupport.h"

#include <nlohmann/json.hpp>

#include "MgtService/ServiceTask.h"
#include "MgtService/ServiceTaskQueue.h"
#include "NetDriver/HttpTransportCode.h"
#include "platform/foundation/NotificationCenter.h"

using kvtest::MgtSiteReply;
using mgttest::Answer;

namespace {

const std::string kAppInfo = "/common/GetAppInfo.json";
const std::string kUserInfo = "/common/GetUserInfo.json";
const std::string kLogin = "/common/Login.json";

// Always lists the one app 118, whatever id was asked for. The ids in the tests serve only to tell
// the requests apart in the site's record.
MgtSiteReply appList(int unread)
{
    return MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getappinfo", 0,
                                  R"({"appinfo_list":[{"app_id":118,"msg_unread":)" + std::to_string(unread) + "}]}");
}

// Counts the renewal notifications while it lives.
class RenewalCounter {
public:
    // The observer keeps a pointer to this object, so the counter has to stay where it was built
    // until it is destroyed.
    RenewalCounter()
        : token_(ns::NotificationCenter::defaultCenter().addObserverForName(
              MGTService::kLoginResNotification, nullptr, [this](const ns::Notification& n) {
                  ++count;
                  const ns::Value* response = n.userInfo.dictionary().find("response");
                  lastCode = response ? response->objectAs<MGTHttpRespose>()->code() : -1;
              }))
    {
    }
    // Without this the notification center would go on calling a lambda whose object is gone.
    ~RenewalCounter() { ns::NotificationCenter::defaultCenter().removeObserver(token_); }
    int count = 0;
    // Stays -1 until a notification with a response arrives.
    int lastCode = -1;

private:
    ns::NotificationToken token_;
};

}  // namespace

class MGTQueueTest : public mgttest::MgtServiceTest {
protected:
    void SetUp() override
    {
        MgtServiceTest::SetUp();
        loginAlice();
        // The standing answer for each app counter request that has no queued reply waiting.
        site_.setReply(kAppInfo, appList(3));
    }

    std::int32_t askAppInfo(const std::shared_ptr<std::vector<Answer>>& answers, const std::string& id = "118")
    {
        return service_->appInfoWithIDsusingBlock({id}, recorder(answers));
    }
};

// Three requests with the ids 1, 2 and 3 are started together. The site's record proves their
// order, and the flags taken inside the blocks prove that the queue moves on before it calls back.
TEST_F(MGTQueueTest, RequestsGoOneAtATimeInOrderAndTheNextLeavesBeforeTheBlockRuns)
{
    auto answers = std::make_shared<std::vector<Answer>>();
    std::vector<bool> nextOnWire;
    for (const char* id : {"1", "2", "3"}) {
        // The block refers to local variables of the test, so the test waits for all three answers
        // before it looks at the results.
        service_->appInfoWithIDsusingBlock({id}, [&, answers](int code, const std::shared_ptr<MGTHttpRespose>& r) {
            nextOnWire.push_back(service_->taskQueue()->isExecuting());
            answers->push_back({code, r});
        });
    }
    ASSERT_TRUE(waitFor(answers, 3));
    const auto seen = requestsTo(kAppInfo);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nlohmann::json::parse(seen[i].body)["app_ids"][0], std::to_string(i + 1));
        if (i > 0) {
            EXPECT_GE(seen[i].arrived, seen[i - 1].answered);  // one on the wire at a time
        }
    }
    // While blocks 1 and 2 run, the next request is already executing. Block 3 finds nothing left
    // to send.
    EXPECT_EQ(nextOnWire, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(service_->taskQueue()->allTask().empty());
}

TEST_F(MGTQueueTest, ALoginOvertakesWaitingRequestsButNotTheOneOnTheWire)
{
    MgtSiteReply slow = appList(1);
    // Keeps the first request on the wire while the others and the login are added behind it.
    slow.delaySeconds = 0.3;
    site_.queueReply(kAppInfo, slow);
    auto answers = std::make_shared<std::vector<Answer>>();
    askAppInfo(answers, "1");
    askAppInfo(answers, "2");
    askAppInfo(answers, "3");
    auto loginAnswers = std::make_shared<std::vector<Answer>>();
    service_->reLoginUsingBlock(recorder(loginAnswers));
    // Waiting for these three is enough, because the login goes out before the second and third
    // request.
    ASSERT_TRUE(waitFor(answers, 3));
    std::vector<std::string> order;
    for (const auto& r : site_.requests()) order.push_back(r.path == kLogin ? "login" : r.body);
    ASSERT_EQ(order.size(), 5u);  // the first login, then these
    EXPECT_EQ(order[1], R"({"app_ids":["1"]})");
    EXPECT_EQ(order[2], "login");
    EXPECT_EQ(order[3], R"({"app_ids":["2"]})");
    EXPECT_EQ(order[4], R"({"app_ids":["3"]})");
}

TEST_F(MGTQueueTest, QueryValuesArePercentEncodedAndComeBackExactly)
{
    // The next login hands out this token. SetUp has already logged in with another one, hence the
    // second login.
    site_.queueTokens({"a&b=c d+%"});
    loginAlice();
    auto answers = std::make_shared<std::vector<Answer>>();
    askAppInfo(answers);
    ASSERT_TRUE(waitFor(answers));
    EXPECT_EQ(answers->front().code, 0);
    const auto seen = requestsTo(kAppInfo);
    ASSERT_EQ(seen.size(), 1u);
    // Unescaped, & and = would split the query, + could be read as a space and % would start an
    // escape sequence.
    EXPECT_EQ(queryValue(seen[0], "token"), "a&b=c d+%");
    EXPECT_EQ(seen[0].query.size(), 4u);  // client, uid, cid, token: the token added no key
    EXPECT_EQ(queryValue(seen[0], "client"), "pip");
    EXPECT_EQ(queryValue(seen[0], "uid"), "alice");
    EXPECT_EQ(queryValue(seen[0], "cid"), "corp");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(seen[0].header("Content-encoding"), "gzip,deflate");
}

// In both namespaces that renew: one renewal, one notification, and the refused request goes
// out once more with the new token; its caller hears only the final answer.
TEST_F(MGTQueueTest, ARefusedTokenIsRenewedOnceAndTheRequestRepeatedWithTheNewToken)
{
    for (const char* nameSpace : {"kovalt.mobile.mgt.pub", "kovalt.mobile.mgt.webjs.pub"}) {
        SCOPED_TRACE(nameSpace);
        // Each round starts from a new login, so the second one does not run on a token left over
        // from the first.
        loginAlice();
        // A copy, because the renewal replaces the token held by the user.
        const std::string oldToken = *service_->user()->info()->token();
        // Taken after the login, so the indexes below start at the first request of this round.
        const std::size_t before = site_.requests().size();
        site_.expireTokens(nameSpace);
        RenewalCounter renewals;
        auto answers = std::make_shared<std::vector<Answer>>();
        askAppInfo(answers);
        ASSERT_TRUE(waitFor(answers));
        dispatch::runMainFor(0.2);  // nothing more arrives
        ASSERT_EQ(answers->size(), 1u);
        EXPECT_EQ(answers->front().code, 0);
        EXPECT_EQ(answers->front().out().array().size(), 1u);
        EXPECT_EQ(renewals.count, 1);
        EXPECT_EQ(renewals.lastCode, 0);
        EXPECT_EQ(service_->status(), MGTService::kLoggedIn);

        const auto all = site_.requests();
        // Exactly three requests: the refused one, the login and the repeat.
        ASSERT_EQ(all.size(), before + 3);
        EXPECT_EQ(queryValue(all[before], "token"), oldToken);
        EXPECT_EQ(all[before + 1].path, kLogin);
        EXPECT_TRUE(nlohmann::json::parse(all[before + 1].body)["old_token"].is_null());
        EXPECT_EQ(all[before + 2].path, kAppInfo);
        // The address is built anew for the repeat; sending the first one again would carry the
        // old token and be refused again.
        EXPECT_EQ(queryValue(all[before + 2], "token"), *service_->user()->info()->token());
    }
}

TEST_F(MGTQueueTest, ARequestRefusedAgainAfterItsRenewalGets600AndNoSecondRenewal)
{
    const MgtSiteReply refusal = MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/invalidtoken", 600, "null");
    // One refusal for the first attempt and one for the repeat after the renewal. A third attempt
    // would find no refusal waiting.
    site_.queueReply(kUserInfo, refusal);
    site_.queueReply(kUserInfo, refusal);
    RenewalCounter renewals;
    auto answers = std::make_shared<std::vector<Answer>>();
    service_->vCardWithJIDusingBlock("bob@corp", recorder(answers));
    askAppInfo(answers);
    ASSERT_TRUE(waitFor(answers, 2));
    EXPECT_EQ(answers->at(0).code, 0);
    // The transport worked, so the block's code is 0 and the refusal shows only in the response.
    EXPECT_EQ(answers->at(0).responseCode(), 600);
    EXPECT_TRUE(answers->at(0).out().isNull());
    EXPECT_EQ(answers->at(1).code, 0);  // the queue went on
    EXPECT_EQ(renewals.count, 1);
    // The login from SetUp and one renewal.
    EXPECT_EQ(site_.loginsGranted(), 2);
    EXPECT_EQ(requestsTo(kUserInfo).size(), 2u);
}

TEST_F(MGTQueueTest, AFailedRenewalAnswersTheRefusedCallerAndTheQueueGoesOn)
{
    site_.expireTokens();
    // Makes the renewal itself fail: the login gets text that is not JSON.
    site_.queueReply(kLogin, MgtSiteReply::json("not json", "text/plain"));
    RenewalCounter renewals;
    auto answers = std::make_shared<std::vector<Answer>>();
    service_->vCardWithJIDusingBlock("bob@corp", recorder(answers));
    // The next request is answered whatever its token (a one-shot reply comes first).
    site_.queueReply(kAppInfo, appList(7));
    askAppInfo(answers);
    ASSERT_TRUE(waitFor(answers, 2));
    // The caller gets the original refusal, not the error of the failed login.
    EXPECT_EQ(answers->at(0).responseCode(), 600);
    EXPECT_EQ(answers->at(1).code, 0);
    // The notification is sent for a failed renewal too, so observers have to look at the status
    // to learn how it ended.
    EXPECT_EQ(renewals.count, 1);
    EXPECT_EQ(renewals.lastCode, 0);
    EXPECT_EQ(service_->status(), MGTService::kNotLoggedIn);
    EXPECT_TRUE(service_->taskQueue()->allTask().empty());
}

// A 600 starts a renewal only in the two namespaces of the renewal test. Elsewhere it is passed on
// like any other response code.
TEST_F(MGTQueueTest, A600InAnotherNamespaceAnswersOnceWithoutRenewal)
{
    site_.expireTokens("kovalt.mobile.mgt.other");
    RenewalCounter renewals;
    auto answers = std::make_shared<std::vector<Answer>>();
    service_->vCardWithJIDusingBlock("bob@corp", recorder(answers));
    ASSERT_TRUE(waitFor(answers));
    // A later request does not bring the refused one back.
    site_.queueReply(kAppInfo, appList(2));
    auto later = std::make_shared<std::vector<Answer>>();
    askAppInfo(later);
    ASSERT_TRUE(waitFor(later));
    // Leaves time for a second answer, which would show that the refused request had been kept and
    // sent again.
    dispatch::runMainFor(0.2);
    EXPECT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front().responseCode(), 600);
    EXPECT_EQ(renewals.count, 0);
    EXPECT_EQ(requestsTo(kUserInfo).size(), 1u);
}

TEST_F(MGTQueueTest, ATransportFailureDropsTheTaskAndTheNextGoes)
{
    // The site holds its reply for 2 seconds, so the request times out after 0.5.
    service_->httpService()->setTimeoutSeconds(0.5);
    MgtSiteReply stalled = appList(1);
    stalled.delaySeconds = 2;
    site_.queueReply(kUserInfo, stalled);
    auto answers = std::make_shared<std::vector<Answer>>();
    service_->vCardWithJIDusingBlock("bob@corp", recorder(answers));
    askAppInfo(answers);
    ASSERT_TRUE(waitFor(answers, 2));
    EXPECT_EQ(answers->at(0).code, kHttpTimedOut);
    // The block gets a response object even when the transport fails, with code 0 and a null
    // result.
    EXPECT_EQ(answers->at(0).responseCode(), 0);
    EXPECT_TRUE(answers->at(0).out().isNull());
    EXPECT_EQ(answers->at(1).code, 0);
    EXPECT_EQ(requestsTo(kUserInfo).size(), 1u);  // never retried
}

// Objects that are not tasks, null included, are dropped by both ways of adding to the list.
TEST(ServiceTaskQueueTest, ListOperationsIgnoreNonTasksAndNextTaskEmptiesTheLastOne)
{
    ServiceTaskQueue queue;
    queue.addObject(nullptr);
    queue.addObject(std::make_shared<MGTHttpRespose>());
    queue.insertObjectatIndex(std::make_shared<MGTHttpRespose>(), 0);
    EXPECT_TRUE(queue.allTask().empty());
    auto task = ServiceTask::objectWithUseractionbodyheadobjectcerDatausingBlock(nullptr, "a", {}, {}, nullptr, {}, {});
    queue.addObject(task);
    // The call removes the current task and returns the one after it. With a single task that is
    // null, and the list ends up empty.
    EXPECT_EQ(queue.nextTask(), nullptr);
    EXPECT_TRUE(queue.allTask().empty());
    // An address needs both a user and an action; if either is missing there is none.
    EXPECT_EQ(ServiceTaskQueue::urlWithUseraction(nullptr, "a"), std::nullopt);
    EXPECT_EQ(ServiceTaskQueue::urlWithUseraction(std::make_shared<MGTUser>(), ""), std::nullopt);
}
