// The management client against the sandbox's management site: the demo user's login and a
// channel request, over HTTPS trusting the sandbox's CA.
#include <gtest/gtest.h>

#include "tests/MgtService/MgtServiceTestSupport.h"
#include "tests/e2e/SandboxProcess.h"

namespace {

using kvtest::SandboxProcess;
using mgttest::Answer;

}  // namespace

TEST(ManagementEndToEnd, TheDemoUserLogsInAndReadsTheChannels)
{
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    // The test's own thread takes the main role, and the runMainUntil calls below wait on it for
    // the answers.
    dispatch::setMainThread();
    // The client is shared by the whole process, so this CA outlives the test unless it is reset,
    // as the last line does.
    net::HttpClient::shared().setDefaultCaFile(sandbox.caFile().string());
    kvtest::TempDir documents;
    auto service = std::make_shared<MGTService>(documents.path(), mgttest::templatePath());
    auto user = std::make_shared<MGTUser>();
    user->setServiceSite(sandbox.value("mgt"));
    user->setClient("pip");
    user->setLoginName(sandbox.value("login"));
    user->setPasswdHash(KArith::ComputeSHA(sandbox.value("password")));

    // The callback holds its own reference to the vector, so an answer after a failed wait has
    // somewhere to go.
    auto answers = std::make_shared<std::vector<Answer>>();
    const auto record = [answers](int code, const std::shared_ptr<MGTHttpRespose>& response) {
        answers->push_back({code, response});
    };
    service->startLoginDelegateusingBlock(user, nullptr, record);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return !answers->empty(); }, 20));
    EXPECT_EQ(answers->front().code, 0);
    EXPECT_EQ(answers->front().responseCode(), 0);
    ASSERT_EQ(service->status(), MGTService::kLoggedIn);

    // Without this the next wait would end at once on the login's answer.
    answers->clear();
    service->channelDetailWithScreenTypechannelVersionchannelIDsusingBlock("1024*768", "0", {}, record);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return !answers->empty(); }, 20));
    EXPECT_EQ(answers->front().code, 0);
    EXPECT_EQ(answers->front().responseCode(), 0);
    EXPECT_FALSE(answers->front().out().isNull());

    // Lets outstanding requests finish, for 20 seconds at most, before the CA they may need is
    // taken away.
    dispatch::runMainUntil([] { return HttpService().requestsCount() == 0; }, 20);
    net::HttpClient::shared().setDefaultCaFile({});
}
