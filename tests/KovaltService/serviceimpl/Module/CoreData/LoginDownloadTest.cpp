// The login download through the real engine and the loopback IM server: the step lists of
// each mode with their progress reports, the presence requests in batches, a stop while the
// organisation step waits, refused requests and a silent server (which end their steps
// instead of stopping the login), and the wait stack.
#include <algorithm>
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/DownloadFixture.h"

using downloadtest::DownloadTest;

namespace {

std::vector<std::string> stepNames(const std::vector<std::shared_ptr<ns::Object>>& steps)
{
    std::vector<std::string> names;
    for (const auto& step : steps) names.emplace_back(step->className());
    return names;
}

const std::vector<std::string> kWithOrg = {"CD_CMD_SetUserStatus",     "CD_CMD_QueryServerMsgData",
                                           "CD_CMD_UpdateOrg",         "CD_CMD_UpdateIMData",
                                           "CD_CMD_UpdateUsersStatus", "CD_CMD_QueryRoomList",
                                           "CD_CMD_FetchContactAndCompanyInfo"};
const std::vector<std::string> kWithoutOrg = {"CD_CMD_SetUserStatus",      "CD_CMD_UpdateOrg",
                                              "CD_CMD_UpdateIMData",       "CD_CMD_QueryServerMsgData",
                                              "CD_CMD_UpdateUsersStatus",  "CD_CMD_QueryRoomList",
                                              "CD_CMD_FetchContactAndCompanyInfo"};

}  // namespace

// Each mode and stored version gives its steps in order, and the progress reports come in the
// order the steps send them: the version check (2), a download because none was stored (1)
// or because the server's differs (3), the partner step (4), and the wait stack (5).
TEST_F(DownloadTest, StepListsAndProgressFollowModeAndStoredVersion)
{
    struct Case {
        const char* name;
        int mode;
        std::optional<std::string> stored;
        Answer versionHow;
        std::string serverVersion;
        std::vector<std::string> steps;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> partnersAndRooms = {"step 4 NO", "step 5 NO", "step 5 YES"};
    const auto then = [&](std::vector<std::string> first) {
        first.insert(first.end(), partnersAndRooms.begin(), partnersAndRooms.end());
        return first;
    };
    const std::vector<std::string> changedDownload = {"step 3 NO", "step 5 NO", "finishDownloadCompanyData 0",
                                                      "step 5 YES", "step 3 YES"};
    const auto withChanged = [&](std::vector<std::string> first) {
        first.insert(first.end(), changedDownload.begin(), changedDownload.end());
        return then(first);
    };
    const Case cases[] = {
        {"stored version unchanged", 0, "7", Answer::Result, "7", kWithOrg,
         then({"finishSetCurContactStatus", "step 2 NO", "step 2 YES"})},
        {"stored version changed", 0, "7", Answer::Result, "8", kWithOrg,
         withChanged({"finishSetCurContactStatus", "step 2 NO", "step 2 YES"})},
        // The store reports the failed check; the step downloads the organisation anyway.
        {"version check failed", 0, "7", Answer::Error, "", kWithOrg,
         withChanged({"finishSetCurContactStatus", "step 2 NO", "finishDownloadCompanyData 1", "step 2 YES"})},
        {"stored version empty", 0, "", Answer::Result, "8", kWithoutOrg,
         withChanged({"finishSetCurContactStatus", "step 2 NO", "step 2 YES"})},
        {"no stored version", 0, std::nullopt, Answer::Result, "8", kWithoutOrg,
         then({"finishSetCurContactStatus", "step 1 NO", "step 5 NO", "finishDownloadCompanyData 0", "step 5 YES",
               "step 1 YES"})},
        {"relogin", 1, "7", Answer::Result, "8",
         {"CD_CMD_SetUserStatus", "CD_CMD_UpdateUsersStatus", "CD_CMD_QueryRoomList", "CD_CMD_QueryServerMsgData",
          "CD_CMD_ProcessRelogin"},
         {"finishSetCurContactStatus", "step 5 NO", "step 5 YES"}},
        {"no download", 2, "7", Answer::Result, "8", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_NO_FATAL_FAILURE(openAccount(c.stored));
        answerOrg(Answer::Result, downloadtest::kSmallOrg);
        answerVersion(c.versionHow, c.serverVersion);
        store_->setDataDownloadMode(c.mode);
        EXPECT_EQ(stepNames(store_->dataDownloadStepList()), c.steps);
        const std::size_t versionRequests = receivedCount("<action type='ver'/>");
        ASSERT_TRUE(runDownload(c.mode));
        EXPECT_EQ(steps_.lines(), c.lines);
        EXPECT_TRUE(store_->msgList().empty());
        if (c.mode == 1) {
            EXPECT_EQ(receivedCount("<action type='ver'/>"), versionRequests);
        }
    }
}

// The own company's presence is asked 30 JIDs at a time; the push status and signatures of the
// company follow.
TEST_F(DownloadTest, PresenceIsAskedInBatchesOfThirty)
{
    ASSERT_NO_FATAL_FAILURE(openAccount("7"));
    registerDownloadSteps();
    for (const int contacts : {0, 30, 31}) {
        SCOPED_TRACE(contacts);
        const auto company = store_->locCorp();
        ns::synchronized(*company, [&] {
            company->ContactList()->removeAllObjects();
            for (int i = 1; i <= contacts; ++i) {
                auto c = std::make_shared<CEIMLocContact>();
                c->setObjID("u" + std::to_string(i));
                c->setJID("u" + std::to_string(i) + "@company1");
                (void)company->ContactList()->appendaKey(c, c->ObjID());
            }
        });
        std::size_t before = 0;
        center_->fetchCMDList([&](const auto& list) { before = list.size(); });
        auto step = std::dynamic_pointer_cast<CDCommand>(ns::ClassRegistry::shared().create("CD_CMD_UpdateUsersStatus"));
        ASSERT_NE(step, nullptr);
        step->setStore(store_);
        step->excute();

        std::vector<std::size_t> batches;
        std::vector<std::string> kinds;
        center_->fetchCMDList([&](const auto& list) {
            for (std::size_t i = before; i < list.size(); ++i) {
                kinds.emplace_back(list[i]->className());
                if (auto presence = std::dynamic_pointer_cast<NetCmd_GetUsersPresence>(list[i])) {
                    const std::string& ids = presence->uidString();
                    batches.push_back(ids.empty() ? 0 : std::count(ids.begin(), ids.end(), ',') + 1);
                }
            }
        });
        const std::vector<std::size_t> expected = contacts == 0    ? std::vector<std::size_t>{}
                                                  : contacts == 30 ? std::vector<std::size_t>{30}
                                                                   : std::vector<std::size_t>{30, 1};
        EXPECT_EQ(batches, expected);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), "NetCmd_FetchSignature");
    }
}

// A stop while the whole organisation is awaited releases the step: no later step starts, its
// answer (here the engine's time-out) ends nothing, and its tag stays on the wait stack.
TEST_F(DownloadTest, StopWhileOrganisationWaitsStartsNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(openAccount(std::nullopt));
    silence("<action type='m-company'");
    store_->startDownloadServiceDataloginInfo(false, storetest::StoreTest::loginRecord(downloadtest::kJid, "alice"));
    ASSERT_TRUE(received("<action type='m-company'"));
    EXPECT_EQ(stepNames(store_->dataDownloadStepList()).front(), "CD_CMD_UpdateOrg");
    store_->stopStep();
    advance(CDCommand::answerTimeLimit() + 1);
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_TRUE(store_->dataDownloadStepList().empty());
    EXPECT_FALSE(steps_.has("step 1 YES"));
    EXPECT_FALSE(steps_.has("step 4 NO"));
    EXPECT_EQ(store_->msgList(), std::vector<std::string>{"check.org"});
}

// With the connection closed every request is refused: each waiting step ends at once as its
// failed answer would (the organisation check reports code 1, the room wait pops its tag), so
// the whole list has run when the start returns.
TEST_F(DownloadTest, RefusedRequestsEndTheirStepsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(openAccount("7"));
    center_->close();
    store_->startDownloadServiceDataloginInfo(false, storetest::StoreTest::loginRecord(downloadtest::kJid, "alice"));
    EXPECT_TRUE(store_->dataDownloadStepList().empty());
    EXPECT_EQ(steps_.lines(), (std::vector<std::string>{"finishSetCurContactStatus", "step 2 NO",
                                                        "finishDownloadCompanyData 1", "step 2 YES", "step 4 NO",
                                                        "step 5 NO", "step 5 YES"}));
    EXPECT_EQ(store_->locCorp()->LoadStatus(), kOrgLoadFailed);
    EXPECT_TRUE(store_->msgList().empty());
}

// A server that never answers the room list: the step ends at the time limit, pops its tag,
// and the steps behind it still run.
TEST_F(DownloadTest, SilentServerEndsTheStepAtTheTimeLimit)
{
    // The store's limit, a setting, here comes before the engine's own time-out of the request.
    CDCommand::setAnswerTimeLimit(kMaxDelayPublic / 2);
    ASSERT_NO_FATAL_FAILURE(openAccount("7"));
    answerVersion(Answer::Result, "7");
    silence("room_list");
    store_->startDownloadServiceDataloginInfo(false, storetest::StoreTest::loginRecord(downloadtest::kJid, "alice"));
    ASSERT_TRUE(received("room_list"));
    ASSERT_TRUE(waitForSteps(2));
    EXPECT_EQ(stepNames(store_->dataDownloadStepList()).front(), "CD_CMD_QueryRoomList");
    advance(CDCommand::answerTimeLimit() - 1);
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_EQ(store_->dataDownloadStepList().size(), 2u);
    advance(2);
    ASSERT_TRUE(waitForSteps(0));
    EXPECT_EQ(steps_.lines().back(), "step 5 YES");
    EXPECT_TRUE(store_->msgList().empty());
}

// The wait stack: a tag may stand twice, one pop removes both and reports the stack empty once;
// popping what is not there reports nothing.
TEST_F(DownloadTest, WaitStackReportsEmptyOnce)
{
    store_->pushMessage("a");
    store_->pushMessageArray({"a", "b"});
    store_->popMessage("a");
    EXPECT_EQ(store_->msgList(), std::vector<std::string>{"b"});
    EXPECT_TRUE(steps_.lines().empty());
    store_->popMessage("b");
    store_->popMessage("b");
    store_->popMessage("x");
    EXPECT_EQ(steps_.lines(), std::vector<std::string>{"step 5 YES"});
}
