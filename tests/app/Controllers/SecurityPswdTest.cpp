// The lock-code screen and its keypad in every mode, and the privacy page that opens it, on a
// started application with the real login table: what the boxes and the hint show, what is
// stored, when the screen closes, and the unlock screen's count of wrong codes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <variant>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "PubArith/KArith.h"
#include "app/Controllers/PrivacyViewController.h"
#include "app/Controllers/SecurityPswd/CSKeyboardView.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/SettingBaseCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

constexpr const char* kDot = "\u25CF";

std::string text31(const char* key) { return apptest::tableText("31", key); }

// A home screen with a current login record stored in the login table (and the service's login
// list), the record's lock code as given: empty means none.
class LockCode : public ::testing::Test {
protected:
    LockCode()
    {
        CSKeyboardView::setInputErrorCount(0);
        app_.showHome();
    }
    ~LockCode() override
    {
        // The keypad's pauses and the dismissals end inside this test.
        clock_->advance(5);
        dispatch::drainMain();
        if (info_) {
            (void)sharedUserDB().MS_LoginInfo_DeleteData(info_->LoginName());
            const auto list = Login::sharedLogin()->loginList();
            if (list) list->removeObjectByKey(info_->LoginName());
        }
        CSKeyboardView::setInputErrorCount(0);
    }

    void storeRecord(const std::string& code, const std::string& name = "lock-code-user")
    {
        info_ = std::make_shared<CEIMLoginInfo>();
        info_->setLoginName(name);
        info_->setJID(name + "@kovalt.test");
        info_->setSavePswd(true);
        info_->setsecurityCode(code.empty() ? std::string() : KArith::ComputeMD5(code));
        ASSERT_TRUE(sharedUserDB().MS_LoginInfo_InsertData(info_.get()));
        Login::sharedLogin()->loginList()->appendaKey(info_, name);
        GlobalCore::sharedInstance().setLoginInfo(info_);
    }
    // The lock code of the record's row in the login table.
    std::optional<std::string> storedCode() const
    {
        std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
        EXPECT_TRUE(sharedUserDB().MS_LoginInfo_QueryData(&rows));
        for (const auto& row : rows) {
            if (row->LoginName() == info_->LoginName()) return row->securityCode();
        }
        return std::nullopt;
    }

    // Lets presentations, dismissals and the keypad's pause end, and lays the windows out as a
    // frame would.
    void settle()
    {
        clock_->advance(1);
        dispatch::drainMain();
        for (const auto& window : ui::Application::shared().windows()) window->layoutIfNeeded();
    }
    std::shared_ptr<ui::ViewController> root() const { return app_->rootViewController(); }
    std::shared_ptr<ui::ViewController> presented() const { return root()->presentedViewController(); }

    // A sheet mode presented over the home screen (mode 3 as the delegate presents it).
    std::shared_ptr<SecurityPswdViewController> presentSheet(unsigned mode)
    {
        if (mode == 3) {
            app_->showSecurityPswdViewController();
        } else {
            auto sheet = std::make_shared<SecurityPswdViewController>();
            sheet->setMode(mode);
            sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
            root()->presentViewControlleranimatedcompletion(sheet, true);
        }
        settle();
        return std::dynamic_pointer_cast<SecurityPswdViewController>(presented());
    }
    // The privacy page in a navigation sheet over the home screen.
    std::shared_ptr<PrivacyViewController> presentPrivacy()
    {
        privacy_ = std::make_shared<PrivacyViewController>();
        navigation_ = std::make_shared<ui::NavigationController>(privacy_);
        navigation_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        root()->presentViewControlleranimatedcompletion(navigation_, true);
        settle();
        return privacy_;
    }
    std::shared_ptr<SecurityPswdViewController> topLock() const
    {
        return std::dynamic_pointer_cast<SecurityPswdViewController>(navigation_->topViewController());
    }
    // A pushed mode, opened from the privacy page as the user would.
    std::shared_ptr<SecurityPswdViewController> pushFromPrivacy(unsigned mode)
    {
        presentPrivacy();
        auto& app = ui::Application::shared();
        if (mode == 5) {
            const auto cell = privacy_->tableView()->cellForRowAtIndexPath({0, 1});
            app.tapView(*cell);
        } else {
            app.tapView(*privacy_->lockSwitch());
        }
        settle();
        return topLock();
    }

    // Taps the keys: digits, and 'x' for delete. After the sixth digit the keypad's pause runs
    // out.
    void press(CSKeyboardView& keypad, const std::string& keys)
    {
        auto& app = ui::Application::shared();
        for (const char c : keys) {
            const std::size_t index = c == 'x' ? 11 : c == '0' ? 10 : static_cast<std::size_t>(c - '1');
            app.tapView(*keypad.keys().at(index));
            if (!keypad.isUserInteractionEnabled()) {
                clock_->advance(0.5);
                dispatch::drainMain();
            }
        }
    }
    static std::vector<std::string> boxes(const CSKeyboardView& keypad)
    {
        std::vector<std::string> texts;
        for (const auto& box : keypad.labelArr()) texts.push_back(box->text());
        return texts;
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    apptest::LaunchedApp app_;
    std::shared_ptr<CEIMLoginInfo> info_;
    std::shared_ptr<PrivacyViewController> privacy_;
    std::shared_ptr<ui::NavigationController> navigation_;
};

// The boxes while digits are typed and deleted: earlier digits show as dots, the newest as
// itself, the sixth as a dot at once; a delete with nothing typed does nothing.
TEST_F(LockCode, BoxesShowDotsAndTheNewestDigit)
{
    struct Case {
        const char* keys;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"x", {"", "", "", "", "", ""}},
        {"1", {"1", "", "", "", "", ""}},
        {"123", {kDot, kDot, "3", "", "", ""}},
        {"123x", {kDot, kDot, "", "", "", ""}},
        {"123xx4", {kDot, "4", "", "", "", ""}},
        {"12345", {kDot, kDot, kDot, kDot, "5", ""}},
    };
    storeRecord("");
    for (const Case& c : cases) {
        const auto sheet = presentSheet(1);
        ASSERT_TRUE(sheet);
        const auto& keypad = *sheet->keyboardView();
        press(*sheet->keyboardView(), c.keys);
        EXPECT_EQ(boxes(keypad), c.boxes) << c.keys;
        sheet->close();
        settle();
    }

    // The sixth digit: a dot at once, and no touch counts until the pause has run out.
    const auto sheet = presentSheet(1);
    auto& keypad = *sheet->keyboardView();
    auto& app = ui::Application::shared();
    for (const char* key : {"1", "2", "3", "4", "5", "6"}) app.tapView(*keypad.keys().at(std::stoi(key) - 1));
    EXPECT_EQ(boxes(keypad), std::vector<std::string>(6, kDot));
    EXPECT_FALSE(keypad.isUserInteractionEnabled());
    app.tapView(*keypad.keys().at(6));
    EXPECT_EQ(keypad.tempPswd().size(), 6u);
    clock_->advance(0.4);
    dispatch::drainMain();
    EXPECT_EQ(keypad.tempPswd().size(), 6u);
    clock_->advance(0.1);
    dispatch::drainMain();
    EXPECT_EQ(keypad.tempPswd(), "");
    EXPECT_EQ(boxes(keypad), std::vector<std::string>(6, ""));
    EXPECT_EQ(sheet->hintLabel()->text(), text31("STR_SecurityPswd_InputAgain"));
}

// Each mode as a sequence of entries: the hint after each, the code in the login table
// afterwards, and whether the screen went (closed or popped back to the privacy page).
TEST_F(LockCode, EntriesByMode)
{
    struct Entry {
        const char* keys;
        const char* hintKey;  // null: the screen has gone
    };
    struct Case {
        const char* name;
        unsigned mode;
        const char* code;  // the stored code's digits; "" none
        std::vector<Entry> entries;
        const char* codeAfter;
    };
    const Case cases[] = {
        {"set twice alike", 1, "", {{"111111", "STR_SecurityPswd_InputAgain"}, {"111111", nullptr}}, "111111"},
        {"set twice differently", 1, "",
         {{"111111", "STR_SecurityPswd_InputAgain"}, {"222222", "STR_SecurityPswd_AuthAgain"},
          {"222222", "STR_SecurityPswd_InputAgain"}, {"222222", nullptr}},
         "222222"},
        {"set with a delete", 1, "", {{"1234x567", "STR_SecurityPswd_InputAgain"}, {"123567", nullptr}}, "123567"},
        {"set from the settings", 4, "", {{"135790", "STR_SecurityPswd_InputAgain"}, {"135790", nullptr}}, "135790"},
        {"set from the settings, differently", 4, "",
         {{"135790", "STR_SecurityPswd_InputAgain"}, {"135791", "STR_SecurityPswd_AuthAgain"}}, ""},
        {"turn off, wrong then right", 2, "246810",
         {{"135791", "STR_CloseAuthFail_Hint"}, {"246811", "STR_CloseAuthFail_Hint"}, {"246810", nullptr}}, ""},
        {"turn off, wrong only", 2, "246810", {{"000000", "STR_CloseAuthFail_Hint"}}, "246810"},
        {"change, wrong old code then right", 5, "246810",
         {{"135791", "STR_AuthFail_Hint"}, {"135792", "STR_AuthFail_Hint"}, {"246810", "STR_Input_PswdNew"},
          {"111111", "STR_SecurityPswd_InputAgain"}, {"222222", "STR_SecurityPswd_AuthAgain"},
          {"333333", "STR_SecurityPswd_InputAgain"}, {"333333", nullptr}},
         "333333"},
        {"change, old code only", 5, "246810",
         {{"246810", "STR_Input_PswdNew"}, {"111111", "STR_SecurityPswd_InputAgain"}}, "246810"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRecord(c.code);
        const bool pushed = c.mode != 1;
        const auto screen = pushed ? pushFromPrivacy(c.mode) : presentSheet(c.mode);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->mode(), c.mode);
        for (const Entry& e : c.entries) {
            press(*screen->keyboardView(), e.keys);
            settle();
            const bool up = pushed ? topLock() == screen : presented() == screen;
            EXPECT_EQ(up, e.hintKey != nullptr) << e.keys;
            if (e.hintKey) {
                EXPECT_EQ(screen->hintLabel()->text(), text31(e.hintKey)) << e.keys;
            }
        }
        const std::string expected = *c.codeAfter ? KArith::ComputeMD5(c.codeAfter) : std::string();
        EXPECT_EQ(storedCode(), expected);
        EXPECT_EQ(info_->securityCode(), expected);
        if (pushed) {
            // Back on the privacy page, its rows show what was stored.
            if (topLock()) navigation_->popViewControllerAnimated(false);
            settle();
            EXPECT_EQ(privacy_->lockSwitch()->isOn(), !expected.empty());
        }
        root()->dismissViewControllerAnimatedcompletion(false);
        settle();
        (void)sharedUserDB().MS_LoginInfo_DeleteData(info_->LoginName());
        Login::sharedLogin()->loginList()->removeObjectByKey(info_->LoginName());
    }
}

std::string attemptsLeft(int left)
{
    return text31("STR_SecurityPswd_AuthFail") + std::to_string(left) + text31("STR_SecurityPswd_Count");
}

// Unlocking: wrong codes count down the attempts left, across openings of the screen; a right
// code resets the count and takes the screen and its background picture away.
TEST_F(LockCode, UnlockCountsWrongCodesAcrossOpenings)
{
    storeRecord("246810");
    auto lock = presentSheet(3);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->hintLabel()->text(), text31("STR_Auth_Pswd"));
    EXPECT_TRUE(app_->globalButton()->isHidden());
    for (int left : {4, 3, 2}) {
        press(*lock->keyboardView(), "135791");
        EXPECT_EQ(lock->hintLabel()->text(), attemptsLeft(left));
    }
    press(*lock->keyboardView(), "246810");
    settle();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(app_->modalImageView()->superview());
    EXPECT_FALSE(app_->globalButton()->isHidden());
    EXPECT_EQ(CSKeyboardView::inputErrorCount(), 0);
    EXPECT_EQ(storedCode(), KArith::ComputeMD5("246810"));

    // The next opening starts from four attempts again, and one failure carries to the next.
    lock = presentSheet(3);
    press(*lock->keyboardView(), "000000");
    EXPECT_EQ(lock->hintLabel()->text(), attemptsLeft(4));
    root()->dismissViewControllerAnimatedcompletion(false);
    settle();
    lock = presentSheet(3);
    press(*lock->keyboardView(), "000000");
    EXPECT_EQ(lock->hintLabel()->text(), attemptsLeft(3));
}

// An empty stored code is no code: nothing unlocks against it.
TEST_F(LockCode, EmptyStoredCodeMatchesNoEntry)
{
    storeRecord("");
    const auto lock = presentSheet(3);
    ASSERT_TRUE(lock);
    press(*lock->keyboardView(), "000000");
    settle();
    EXPECT_EQ(presented(), lock);
    EXPECT_EQ(lock->hintLabel()->text(), attemptsLeft(4));
}

// The fifth wrong code in a row shows the alert (the count starts again); its button closes the
// screen and logs out, removing the login record with its code.
TEST_F(LockCode, FifthWrongCodeAlertsThenLogsOut)
{
    storeRecord("246810");
    const auto lock = presentSheet(3);
    ASSERT_TRUE(lock);
    press(*lock->keyboardView(), "000001000002000003000004");
    EXPECT_EQ(lock->hintLabel()->text(), attemptsLeft(1));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    press(*lock->keyboardView(), "000005");
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), text31("STR_AuthFail_Title"));
    EXPECT_EQ(alerts[0]->message(), text31("STR_AuthFail_Message"));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), text31("STR_About_OK"));
    EXPECT_EQ(CSKeyboardView::inputErrorCount(), 0);
    EXPECT_EQ(presented(), lock);

    ui::Application::shared().tapView(*alerts[0]->buttons().at(0));
    for (int i = 0; i < 500 && !app_->isLoginRoot(); ++i) {
        clock_->advance(0.1);
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(app_->isLoginRoot());
    EXPECT_EQ(storedCode(), std::nullopt);
}

// The unlock screen's two buttons: "switch account" logs out at once keeping the record's
// code; "forget" asks first, and only its logout button logs out.
TEST_F(LockCode, UnlockScreenButtons)
{
    struct Case {
        const char* name;
        bool forget;
        int alertButton;  // -1 none; else the alert's button tapped
        bool logsOut;
    };
    const Case cases[] = {
        {"switch account", false, -1, true},
        {"forget, cancelled", true, 1, false},
        {"forget, confirmed", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!app_->isHomeRoot()) app_.showHome();
        storeRecord("246810", std::string("lock-buttons-") + (c.forget ? "f" : "s") + std::to_string(c.alertButton));
        app_->showSecurityPswdViewController();
        settle();
        const auto lock = std::dynamic_pointer_cast<SecurityPswdViewController>(presented());
        ASSERT_TRUE(lock);
        auto& ui = ui::Application::shared();
        ui.tapView(*(c.forget ? lock->forgetButton() : lock->switchAccountButton()));
        if (c.forget) {
            const auto alerts = ui::AlertView::visibleAlerts();
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title(), text31("STR_Setting_LoginOut"));
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), text31("STR_Setting_LoginOut"));
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), text31("STR_PUBLIC_CANCLE"));
            ui.tapView(*alerts[0]->buttons().at(c.alertButton));
        }
        for (int i = 0; i < 500 && c.logsOut && !app_->isLoginRoot(); ++i) {
            clock_->advance(0.1);
            dispatch::drainMain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(app_->isLoginRoot(), c.logsOut);
        // Only "forget" removes the login record, and with it the code.
        const bool forgotten = c.forget && c.logsOut;
        EXPECT_EQ(storedCode(), forgotten ? std::nullopt : std::optional(KArith::ComputeMD5("246810")));
        if (!c.logsOut) {
            EXPECT_EQ(presented(), lock);
            root()->dismissViewControllerAnimatedcompletion(false);
        }
        settle();
    }
}

// The privacy page's rows by the stored code: the lock switch, the change row and the screen
// the switch opens. Backing out of that screen puts the switch back.
TEST_F(LockCode, PrivacyRowsFollowTheStoredCode)
{
    struct Case {
        const char* name;
        std::optional<std::string> code;  // nullopt: a record with an empty stored code
        bool on;
        unsigned opens;
    };
    const Case cases[] = {
        {"no code", std::string(), false, 4},
        {"a code", std::string("246810"), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeRecord(*c.code);
        const auto privacy = presentPrivacy();
        EXPECT_EQ(privacy->lockSwitch()->isOn(), c.on);
        const auto change = std::dynamic_pointer_cast<SettingBaseCell>(privacy->tableView()->cellForRowAtIndexPath({0, 1}));
        ASSERT_TRUE(change);
        EXPECT_EQ(change->leftLabel()->text(), text31("STR_SecurityPswd_Change"));
        EXPECT_EQ(change->isUserInteractionEnabled(), c.on);
        EXPECT_EQ(change->leftLabel()->textColor(),
                  c.on ? gfx::Color::rgb(0, 120 / 255.0, 250 / 255.0) : gfx::Color::white(73 / 255.0));
        auto& app = ui::Application::shared();
        app.tapView(*change);
        settle();
        EXPECT_EQ(topLock() != nullptr, c.on);
        if (topLock()) {
            EXPECT_EQ(topLock()->mode(), 5u);
            navigation_->popViewControllerAnimated(false);
            settle();
        }

        app.tapView(*privacy->lockSwitch());
        EXPECT_EQ(privacy->lockSwitch()->isOn(), !c.on);
        settle();
        ASSERT_TRUE(topLock());
        EXPECT_EQ(topLock()->mode(), c.opens);
        // Backing out without an entry.
        navigation_->popViewControllerAnimated(true);
        settle();
        EXPECT_EQ(navigation_->topViewController(), privacy);
        EXPECT_EQ(privacy->lockSwitch()->isOn(), c.on);
        root()->dismissViewControllerAnimatedcompletion(false);
        settle();
        (void)sharedUserDB().MS_LoginInfo_DeleteData(info_->LoginName());
        Login::sharedLogin()->loginList()->removeObjectByKey(info_->LoginName());
    }
}

// The IM switch shows the record's flag and writes bit 4 of the row's option value, keeping the
// other bits.
TEST_F(LockCode, PrivacyImSwitchWritesTheOptionValue)
{
    storeRecord("");
    setautoLoginEIMServer(*info_, true);
    const auto privacy = presentPrivacy();
    ASSERT_TRUE(privacy->imSwitch());
    EXPECT_TRUE(privacy->imSwitch()->isOn());
    auto& app = ui::Application::shared();
    const auto option = [&] { return sharedUserDB().MS_LoginInfo_QueryOptionValueForJID(info_->JID()); };
    app.tapView(*privacy->imSwitch());
    EXPECT_FALSE(autoLoginEIMServer(*info_));
    EXPECT_EQ(option() & 5u, 1u);
    app.tapView(*privacy->imSwitch());
    EXPECT_TRUE(autoLoginEIMServer(*info_));
    EXPECT_EQ(option() & 5u, 5u);
}

}  // namespace
