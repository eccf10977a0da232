// The home screen in this process against kovalt-sandbox as a child process: a typed login
// reaches it, every dock item shows its screen (the settings sheet checks the version and sends a
// feedback), the avatar opens the own card, a new room is created at the IM server, and the
// switch takes the user offline.
#include <gtest/gtest.h>

#include <fstream>

#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/FeedbackViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKSettingViewController.h"
#include "app/Views/Dock/ZKAvatarView.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/ZKSwitch.h"
#include "app/Views/cells/SettingBaseCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kHomeSandboxWait = 60;

std::string homeRootClass(const std::shared_ptr<ui::NavigationController>& navigation)
{
    return navigation && !navigation->viewControllers().empty() ? navigation->viewControllers().front()->className()
                                                                : std::string();
}

TEST(HomeAgainstSandbox, TypedLoginDockItemsOwnCardRoomAndSwitch)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    const kvdemo::DemoCompany company = kvdemo::DemoCompany::make();
    auto& app = ui::Application::shared();
    {
        apptest::LaunchedApp launched;
        const auto home = apptest::typedLogin(launched, sandbox.value("login"), kvdemo::kDemoPassword, kHomeSandboxWait);
        ASSERT_TRUE(home);

        // Every item of the upper menu shows its list; the settings item its sheet.
        const auto items = home->dockView()->menuView()->itemViews();
        for (const auto& item : items) {
            app.tapView(*item);
            EXPECT_EQ(homeRootClass(home->currentChild()), item->dockItem()->className);
            EXPECT_EQ(home->dockView()->menuView()->currentItemView(), item);
        }
        app.tapView(*home->dockView()->composeView()->btns().front());
        const auto settingsSheet = std::dynamic_pointer_cast<ui::NavigationController>(home->presentedViewController());
        EXPECT_EQ(homeRootClass(settingsSheet), "ZKSettingViewController");
        // The sheet's version check finds the running version at the demo site; a feedback is
        // taken there and closes the sheet.
        if (const auto settings = std::dynamic_pointer_cast<ZKSettingViewController>(
                settingsSheet ? settingsSheet->viewControllers().front() : nullptr)) {
            settings->tableView()->layoutIfNeeded();
            settings->checkVersion();
            const auto versionResult = [&] {
                const auto cell = std::dynamic_pointer_cast<SettingBaseCell>(settings->tableView()->cellForRowAtIndexPath({1, 0}));
                const auto label = cell ? std::dynamic_pointer_cast<ui::Label>(cell->CSAccessoryView()) : nullptr;
                return label ? label->text() : std::string();
            };
            EXPECT_TRUE(kvtest::pumpUntil([&] { return !versionResult().empty(); }, kHomeSandboxWait));
            EXPECT_EQ(versionResult(), apptest::tableText("31", "STR_Setting_New1"));
            auto feedback = std::make_shared<FeedbackViewController>();
            settingsSheet->pushViewControlleranimated(feedback, false);
            feedback->feedbackTextField()->setText("the demo takes it");
            feedback->commitFeedback();
            EXPECT_TRUE(kvtest::pumpUntil([&] { return !home->presentedViewController(); }, kHomeSandboxWait));
            // The success HUD, which takes the touches while it shows, goes by itself.
            EXPECT_TRUE(kvtest::pumpUntil([&] { return !launched->globalHUD()->isShowing(); }, 10));
            kvtest::pumpUntil([] { return false; }, ui::ProgressHUD::kAnimationDuration + 0.1);
        }
        home->dismissViewControllerAnimatedcompletion(false);

        // The avatar opens the signed-in user's own card.
        const auto me = KovaltService::sharedKovaltService().curContact();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->JID(), company.jidOf(company.demoUser()));
        app.tapView(*home->dockView()->avatarView()->avatarButton());
        ASSERT_TRUE(kvtest::pumpUntil([&] { return homeRootClass(home->currentDetail()) == "InfoViewController"; }, 5));
        EXPECT_EQ(home->currentDetail()->viewControllers().front()->valueForKey("userInfo"),
                  ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(me))}));

        // A new room with the assistant: the IM server's answer makes it a room the user is in.
        const auto& assistant = company.assistant();
        const auto peer = CoreData::sharedCoreData()->contactnamecreateNewIfNotExist(company.jidOf(assistant),
                                                                                      assistant.name, true);
        ASSERT_TRUE(peer);
        home->selectGlobalButtonWithItem(GlobalButtonItem::itemWithStyleclassNamemodal(10, "ContactPickerController", true));
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home->presentedViewController());
        ASSERT_TRUE(sheet);
        const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->viewControllers().front());
        ASSERT_TRUE(picker);
        apptest::Recorder recorder;
        picker->delegate()->contactPickerControllerdidFinishPickingContacts(*picker, {peer});
        const auto room = std::dynamic_pointer_cast<CEIMMUCRoom>(recorder.object("kUpdateMucRoomCreateNotification"));
        ASSERT_TRUE(room);
        EXPECT_EQ(homeRootClass(home->currentDetail()), "ZKMucViewController");
        EXPECT_TRUE(kvtest::pumpUntil([&] { return room->Status() == kRoomStatusIn; }, kHomeSandboxWait))
            << "room status " << room->Status();

        // Switched off, the session ends (the service is back to not logged in) and the switch stays
        // off.
        const auto sw = home->dockView()->switchView();
        EXPECT_TRUE(sw->isOn());
        app.tapView(*sw);
        EXPECT_TRUE(kvtest::pumpUntil([] { return KovaltService::sharedKovaltService().serviceStatus() == 1; }, kHomeSandboxWait));
        kvtest::pumpUntil([] { return false; }, 0.5);
        EXPECT_FALSE(sw->isOn());
        EXPECT_TRUE(sw->isEnabled());

        KovaltService::sharedKovaltService().disconnectToServer();
        KovaltService::sharedKovaltService().releaseUserData();
        sharedMGTService().startLogout();
        // What the ended session still has under way finishes here, not in a later test.
        kvtest::pumpUntil([] { return false; }, 2.0);
    }
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

}  // namespace
