// The directory screens against kovalt-sandbox as a child process. The partner companies tab:
// the demo company's partner companies are listed, and a company whose contacts are not loaded
// yet loads them from the IM server on a tap on its header and opens with them. The contact
// picker, opened as the quick-action button opens it: it lists the demo company's top-level
// departments, shows the people below one of them and picks one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMunCompany.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKUNCompanyController.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "app/Views/GlobalButton.h"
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
        const auto home = apptest::typedLogin(launched, sandbox.value("login"), kvdemo::kDemoPassword, kPartnerSandboxWait);
        ASSERT_TRUE(home);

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

constexpr double kPickerSandboxWait = 60;

// The name of the top-level department above (or at) the demo department `id`.
std::string pickerSandboxTopDeptName(const kvdemo::DemoCompany& demo, std::string id)
{
    std::map<std::string, const kvdemo::DemoDept*> byId;
    for (const auto& d : demo.depts) byId[d.id] = &d;
    for (std::size_t steps = 0; steps <= demo.depts.size(); ++steps) {
        const auto it = byId.find(id);
        if (it == byId.end()) return "";
        if (it->second->parentId.empty()) return it->second->name;
        id = it->second->parentId;
    }
    return "";
}

TEST(ContactPickerAgainstSandbox, ListsTheDemoCompanyAndPicksAPerson)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    const kvdemo::DemoCompany demo = kvdemo::DemoCompany::make();
    ASSERT_GE(demo.users.size(), 2u);
    const auto& colleague = demo.users[1];
    const std::string topName = pickerSandboxTopDeptName(demo, colleague.deptId);
    ASSERT_FALSE(topName.empty());
    {
        apptest::LaunchedApp launched;
        const auto home = apptest::typedLogin(launched, sandbox.value("login"), kvdemo::kDemoPassword, kPickerSandboxWait);
        ASSERT_TRUE(home);
        // The organisation download done: the stored copy read first may hold no department yet.
        std::size_t tops = 0;
        for (const auto& d : demo.depts) tops += d.parentId.empty() ? 1 : 0;
        auto& service = KovaltService::sharedKovaltService();
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                const auto company = service.curCompany();
                return company && company->LoadStatus() == kOrgLoadLoaded &&
                       static_cast<std::size_t>(ns::synchronized(*company, [&] { return company->HeadDeptList()->count(); })) >= tops;
            },
            kPickerSandboxWait));

        home->selectGlobalButtonWithItem(GlobalButtonItem::itemWithStyleclassNamemodal(10, "ContactPickerController", true));
        kvtest::pumpUntil([] { return false; }, 0.5);
        const auto sheet = std::dynamic_pointer_cast<ui::NavigationController>(home->presentedViewController());
        ASSERT_TRUE(sheet);
        const auto picker = std::dynamic_pointer_cast<ContactPickerController>(sheet->topViewController());
        ASSERT_TRUE(picker);

        // The left pane: the company's top-level departments, each once.
        std::vector<std::string> listed, expected;
        int topRow = -1;
        for (std::size_t i = 0; i < picker->deptDataSource().size(); ++i) {
            const auto dept = std::dynamic_pointer_cast<CEIMDept>(picker->deptDataSource()[i]);
            if (!dept || dept->ObjID() == "0") continue;
            listed.push_back(dept->Name());
            if (dept->Name() == topName) topRow = static_cast<int>(i);
        }
        for (const auto& d : demo.depts) {
            if (d.parentId.empty()) expected.push_back(d.name);
        }
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        ASSERT_GE(topRow, 0);

        // Choosing the colleague's top-level department lists everyone below it but the user.
        picker->tableViewdidSelectRowAtIndexPath(*picker->deptTableView(), {0, topRow});
        kvtest::pumpUntil([] { return false; }, 0.3);
        const auto& people = picker->curDeptContacts();
        const auto at = std::find_if(people.begin(), people.end(), [&](const auto& c) { return c->Name() == colleague.name; });
        ASSERT_NE(at, people.end());
        for (const auto& c : people) EXPECT_NE(c->Name(), demo.users[0].name);

        // A tap on the colleague's row picks exactly that person.
        const auto person = *at;
        picker->tableViewdidSelectRowAtIndexPath(*picker->curDeptTableView(), {0, static_cast<int>(at - people.begin())});
        kvtest::pumpUntil([] { return false; }, 0.3);
        ASSERT_EQ(picker->selectedArray().size(), 1u);
        EXPECT_EQ(picker->selectedArray().front(), person);
        EXPECT_TRUE(picker->isPicked(*person));
        EXPECT_EQ(picker->selectedTableView()->numberOfRowsInSection(0), 2);  // the pick and the closing place

        picker->close();
        kvtest::pumpUntil([] { return false; }, 0.5);
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_TRUE(picker->isGone());

        service.disconnectToServer();
        service.releaseUserData();
        sharedMGTService().startLogout();
        // What the ended session still has under way finishes here, not in a later test.
        kvtest::pumpUntil([] { return false; }, 2.0);
    }
    for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
    apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
}

}  // namespace
