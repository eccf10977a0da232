/*
 * Brings up and takes down the surroundings of a screen test: a sandbox server in a child process,
 * the app logged in to it here and, on demand, a second client process. SetUp runs in a fixed
 * order, because the app's configuration comes from the running sandbox and the login needs the
 * launched app. The helpers then poll their condition for up to wait_ while the main queue runs.
 */
#include "tests/app/shell/SandboxScreenFixture.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NavigationController.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/ClientProcess.h"

namespace apptest {

// me_ is computed from company_, so company_ has to stay declared before it in the class.
SandboxScreenTest::SandboxScreenTest(int users, double wait)
    : wait_(wait), company_(kvdemo::DemoCompany::make(users)), me_(company_.jidOf(company_.users[0]))
{
}

// Defined here, where ClientProcess is a complete type; the header only declares it, and
// destroying second_ needs the full type.
SandboxScreenTest::~SandboxScreenTest() = default;

void SandboxScreenTest::SetUp()
{
    sandbox_ = std::make_unique<kvtest::SandboxProcess>(kvtest::SandboxProcess::Options{
        {"--quiet", "--users", std::to_string(company_.users.size())}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox_->start()) << sandbox_->describe();
    ShellEnvironment::get().writeDocumentsPlist(sandboxConfiguration(*sandbox_));
    app_ = std::make_unique<LaunchedApp>();
    home_ = typedLogin(*app_, sandbox_->value("login"), kvdemo::kDemoPassword, wait_);
    ASSERT_TRUE(home_);
}

void SandboxScreenTest::TearDown()
{
    if (second_) second_->stop();
    releaseScreens();
    home_.reset();
    endSandboxSession(app_);
}

kvdemo::ClientProcess& SandboxScreenTest::secondUser(const kvdemo::DemoUser& user, const std::string& loggedInPrefix)
{
    // Later calls return the running client as it is: their `user` and `loggedInPrefix` have no
    // effect.
    if (!second_) {
        const auto dir = root_.path() / "second";
        std::filesystem::create_directories(dir);
        second_ = std::make_unique<kvdemo::ClientProcess>(
            KV_E2E_CLIENT, std::vector<std::string>{"--data-dir", dir.string(), "--control", sandbox_->value("control"),
                                                    "--ca", sandbox_->caFile().string(), "--templates",
                                                    KV_DB_TEMPLATE_DIR});
        second_->setWhileWaiting([] { dispatch::drainMain(); });
        EXPECT_TRUE(second_->waitForLine("ready", wait_)) << second_->ended();
        second_->command("login " + user.login + " " + kvdemo::kDemoPassword);
        EXPECT_TRUE(second_->waitForPrefix(loggedInPrefix, wait_)) << second_->ended();
    }
    return *second_;
}

bool SandboxScreenTest::secondSays(const std::function<bool(const std::string&)>& match)
{
    // Needs an earlier secondUser call. Each round listens for only 0.02 seconds, so the main
    // queue gets its turn between rounds.
    return kvtest::pumpUntil([&] { return second_->waitFor(match, 0.02).has_value(); }, wait_);
}

bool SandboxScreenTest::secondSaysLine(const std::string& line)
{
    return secondSays([&](const std::string& l) { return l == line; });
}

std::shared_ptr<CEIMContact> SandboxScreenTest::contactOnceKnown(const std::string& jid) const
{
    std::shared_ptr<CEIMContact> found;
    kvtest::pumpUntil([&] { return (found = KovaltService::sharedKovaltService().contact(jid)) != nullptr; }, wait_);
    return found;
}

std::shared_ptr<ui::ViewController> SandboxScreenTest::openInDetailPane(
    const ns::Value& object, const std::function<bool(const ui::ViewController&)>& wanted)
{
    home_->selectDetailChildWithIndexPath(object);
    std::shared_ptr<ui::ViewController> screen;
    const bool shown = kvtest::pumpUntil(
        [&] {
            const auto detail = home_->currentDetail();
            // Looked up afresh each round, since the pane may still show the previous screen;
            // `wanted` tells the two apart.
            screen = detail && !detail->viewControllers().empty() ? detail->viewControllers().front() : nullptr;
            return screen && wanted(*screen) && screen->isViewLoaded() && !home_->detailChildPushing();
        },
        wait_);
    return shown ? screen : nullptr;
}

}  // namespace apptest
