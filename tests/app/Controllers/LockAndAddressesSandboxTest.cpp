// The lock code and the server-address form against kovalt-sandbox as a child process: a code
// set from the prompt after the first login, the lock after five minutes away, unlocking, the
// logout after five wrong codes; and a start that reaches a second sandbox through the addresses
// the form wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "DatabaseMan/CMobileDB.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "EIMObject/CEIMList.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/SecurityPswd/CSKeyboardView.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kLockSandboxWait = 60;

// The dispatch clock of the test: while the test waits for the sandbox, time moves at about four
// times the real pace, so the service's own delays run.
class LockSandboxClock {
public:
    bool pumpUntil(const std::function<bool()>& predicate, double seconds = kLockSandboxWait)
    {
        return kvtest::pumpUntil([&] { return clock_->advance(0.02), predicate(); }, seconds);
    }
    void settle(double seconds = 1)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
        for (const auto& window : ui::Application::shared().windows()) window->layoutIfNeeded();
    }
    // Taps the keys of `keys` ('x' deletes); the keypad's pause after a sixth digit runs out.
    void press(CSKeyboardView& keypad, const std::string& keys)
    {
        auto& app = ui::Application::shared();
        for (const char c : keys) {
            const std::size_t index = c == 'x' ? 11 : c == '0' ? 10 : static_cast<std::size_t>(c - '1');
            app.tapView(*keypad.keys().at(index));
            if (!keypad.isUserInteractionEnabled()) settle(0.5);
        }
    }
    dispatch::ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
};

// Types the demo user's login on the login screen and waits for the home screen.
bool lockSandboxLogin(apptest::LaunchedApp& launched, LockSandboxClock& time, const std::string& login)
{
    const auto screen = std::dynamic_pointer_cast<LoginViewController>(launched->rootViewController());
    if (!screen) return false;
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    screen->accountTextField()->setText(login);
    screen->passwordTextField()->setText(kvdemo::kDemoPassword);
    screen->login();
    return time.pumpUntil([&] { return launched->isHomeRoot() && launched->IMLoginOK(); });
}

// Ends the session in the process and forgets the device's logins, so that the next test starts
// from none.
void lockSandboxEndSession(LockSandboxClock& time)
{
    KovaltService::sharedKovaltService().disconnectToServer();
    KovaltService::sharedKovaltService().releaseUserData();
    sharedMGTService().startLogout();
    time.pumpUntil([] { return false; }, 2.0);
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
}

// The lock code of `login`'s row in the login table; nothing when there is no row.
std::optional<std::string> lockSandboxStoredCode(const std::string& login)
{
    std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
    EXPECT_TRUE(sharedUserDB().MS_LoginInfo_QueryData(&rows));
    for (const auto& row : rows) {
        if (row->LoginName() == login) return row->securityCode();
    }
    return std::nullopt;
}

TEST(LockCodeAgainstSandbox, SetAfterTheFirstLoginAskedAfterFiveMinutesAwayForgottenAfterFiveFailures)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    CSKeyboardView::setInputErrorCount(0);
    const std::string login = sandbox.value("login");
    auto& app = ui::Application::shared();
    LockSandboxClock time;
    {
        apptest::LaunchedApp launched;
        // A first login on this device: no login record of the account left by another test.
        (void)sharedUserDB().MS_LoginInfo_DeleteData(login);
        if (const auto list = Login::sharedLogin()->loginList()) list->removeObjectByKey(login);
        ASSERT_TRUE(lockSandboxLogin(launched, time, login));
        const auto home = std::dynamic_pointer_cast<ZKHomeViewController>(launched->rootViewController());
        ASSERT_TRUE(home);
        const auto presentedLock = [&] {
            return std::dynamic_pointer_cast<SecurityPswdViewController>(home->presentedViewController());
        };

        // The prompt of the first login opens the code sheet; the code typed twice is stored.
        const auto prompt = home->firstLoginAlert();
        ASSERT_TRUE(prompt && prompt->isVisible());
        app.tapView(*prompt->buttons().at(0));
        time.settle();
        auto lock = presentedLock();
        ASSERT_TRUE(lock);
        time.press(*lock->keyboardView(), "1357x790");
        time.press(*lock->keyboardView(), "135790");
        time.settle();
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_EQ(lockSandboxStoredCode(login), KArith::ComputeMD5("135790"));

        // Minimised: back after 299 s nothing asks for the code, after 300 s the lock screen does.
        const auto away = [&](double seconds) {
            launched->applicationWillResignActive(app);
            time.clock().advance(seconds);
            launched->applicationDidBecomeActive(app);
            // The time away is measured on the main queue: before the clock moves on.
            dispatch::drainMain();
            time.settle();
        };
        away(299);
        EXPECT_FALSE(home->presentedViewController());
        away(300);
        time.pumpUntil([&] { return presentedLock() != nullptr; }, 5);
        lock = presentedLock();
        ASSERT_TRUE(lock) << "first login " << GlobalCore::sharedInstance().firstLogin() << ", home "
                          << launched->isHomeRoot() << ", code in memory \""
                          << GlobalCore::sharedInstance().loginInfo()->securityCode() << "\", presented "
                          << (home->presentedViewController() ? home->presentedViewController()->className() : "none");
        EXPECT_EQ(lock->mode(), 3u);

        // The right code takes it away, and the session goes on.
        time.press(*lock->keyboardView(), "135790");
        time.settle();
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_TRUE(launched->isHomeRoot());

        // Five wrong codes: the alert's button logs out to the login screen and the device
        // forgets the login with its code.
        away(600);
        lock = presentedLock();
        ASSERT_TRUE(lock);
        time.press(*lock->keyboardView(), "000001000002000003000004000005");
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        app.tapView(*alerts[0]->buttons().at(0));
        EXPECT_TRUE(time.pumpUntil([&] { return launched->isLoginRoot(); }));
        EXPECT_EQ(lockSandboxStoredCode(login), std::nullopt);

        lockSandboxEndSession(time);
    }
    time.settle(5);
    CSKeyboardView::setInputErrorCount(0);
    apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

// The form's addresses are those of a second sandbox; the first one is stopped, so a login on
// the next start can only reach the second.
TEST(ServerAddressesAgainstSandbox, TheNextStartUsesTheEditedAddresses)
{
    const kvtest::SandboxProcess::Options options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)};
    kvtest::SandboxProcess first(options);
    kvtest::SandboxProcess second(options);
    ASSERT_TRUE(first.start()) << first.describe();
    ASSERT_TRUE(second.start()) << second.describe();
    ASSERT_NE(first.value("control"), second.value("control"));
    ASSERT_NE(first.value("mgt"), second.value("mgt"));
    // Both sandboxes' authorities are trusted: the form edits addresses, not the CA file.
    kvtest::TempDir dir;
    const std::filesystem::path caFile = dir / "both-ca.pem";
    {
        std::ofstream out(caFile);
        for (const auto* s : {&first, &second}) out << std::ifstream(s->caFile()).rdbuf();
    }
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(first, caFile.string()));
    LockSandboxClock time;
    {
        apptest::LaunchedApp launched;
        launched->presentServerAddressSettings();
        time.settle();
        const auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(launched->rootViewController()->presentedViewController());
        ASSERT_TRUE(navigation);
        const auto form = std::dynamic_pointer_cast<ZKConfigureViewController>(navigation->topViewController());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->textField(0)->text(), first.value("control"));
        EXPECT_EQ(form->textField(1)->text(), first.value("mgt"));
        for (const auto& [row, text] : {std::pair{0, second.value("control")}, std::pair{1, second.value("mgt")}}) {
            ASSERT_TRUE(form->textField(row)->becomeFirstResponder());
            form->textField(row)->setText("");
            ui::Application::shared().sendText(text);
        }
        form->close();
        time.settle();
        EXPECT_FALSE(launched->rootViewController()->presentedViewController());
    }
    ASSERT_TRUE(first.stop().has_value());
    {
        apptest::LaunchedApp launched;
        EXPECT_EQ(ZKAppDelegate::getControlAddressList(), std::vector<std::string>{second.value("control")});
        EXPECT_TRUE(lockSandboxLogin(launched, time, second.value("login")));
        lockSandboxEndSession(time);
    }
    time.settle(5);
    apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

}  // namespace
