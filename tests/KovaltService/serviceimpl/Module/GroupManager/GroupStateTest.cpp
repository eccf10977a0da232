// The group manager's state: availability from the server's configuration, the company's
// resources and the network; the environment check's errors; the company answer that makes
// groups unavailable; the errors read from group-service answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/CEIMConfigure.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupManagerFixture.h"

namespace {

using grouptest::GroupManagerTest;

// A bare manager over the store on real files (no servers), with the reachability test source.
class GroupStateTest : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        reachability_ = std::make_shared<net::TestReachabilitySource>();
        reachability_->setStatus(net::ReachableViaWiFi);
        net::Reachability::setSource(reachability_);
    }
    void TearDown() override
    {
        net::Reachability::setSource(nullptr);
        StoreTest::TearDown();
    }

    static ns::Notification engineResult(std::shared_ptr<ns::Object> record)
    {
        auto data = std::make_shared<NetCenterData>();
        data->setOut_pParam(std::move(record));
        return {"", data, {}};
    }
    // The configuration answer: groups on (1), off (2), or none sent (0).
    static void configure(GroupManager& manager, int system)
    {
        if (system == 0) return;
        auto configure = std::make_shared<CEIMConfigure>();
        configure->setGroupEnabled(system == 1);
        manager.processConfigureInfo(engineResult(configure));
    }
    // The company answer: resource "201" with `value`, or no such resource (nullptr), or none
    // sent ("-").
    static void company(GroupManager& manager, const char* value)
    {
        if (value != nullptr && std::string(value) == "-") return;
        auto corp = std::make_shared<CEIMLocCompany>();
        if (value != nullptr) {
            auto info = std::make_shared<CEIMCorpResourceInfo>();
            info->setResourceID("201");
            info->setValue(value);
            corp->CorpResource()->setResourceList({info});
        }
        manager.processCompanyResourse(engineResult(corp));
    }

    std::shared_ptr<net::TestReachabilitySource> reachability_;
};

TEST_F(GroupStateTest, StatusAndEnvironmentCheckFollowConfigurationCompanyAndNetwork)
{
    struct Case {
        const char* name;
        int system;           // 0 not sent, 1 on, 2 off
        const char* company;  // "-" not sent, nullptr without "201", else its value
        int network;
        unsigned status;
        int error;  // -1 none
    };
    const Case cases[] = {
        {"nothing known yet", 0, "-", net::ReachableViaWiFi, 0, -1},
        {"system on, company not yet known", 1, "-", net::ReachableViaWiFi, 0, -1},
        {"both on", 1, "1", net::ReachableViaWWAN, 1, -1},
        {"company without the group resource", 1, nullptr, net::ReachableViaWiFi, 2, 3},
        {"company resource switched off", 0, "0", net::ReachableViaWiFi, 2, 3},
        {"company resource written as a word", 1, "YES", net::ReachableViaWiFi, 1, -1},
        {"system off", 2, "1", net::ReachableViaWiFi, 2, 2},
        {"both off: the system's error", 2, nullptr, net::ReachableViaWiFi, 2, 2},
        {"no network whatever the switches", 1, "1", net::NotReachable, 1, 8},
        {"no network with groups off", 2, nullptr, net::NotReachable, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reachability_->setStatus(c.network);
        GroupManager manager;
        configure(manager, c.system);
        company(manager, c.company);
        EXPECT_EQ(manager.status(), c.status);
        const auto error = manager.checkNetworkIsReachableAndGroupEnabled();
        EXPECT_EQ(error ? error->code : -1, c.error);
        if (error) {
            EXPECT_EQ(error->domain, "GMGroupErrorDomain");
        }
        // The callback form runs exactly one of its callbacks, on this thread, before it returns.
        std::string ran;
        manager.checkGroupEnvironmentWithAvailableunavailable(
            [&] { ran += "available"; }, [&](const KSError& e) { ran += "unavailable " + std::to_string(e.code); });
        EXPECT_EQ(ran, c.error < 0 ? std::string("available") : "unavailable " + std::to_string(c.error));
    }
}

TEST_F(GroupStateTest, AnswerDictionariesGiveTheManagersErrors)
{
    struct Case {
        unsigned status;
        unsigned code;
        int error;  // -1: the block gets none
    };
    const Case cases[] = {
        {0, 0, -1}, {0, 3, -1},  // done, whatever the code
        {2, 6, 1},  {2, 0, 1},   // timed out, whatever the code
        {1, 1, 4},  {1, 2, 5}, {1, 3, 6}, {1, 4, 7}, {1, 5, 0}, {1, 6, 0},
        {1, 7, 7},  {1, 8, 7}, {1, 9, 9}, {1, 0, 0}, {1, 42, 0},
    };
    const auto in = EIM_StringRecord::make("in");
    const auto out = EIM_StringRecord::make("out");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.code));
        ns::Dictionary answer;
        answer.set(GroupManager::kResponseStatusKey, static_cast<std::int64_t>(c.status));
        answer.set(GroupManager::kResponseErrorCodeKey, static_cast<std::int64_t>(c.code));
        answer.set(GroupManager::kResponseInParamKey, ns::Value(std::static_pointer_cast<ns::Object>(in)));
        answer.set(GroupManager::kResponseOutParamKey, ns::Value(std::static_pointer_cast<ns::Object>(out)));
        EXPECT_EQ(GroupManager::statusFromResDict(answer), c.status);
        EXPECT_EQ(GroupManager::errorCodeFromResDict(answer), c.code);
        if (c.error >= 0) {
            EXPECT_EQ(GroupManager::extraErrorWithResponseDict(answer).code, c.error);
        }
        int calls = 0;
        GroupManager::processGroupServiceResponseDictcompleteBlock(
            answer, [&](const std::shared_ptr<ns::Object>& i, const std::shared_ptr<ns::Object>& o,
                        const GroupManager::Error& e) {
                ++calls;
                EXPECT_EQ(i, in);
                EXPECT_EQ(o, out);
                EXPECT_EQ(e ? e->code : -1, c.error);
            });
        EXPECT_EQ(calls, 1);
    }
    // Records that are absent come back as null.
    int calls = 0;
    GroupManager::processGroupServiceResponseDictcompleteBlock(
        ns::Dictionary{}, [&](const std::shared_ptr<ns::Object>& i, const std::shared_ptr<ns::Object>& o,
                              const GroupManager::Error& e) {
            ++calls;
            EXPECT_FALSE(i);
            EXPECT_FALSE(o);
            EXPECT_FALSE(e);
        });
    EXPECT_EQ(calls, 1);
}

// Groups that become unavailable through the company answer: the groups' sync flags are
// cleared and the group service is reset (its connections closed) and given the token again.
TEST_F(GroupManagerTest, CompanyAnswerWithoutGroupResourceClearsSyncAndResetsTheService)
{
    post(kNCConfigureInfoResponseNotification, 0, 0, nullptr, [] {
        auto c = std::make_shared<CEIMConfigure>();
        c->setGroupEnabled(true);
        return c;
    }());
    ASSERT_EQ(manager_->status(), 1u);
    auto g1 = manager_->searchGroupWithGroupID("g1");
    ASSERT_TRUE(g1);
    g1->setmsgSyncFlag(true);
    g1->setfilterOfflineMsgEnabled(true);
    center_->groupService()->updateGroupInfoForGID("g1");
    ASSERT_TRUE(received(*gs1_, [](const kvtest::GroupStanza& s) { return s.contains("id='g1'"); }));

    auto corp = std::make_shared<CEIMLocCompany>();  // no resource "201"
    post(kNCLocCorpInfoNotification, 0, 0, nullptr, corp);
    EXPECT_EQ(manager_->corpGroupStatus(), 2u);
    EXPECT_EQ(manager_->status(), 2u);
    EXPECT_FALSE(g1->msgSyncFlag());
    EXPECT_FALSE(g1->filterOfflineMsgEnabled());
    EXPECT_FALSE(manager_->hasUpdatedGroupList());
    EXPECT_TRUE(enginetest::pumpUntil([&] { return gs1_->openConnectionCount() == 0; }, grouptest::kWait));
    EXPECT_EQ(manager_->token(), grouptest::kToken);

    // While the company has no group resource its pushes are ignored, but not the answers.
    const int before = script_->listRequests();
    netcentertest::Recorder heard({kNCGroupResourseUpdateNotification});
    ASSERT_TRUE(script_->push("gs_resource_update", "", kvtest::GroupImScript::resources(1, 9)));
    ASSERT_TRUE(heard.waitFor(kNCGroupResourseUpdateNotification));
    drain();
    EXPECT_NE(manager_->totalCount(), 9u);
    manager_->updateGroupList();
    ASSERT_TRUE(delegate_->waitFor("list 2 err3"));
    EXPECT_EQ(script_->listRequests(), before);
}

}  // namespace
