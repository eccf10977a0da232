// The partner companies tab against kovalt-sandbox as a child process: the demo company's
// partner companies are listed, and a company whose contacts are not loaded yet loads them from
// the IM server on a tap on its header and opens with them.
#include <gtest/gtest.h>

#include <fstream>

#include "EIMObject/CEIMunCompany.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKUNCompanyController.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/ZKAppDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kPartnerSandboxWait = 60;

TEST(PartnerTabAgainstSandbox, CompaniesListedAndContactsLoadedOnATap)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    const kvdemo::DemoCompany demo = kvdemo::DemoCompany::make();
    ASSERT_FALSE(demo.partners.empty());
    auto& app = ui::Application::shared();
    {
        apptest::LaunchedApp launched;
        const auto screen = std::dynamic_pointer_cast<LoginViewController>(launched->rootViewController());
        ASSERT_TRUE(screen);
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        screen->accountTextField()->setText(sandbox.value("login"));
        screen->passwordTextField()->setText(kvdemo::kDemoPassword);
        screen->login();
        ASSERT_TRUE(kvtest::pumpUntil([&] { return launched->isHomeRoot() && launched->IMLoginOK(); }, kPartnerSandboxWait));
        const auto home = std::dynamic_pointer_cast<ZKHomeViewController>(launched->rootViewController());
        ASSERT_TRUE(home);
        // The prompt of a first login to set a lock code is declined.
        if (const auto& prompt = home->firstLoginAlert(); prompt && prompt->isVisible()) {
            ui::Application::shared().tapView(*prompt->buttons().at(1));
        }

        std::shared_ptr<ZKUNCompanyController> tab;
        for (const auto& item : home->dockView()->menuView()->itemViews()) {
            if (item->dockItem()->className != "ZKUNCompanyController") continue;
            app.tapView(*item);
            const auto navigation = home->currentChild();
            ASSERT_TRUE(navigation && !navigation->viewControllers().empty());
            tab = std::dynamic_pointer_cast<ZKUNCompanyController>(navigation->viewControllers().front());
        }
        ASSERT_TRUE(tab);

        // Every partner company of the demo, in the server's order, once the list has come.
        ASSERT_TRUE(kvtest::pumpUntil([&] { return tab->dataSource().size() == demo.partners.size(); }, kPartnerSandboxWait));
        for (std::size_t i = 0; i < demo.partners.size(); ++i) {
            SCOPED_TRACE(demo.partners[i].name);
            const auto header = std::dynamic_pointer_cast<ZKSectionHeaderView>(tab->tableView()->headerViewForSection(int(i)));
            ASSERT_TRUE(header);
            EXPECT_EQ(header->textLabel()->text(), demo.partners[i].name);
        }

        // The store fetches every company's contacts after the list; one is made to look never
        // loaded, so that the tap has to fetch them again from the IM server.
        const auto& partner = demo.partners.back();
        const int section = int(demo.partners.size()) - 1;
        const auto company = tab->dataSource().back()->company;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return company->LoadStatus() == kOrgLoadLoaded; }, kPartnerSandboxWait));
        company->setLoadUser(false);
        company->setLoadStatus(kOrgLoadNotLoaded);
        ASSERT_FALSE(company->IsExpended());
        app.tapView(*tab->tableView()->headerViewForSection(section));
        EXPECT_NE(company->LoadStatus(), kOrgLoadNotLoaded);
        ASSERT_TRUE(kvtest::pumpUntil([&] { return company->LoadStatus() == kOrgLoadLoaded; }, kPartnerSandboxWait));
        ASSERT_TRUE(kvtest::pumpUntil([&] { return tab->dataSource().back()->contactArray.size() == partner.users.size(); },
                                      kPartnerSandboxWait));
        app.tapView(*tab->tableView()->headerViewForSection(section));
        EXPECT_TRUE(company->IsExpended());
        ASSERT_EQ(tab->tableView()->numberOfRowsInSection(section), int(partner.users.size()));
        tab->tableView()->scrollToRowAtIndexPathatScrollPositionanimated({section, 0}, ui::TableViewScrollPosition::Top, false);
        const auto row = std::dynamic_pointer_cast<ZKContactCell>(tab->tableView()->cellForRowAtIndexPath({section, 0}));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->textLabel()->text(), partner.users.front().name);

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
