// The screens the shell opens by class name, and the ones the delegate presents itself: the lock
// screen, the server-address form and the settings sheet of the home frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/AppManagerViewController.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/Controllers/ZKCellHandlerScreen.h"
#include "app/Controllers/ZKSettingViewController.h"
#include "platform/ui/TableView.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/LaunchOptions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

// Each screen made by its registered name keeps what the shell hands it (the shown object as
// its userInfo, the cell handler, the channels, the style) and has a white view (the app
// panel, a page over the home screen's background, is clear).
TEST(ProvisionalScreens, MadeByNameKeepWhatTheShellHandsThem)
{
    dispatch::setMainThread();
    registerScreenClasses();
    const auto contact = std::make_shared<CEIMContact>();
    contact->setJID("a@x");
    const auto room = std::make_shared<CEIMMUCRoom>();
    const auto sysMsg = std::make_shared<CEIMSysMsg>();
    const auto brtMsg = std::make_shared<CEIMBrtMsg>();
    const auto sucMsg = std::make_shared<CEIMSUCMsg>();
    const auto channel = std::make_shared<MGTChannel>();

    // What the shell reads of a screen showing one object.
    const auto userInfo = [](ns::Object& screen) { return screen.valueForKey("userInfo"); };
    // A list hands the chosen item to the cell handler it was given.
    const auto handedOn = [&](ns::Object& screen) {
        auto& list = dynamic_cast<ZKCellHandlerScreen&>(screen);
        ns::Value chosen;
        list.initWithCellHandler([&chosen](const ns::Value& item) { chosen = item; });
        list.cellHandler()(ns::Value(contact));
        return chosen;
    };
    struct Case {
        const char* name;
        std::function<ns::Value(ns::Object&)> handOver;  // inits the screen, returns what it kept
        ns::Value kept;
        bool white = true;
    };
    const Case cases[] = {
        {"ZKMsgViewController", handedOn, ns::Value(contact)},
        {"MucMsgViewController", handedOn, ns::Value(contact)},
        {"OrgViewController", handedOn, ns::Value(contact)},
        {"ZKUNCompanyController", handedOn, ns::Value(contact)},
        {"ZKSettingViewController", handedOn, ns::Value(contact), false},
        {"ZKComposeViewController",
         [&](ns::Object& s) { dynamic_cast<ZKComposeViewController&>(s).initWithObject(contact); return userInfo(s); },
         ns::Value(contact), false},
        {"ZKSucViewController",
         [&](ns::Object& s) {
             auto& chat = dynamic_cast<ZKSucViewController&>(s);
             chat.initWithObjectwithMsg(contact, sucMsg);
             // The service asks by key path which chat is on screen.
             const bool found = chat.msg() == sucMsg && s.valueForKeyPath("userInfo.JID") == ns::Value("a@x");
             return found ? userInfo(s) : ns::Value();
         },
         ns::Value(contact), false},
        {"ZKMucViewController",
         [&](ns::Object& s) { dynamic_cast<ZKComposeViewController&>(s).initWithObject(room); return userInfo(s); },
         ns::Value(room), false},
        {"ZKExtViewController",
         [&](ns::Object& s) { dynamic_cast<ZKComposeViewController&>(s).initWithObject(sysMsg); return userInfo(s); },
         ns::Value(sysMsg), false},
        {"BrtMsgViewController",
         [&](ns::Object& s) { dynamic_cast<BrtMsgViewController&>(s).initWithBrtMsg(brtMsg); return userInfo(s); },
         ns::Value(brtMsg), false},
        {"NewBrtViewController",
         [&](ns::Object& s) { dynamic_cast<NewBrtViewController&>(s).initWithBrtMsg(brtMsg); return userInfo(s); },
         ns::Value(brtMsg)},
        {"InfoViewController",
         [&](ns::Object& s) {
             auto& card = dynamic_cast<InfoViewController&>(s);
             card.initWithObjectstyle(contact, 12);
             return card.style() == 12 ? userInfo(s) : ns::Value();
         },
         ns::Value(ns::Array{ns::Value(contact)}), false},
        {"ZKWebViewController",
         [&](ns::Object& s) {
             auto& web = dynamic_cast<ZKWebViewController&>(s);
             web.initWithChannel(channel);
             return ns::Value(std::static_pointer_cast<ns::Object>(web.channel()));
         },
         ns::Value(channel), false},
        {"ContactPickerController",
         [&](ns::Object& s) {
             auto& picker = dynamic_cast<ContactPickerController&>(s);
             picker.initWithStylecontacts(10, {contact});
             return ns::Value(ns::Array{ns::Value(picker.style()), ns::Value(picker.selectedArray().at(0))});
         },
         ns::Value(ns::Array{ns::Value(10), ns::Value(contact)})},
        {"AppPanelViewController",
         [&](ns::Object& s) {
             auto& panel = dynamic_cast<AppPanelViewController&>(s);
             panel.initWithChannel({});
             panel.setChannelArray({channel});
             return ns::Value(panel.channelArray().at(0));
         },
         ns::Value(channel), false},
        {"AppManagerViewController",
         [&](ns::Object& s) {
             auto& manager = dynamic_cast<AppManagerViewController&>(s);
             manager.setChannelArr({channel});
             return manager.tableView() ? ns::Value(manager.channelArr().at(0)) : ns::Value();
         },
         ns::Value(channel)},
        {"SecurityPswdViewController",
         [](ns::Object& s) {
             auto& lock = dynamic_cast<SecurityPswdViewController&>(s);
             lock.setMode(1);
             return ns::Value(lock.mode());
         },
         ns::Value(1), false},
    };
    for (const Case& c : cases) {
        const auto object = ns::ClassRegistry::shared().create(c.name);
        const auto screen = std::dynamic_pointer_cast<ui::ViewController>(object);
        ASSERT_TRUE(screen) << c.name;
        EXPECT_STREQ(screen->className(), c.name);
        EXPECT_EQ(c.handOver(*screen), c.kept) << c.name;
        if (c.white) {
            EXPECT_EQ(screen->view()->backgroundColor(), gfx::Color::white(1)) << c.name;
        }
    }
}

// A started application whose delegate the test drives on a manual clock.
class StartedShell : public ::testing::Test {
protected:
    StartedShell()
    {
        dispatch::setMainThread();
        GlobalCore::sharedInstance().resetForTesting();
        ui::setApplicationDelegate(delegate_);
        EXPECT_TRUE(delegate_->applicationdidFinishLaunchingWithOptions(ui::Application::shared(), ns::LaunchOptions{}));
    }
    ~StartedShell() override
    {
        dispatch::drainMain();
        // The service outlives the delegate: it must not call it after this test.
        KovaltService::sharedKovaltService().setDelegate(nullptr);
        KovaltService::sharedKovaltService().setFtDelegate(nullptr);
        ui::setApplicationDelegate(nullptr);
        ui::Application::shared().reset();
        GlobalCore::sharedInstance().resetForTesting();
    }

    // The home screen, as an automatic login shows it.
    void showHome()
    {
        auto record = std::make_shared<KMOMgtPubUser>();
        record->setautoLogin(1);
        delegate_->user()->info()->setuser(record);
        delegate_->updateUIForHome();
        ASSERT_TRUE(delegate_->isHomeRoot());
    }
    // Lets presentations and dismissals end.
    void settle()
    {
        clock_->advance(1);
        dispatch::drainMain();
    }
    std::shared_ptr<ui::ViewController> presented() const
    {
        return delegate_->rootViewController()->presentedViewController();
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ZKAppDelegate> delegate_ = std::make_shared<ZKAppDelegate>();
};

// The application shows the light status bar for the whole process: no screen changes it with
// the animated setter.
TEST_F(StartedShell, StatusBarStaysLight)
{
    auto& app = ui::Application::shared();
    EXPECT_EQ(app.statusBarStyle(), 1);
    app.setStatusBarStyleanimated(0, true);
    EXPECT_EQ(app.statusBarStyle(), 1);
}

// The lock request presents the unlock screen once over the background picture; a wrong code
// keeps it up with the failure text, the right one takes both away.
TEST_F(StartedShell, LockRequestPresentsTheLockScreen)
{
    showHome();
    auto info = std::make_shared<CEIMLoginInfo>();
    info->setLoginName("lock-test");
    info->setsecurityCode(KArith::ComputeMD5("246810"));
    GlobalCore::sharedInstance().setLoginInfo(info);

    ns::NotificationCenter::defaultCenter().postNotificationName("kPresentSecurityPswdNotification");
    settle();
    const auto lock = std::dynamic_pointer_cast<SecurityPswdViewController>(presented());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->mode(), 3u);
    const auto root = delegate_->rootViewController();
    ASSERT_TRUE(delegate_->modalImageView());
    EXPECT_EQ(delegate_->modalImageView()->superview(), root->view().get());
    delegate_->presentSecurityPswdViewController();
    settle();
    EXPECT_EQ(presented(), lock);

    auto& app = ui::Application::shared();
    const auto type = [&](const std::string& digits) {
        for (const char c : digits) app.tapView(*lock->keyboardView()->keys().at(c == '0' ? 10 : c - '1'));
        settle();
    };
    type("135791");
    EXPECT_EQ(lock->hintLabel()->text(), apptest::tableText("31", "STR_SecurityPswd_AuthFail") + "4" +
                                             apptest::tableText("31", "STR_SecurityPswd_Count"));
    EXPECT_EQ(presented(), lock);

    type("246810");
    settle();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(delegate_->modalImageView()->superview());
}

// The double tap on the login screen's picture presents the server-address form; what is typed
// there is what the configuration reads afterwards, the other settings kept. A copy in Documents
// that does not read is kept aside, not lost.
TEST_F(StartedShell, DoubleTapPresentsTheServerAddressForm)
{
    auto& env = apptest::ShellEnvironment::get();
    env.writeBundlePlist(
        "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://a.test:1</string>"
        "</dict><key>MGTServiceSite</key><string>https://m.test/mgt/</string>"
        "<key>Protocol</key><string>tcp</string></dict></dict>");
    const auto aside = env.dataRoot() / "Documents" / "Kovalt.plist.unreadable";
    struct Case {
        std::optional<std::string> documentsCopy;
        bool keptAside;
    };
    const Case cases[] = {{std::nullopt, false}, {std::string("<plist><dict><key>"), true}};
    for (const Case& c : cases) {
        std::filesystem::remove(aside);
        env.writeDocumentsPlist(c.documentsCopy);
        ASSERT_TRUE(delegate_->isLoginRoot());
        const auto login = std::static_pointer_cast<LoginViewController>(delegate_->rootViewController());
        auto& app = ui::Application::shared();
        app.tapView(*login->portraitView());
        app.tapView(*login->portraitView());
        settle();
        const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented());
        ASSERT_TRUE(navigation);
        const auto form = std::dynamic_pointer_cast<ZKConfigureViewController>(navigation->topViewController());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->textField(0)->text(), "https://a.test:1");
        EXPECT_EQ(form->textField(1)->text(), "https://m.test/mgt/");

        ASSERT_TRUE(form->textField(0)->becomeFirstResponder());
        form->textField(0)->setText("");
        app.sendText(" https://b.test:2 ");
        form->close();
        settle();
        EXPECT_FALSE(presented());
        EXPECT_EQ(ZKAppDelegate::getControlAddressList(), std::vector<std::string>{"https://b.test:2"});
        EXPECT_EQ(ZKAppDelegate::mgtServiceSite(), "https://m.test/mgt/");
        EXPECT_EQ(ZKAppDelegate::protocol(), "tcp");
        EXPECT_EQ(std::filesystem::exists(aside), c.keptAside);
    }
    std::filesystem::remove(aside);
    env.writeDocumentsPlist(std::nullopt);
    env.writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
}

// The dock's settings item opens the settings sheet, whose logout button logs out.
TEST_F(StartedShell, HomeOpensTheSettingsSheet)
{
    showHome();
    const auto home = std::static_pointer_cast<ZKHomeViewController>(delegate_->rootViewController());
    ui::Application::shared().tapView(*home->dockView()->composeView()->btns().front());
    settle();
    const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented());
    ASSERT_TRUE(navigation);
    const auto settings = std::dynamic_pointer_cast<ZKSettingViewController>(navigation->topViewController());
    ASSERT_TRUE(settings);
    // The button is the table's footer, below the rows: the user scrolls down to it.
    const auto table = settings->tableView();
    table->setContentOffset({0, table->contentSize().height - table->bounds().height()});
    settle();
    ui::Application::shared().tapView(*settings->logoutButton());
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(*delegate_->window()));
    // The teardown runs on a worker at real speed; the delay follows the dispatch clock.
    for (int i = 0; i < 500 && !delegate_->isLoginRoot(); ++i) {
        clock_->advance(0.1);
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(delegate_->isLoginRoot());
    EXPECT_FALSE(presented());
}

}  // namespace
