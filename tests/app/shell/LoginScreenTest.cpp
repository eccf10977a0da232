// The login screen: what it hands over for what was typed, and its refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/LoginViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/HardwareKeyboard.h"

namespace {

const std::string kStoredHash = KArith::ComputeSHA("stored-password");

class LoginScreen : public ::testing::Test {
protected:
    LoginScreen()
    {
        dispatch::setMainThread();
        GlobalCore::sharedInstance().resetForTesting();
    }
    ~LoginScreen() override
    {
        for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
        ui::Animator::shared().discardPending();
        ui::Application::shared().reset();
        dispatch::drainMain();
    }

    // A history of one record for `name` with the stored hash.
    static void remember(const std::string& name)
    {
        auto record = std::make_shared<KMOMgtPubUser>();
        record->setloginName(name);
        record->setpassword(kStoredHash);
        record->setautoLogin(1);
        sharedMGTService().db()->loginInfoReplacewithMgtTime(record, ns::Date::now());
    }

    std::shared_ptr<LoginViewController> makeScreen()
    {
        auto screen = std::make_shared<LoginViewController>();
        screen->setLoginHandler([this](const std::shared_ptr<KMOMgtPubUser>& record) { handed_ = record; });
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        return screen;
    }

    std::shared_ptr<KMOMgtPubUser> handed_;
};

TEST_F(LoginScreen, WhatIsHandedOverForWhatWasTyped)
{
    struct Case {
        const char* name;
        bool history;                 // the history holds "carol" with the stored hash
        std::optional<std::string> account;   // typed over the field (none: left as prefilled)
        std::optional<std::string> password;
        bool editPassword;            // a deletion in the password field first
        // Expected: the login name and hash handed over (none: nothing), the prompt's key,
        // firstLogin afterwards (it starts YES to show when it is left alone).
        std::optional<std::string> loginName;
        std::optional<std::string> hash;
        const char* promptKey;
        bool firstLogin;
    };
    const Case cases[] = {
        {"typed first login", false, "  alice\t", "secret123", false, "alice", KArith::ComputeSHA("secret123"), nullptr, true},
        {"empty account", false, " \t", "secret123", false, std::nullopt, std::nullopt, "STR_PUBLIC_AccountShouldNotNil", true},
        {"empty password", false, "bob", "", false, std::nullopt, std::nullopt, "STR_PUBLIC_PasswdShouldNotNil", true},
        {"seven characters", false, "bob", "1234567", false, std::nullopt, std::nullopt, "STR_Login_PassWDError1", true},
        {"eight characters", false, "bob", "12345678", false, "bob", KArith::ComputeSHA("12345678"), nullptr, true},
        // Characters, not bytes: three Chinese characters are nine bytes, and too short.
        {"three Chinese characters", false, "bob", "\u5bc6\u7801\u9501", false, std::nullopt, std::nullopt,
         "STR_Login_PassWDError1", true},
        {"eight Chinese characters", false, "bob", "\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b", false,
         "bob", KArith::ComputeSHA("\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b"), nullptr, true},
        // Counted as the platform counts a string: a character outside the basic plane is two.
        {"six and an emoji", false, "bob", "123456\U0001F600", false, "bob", KArith::ComputeSHA("123456\U0001F600"),
         nullptr, true},
        {"spaces are a password", false, "bob", "        ", false, "bob", KArith::ComputeSHA("        "), nullptr, true},
        {"prefilled untouched", true, std::nullopt, std::nullopt, false, "carol", kStoredHash, nullptr, true},
        {"prefilled, password edited back", true, std::nullopt, kStoredHash.substr(0, 8), true, "carol",
         KArith::ComputeSHA(kStoredHash.substr(0, 8)), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
        if (c.history) remember("carol");
        handed_.reset();
        GlobalCore::sharedInstance().setFirstLogin(true);
        const auto screen = makeScreen();
        if (c.history) {
            EXPECT_EQ(screen->accountTextField()->text(), "carol");
            EXPECT_EQ(screen->passwordTextField()->text(), kStoredHash.substr(0, 8));
        }
        if (c.editPassword) {
            screen->textFieldshouldChangeCharactersInRangereplacementString(*screen->passwordTextField(), ns::Range{7, 1}, "");
        }
        if (c.account) screen->accountTextField()->setText(*c.account);
        if (c.password) screen->passwordTextField()->setText(*c.password);
        const std::string before = screen->promptLabel()->text();
        screen->login();
        if (c.loginName) {
            ASSERT_TRUE(handed_);
            EXPECT_EQ(handed_->loginName(), c.loginName);
            EXPECT_EQ(handed_->password(), c.hash);
            EXPECT_EQ(handed_->autoLogin(), 1);
            EXPECT_TRUE(screen->isSpinnerPageShowing());
            EXPECT_EQ(screen->accountTextField()->text(), *c.loginName);
        } else {
            EXPECT_FALSE(handed_);
            EXPECT_FALSE(screen->isSpinnerPageShowing());
        }
        if (c.promptKey) {
            EXPECT_EQ(screen->promptLabel()->text(), apptest::tableText("31", c.promptKey));
        } else {
            EXPECT_EQ(screen->promptLabel()->text(), before);
        }
        EXPECT_EQ(GlobalCore::sharedInstance().firstLogin(), c.firstLogin);
    }
}

// Changing the account clears the password; a message brings the first page back.
TEST_F(LoginScreen, AccountEditClearsPasswordAndMessageReturnsToFields)
{
    remember("carol");
    const auto screen = makeScreen();
    screen->textFieldshouldChangeCharactersInRangereplacementString(*screen->accountTextField(), ns::Range{5, 0}, "x");
    EXPECT_EQ(screen->passwordTextField()->text(), "");
    screen->accountTextField()->setText("dave");
    screen->passwordTextField()->setText("password1");
    screen->login();
    ASSERT_TRUE(screen->isSpinnerPageShowing());
    screen->showPromptViewWithString("failure");
    dispatch::runMainFor(0.6);
    EXPECT_FALSE(screen->isSpinnerPageShowing());
    EXPECT_EQ(screen->promptLabel()->text(), "failure");
}

// The login button is blue, and a darker blue while a finger holds it.
TEST_F(LoginScreen, LoginButtonDarkensWhilePressed)
{
    const auto screen = makeScreen();
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    const auto& button = screen->loginButton();
    const auto colourAt = [&button] {
        const gfx::Color c = ui::Renderer::renderView(*button, 1).pixel(12, 20);
        const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
        return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
    };
    auto& app = ui::Application::shared();
    const gfx::Point point = button->convertPointToScreen({12, 20});
    EXPECT_EQ(colourAt(), 0x1677e8u);  // 22, 119, 232
    ASSERT_TRUE(app.sendTouch(ui::TouchPhase::Began, point));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(colourAt(), 0x206dcau);  // 32, 109, 202
    app.sendTouch(ui::TouchPhase::Cancelled, point);
    EXPECT_EQ(colourAt(), 0x1677e8u);
    window->setHidden(true);
}

// A tap on a login field brings the keyboard. The tablet's keyboard covers the lower half of the
// screen, so the form moves up above it; on the desktop the keyboard takes no room (a band of no
// height at the bottom edge) and the form stays where it is. Either way the form is back at rest
// once the keyboard goes.
TEST_F(LoginScreen, FormMovesUpOnlyForAKeyboardThatTakesRoom)
{
    struct Case {
        const char* name;
        bool hardwareKeyboard;
        double formY;  // the form's top while the keyboard is up
    };
    const Case cases[] = {
        {"the tablet's keyboard", false, 20},
        {"a hardware keyboard (the desktop)", true, 185},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvtest::HardwareKeyboard hardware(c.hardwareKeyboard);
        const auto screen = makeScreen();
        auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        const gfx::Rect form = screen->backgroundView()->frame();
        const gfx::Rect button = screen->loginButton()->frame();
        ASSERT_EQ(form.origin.y, 185);
        for (const auto& field : {screen->accountTextField(), screen->passwordTextField()}) {
            ui::Application::shared().tapView(*field);
            dispatch::drainMain();
            ASSERT_TRUE(field->isFirstResponder());
            EXPECT_EQ(screen->backgroundView()->frame().origin.y, c.formY);
            EXPECT_EQ(screen->loginButton()->frame(), button);
        }
        screen->passwordTextField()->resignFirstResponder();
        dispatch::drainMain();
        EXPECT_EQ(screen->backgroundView()->frame(), form);
        EXPECT_EQ(screen->loginButton()->frame(), button);
        window->setHidden(true);
    }
}

// A JID that is not a safe file name never reaches the file system: the default picture.
TEST_F(LoginScreen, PictureFromTheJidOnlyWhenItIsAFileName)
{
    const gfx::Image fallback = skinImage("portrait_default");
    const std::string jid = "u1@c1";
    const auto folder = KSUserPhotoDirectory(jid);
    std::filesystem::create_directories(folder);
    const auto context = gfx::Context::makeBitmap({4, 4}, 1, true);
    context->setFillColor(gfx::Color::rgb(1, 0, 0));
    context->fillRect({0, 0, 4, 4});
    const auto png = context->makeImage().pngData();
    std::ofstream(folder / (jid + ".jpg"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const gfx::Image found = LoginViewController::pictureForJID(jid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.pixelWidth(), 4);
    for (const std::string bad : {"../u1@c1", "a/b@c", "..", ""}) {
        const gfx::Image image = LoginViewController::pictureForJID(bad);
        EXPECT_EQ(image.pngData(), fallback.pngData()) << bad;
    }
}

}  // namespace
