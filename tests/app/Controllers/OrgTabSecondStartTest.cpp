// The organisation tab after a second start of the client on the same data folder, against
// kovalt-sandbox as a child process (quiet: the colleagues online stay who they are). The first
// start downloads the organisation; the second reads it from the user's database, checks its
// version and asks the server for presence. Each top department's row must show the same online
// count in both (the user's own department counting the user), and an opened department must
// list its online members first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocCompany.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/OrgController/OrgController.h"
#include "app/Controllers/OrgViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/Dock/ZKMenuView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kSecondStartWait = 60;

// A top department's row as the tab draws it: its name and "online/total".
struct TopDeptRow {
    std::string name;
    int online = 0;
    int total = 0;
    bool operator==(const TopDeptRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TopDeptRow& row)
{
    return out << row.name << " " << row.online << "/" << row.total;
}

// The organisation tab chosen in the dock; null when the dock has none.
std::shared_ptr<OrgViewController> secondStartOrgTab(ZKHomeViewController& home)
{
    for (const auto& item : home.dockView()->menuView()->itemViews()) {
        if (item->dockItem()->className != "OrgViewController") continue;
        ui::Application::shared().tapView(*item);
        kvtest::pumpUntil([] { return false; }, 0.4);
        const auto navigation = home.currentChild();
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<OrgViewController>(navigation->viewControllers().front());
    }
    return nullptr;
}

std::vector<TopDeptRow> topDeptRows(const OrgViewController& tab)
{
    std::vector<TopDeptRow> rows;
    for (ns::Object* row : tab.orgController()->groupList()) {
        const auto* dept = dynamic_cast<const CEIMDept*>(row);
        if (dept && dept->Level() == 1) rows.push_back({dept->Name(), dept->OnlineTotalContactCount(), dept->TotalContactCount()});
    }
    return rows;
}

// Whether each member row shown right under the department's row is online, in row order.
std::vector<bool> memberRowsOnline(const OrgViewController& tab, const std::string& deptName)
{
    std::vector<bool> online;
    const auto& rows = tab.orgController()->groupList();
    std::size_t i = 0;
    while (i < rows.size() && !(dynamic_cast<const CEIMDept*>(rows[i]) && static_cast<CEIMDept*>(rows[i])->Name() == deptName)) ++i;
    for (++i; i < rows.size(); ++i) {
        const auto* contact = dynamic_cast<const CEIMContact*>(rows[i]);
        if (!contact) break;
        online.push_back(contact->OnlineStatus() != kPresenceOffline);
    }
    return online;
}

// The row number of the department named `name` in the tab's table; -1 when not shown.
int deptRowNumber(const OrgViewController& tab, const std::string& name)
{
    const auto& rows = tab.orgController()->groupList();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* dept = dynamic_cast<const CEIMDept*>(rows[i]);
        if (dept && dept->Name() == name) return static_cast<int>(i);
    }
    return -1;
}

// One start of the client: a typed login as the demo user, the organisation tab shown once
// every top department is listed and `settled` holds for its rows (or the wait ends); its rows
// then, and the member rows of the top department `open` (opened by a tap when closed).
struct SecondStartRun {
    std::vector<TopDeptRow> rows;
    std::map<std::string, int> directOnline;  // per top department, its own members online
    std::vector<bool> openMembersOnline;
    bool ownContactInItsDept = false;  // the user's contact is the one its department lists
};

SecondStartRun startAndReadOrgTab(const kvtest::SandboxProcess& sandbox, std::size_t tops,
                                  const std::function<bool(const std::vector<TopDeptRow>&)>& settled,
                                  const std::string& open)
{
    SecondStartRun run;
    auto launched = std::make_unique<apptest::LaunchedApp>();
    const auto home = apptest::typedLogin(*launched, sandbox.value("login"), kvdemo::kDemoPassword, kSecondStartWait);
    EXPECT_TRUE(home);
    if (home) {
        const auto tab = secondStartOrgTab(*home);
        EXPECT_TRUE(tab && tab->orgController());
        if (tab && tab->orgController()) {
            (void)kvtest::pumpUntil([&] { return run.rows = topDeptRows(*tab), run.rows.size() == tops && settled(run.rows); },
                                    kSecondStartWait);
            // Presence answers come in batches: what a later one brings is in the rows read.
            kvtest::pumpUntil([] { return false; }, 1.5);
            run.rows = topDeptRows(*tab);
            if (const auto me = KovaltService::sharedKovaltService().curContact()) {
                const auto dept = me->Dept().lock();
                const auto company = dept ? dept->Company().lock() : nullptr;
                std::unique_lock<ns::ObjectLock> held;
                if (company) held = std::unique_lock(company->objectLock());
                run.ownContactInItsDept = dept && dept->ContactList()->searchAs<CEIMContact>(me->ObjID()) == me;
            }
            for (ns::Object* object : tab->orgController()->groupList()) {
                const auto* dept = dynamic_cast<const CEIMDept*>(object);
                if (dept && dept->Level() == 1) run.directOnline[dept->Name()] = dept->OnlineContactCount();
            }
            const int row = deptRowNumber(*tab, open);
            const auto* dept = row < 0 ? nullptr : static_cast<CEIMDept*>(tab->orgController()->groupList()[static_cast<std::size_t>(row)]);
            if (dept && !dept->IsExpended()) {
                tab->orgController()->tableViewdidSelectRowAtIndexPath(*tab->orgController()->orgTableView(), {0, row});
                kvtest::pumpUntil([] { return false; }, 0.3);
            }
            if (!open.empty()) run.openMembersOnline = memberRowsOnline(*tab, open);
        }
    }
    apptest::endSandboxSession(launched);
    return run;
}

TEST(OrgTabSecondStart, TopDepartmentsShowTheirColleaguesOnlineAndListThemFirstAsAtTheFirstStart)
{
    kvtest::SandboxProcess sandbox(kvtest::SandboxProcess::Options{{"--quiet"}, std::nullopt, std::chrono::milliseconds(60000)});
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    const kvdemo::DemoCompany demo = kvdemo::DemoCompany::make();
    std::size_t tops = 0;
    for (const auto& d : demo.depts) tops += d.parentId.empty() ? 1 : 0;
    // The first start on a data folder that holds nothing of the user.
    std::filesystem::remove_all(KSHomeDirectoryForJID(demo.jidOf(demo.users[0]), false));

    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    const auto someoneOnline = [](const std::vector<TopDeptRow>& rows) {
        for (const auto& r : rows) {
            if (r.online > 0) return true;
        }
        return false;
    };
    const SecondStartRun first = startAndReadOrgTab(sandbox, tops, someoneOnline, "");
    ASSERT_EQ(first.rows.size(), tops);
    ASSERT_TRUE(someoneOnline(first.rows)) << ::testing::PrintToString(first.rows);
    EXPECT_TRUE(first.ownContactInItsDept);
    // The top department with the most members of its own online is opened at the second start.
    std::string busiest = first.rows.front().name;
    for (const auto& [name, online] : first.directOnline) {
        if (online > first.directOnline.at(busiest)) busiest = name;
    }
    ASSERT_GT(first.directOnline.at(busiest), 0);

    apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(sandbox));
    const SecondStartRun second =
        startAndReadOrgTab(sandbox, tops, [&](const std::vector<TopDeptRow>& rows) { return rows == first.rows; }, busiest);
    ASSERT_EQ(second.rows.size(), first.rows.size());
    EXPECT_EQ(second.rows, first.rows);
    EXPECT_TRUE(second.ownContactInItsDept);

    // The opened department's members: as many online as at the first start, each before every
    // member offline.
    const auto& members = second.openMembersOnline;
    EXPECT_EQ(static_cast<int>(std::count(members.begin(), members.end(), true)), first.directOnline.at(busiest));
    const auto firstOffline = std::find(members.begin(), members.end(), false);
    EXPECT_EQ(std::find(firstOffline, members.end(), true), members.end()) << ::testing::PrintToString(members);
}

}  // namespace
