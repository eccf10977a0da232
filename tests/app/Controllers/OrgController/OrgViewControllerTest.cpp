// The organisation tab: its department list and popover, jumps into collapsed branches, what
// taps hand to the home screen, and the redraws the store's notices cause.
#include <gtest/gtest.h>

#include "app/Controllers/OrgViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/app/Controllers/OrgController/OrgTreeFixture.h"

namespace {

using Names = std::vector<std::string>;

class OrgTab : public orgtest::OrgTree {
protected:
    // The tab as the home screen makes it, by class name, its view in the window.
    OrgViewController& makeTab()
    {
        registerScreenClasses();
        tab_ = std::dynamic_pointer_cast<OrgViewController>(ns::ClassRegistry::shared().create("OrgViewController"));
        EXPECT_TRUE(tab_);
        tab_->initWithCellHandler([this](const ns::Value& chosen) { handed_.push_back(chosen); });
        tab_->view()->setFrame({0, 0, 328, 748});
        window_->addSubview(tab_->view());
        window_->layoutIfNeeded();
        return *tab_;
    }
    void TearDown() override
    {
        if (tab_) tab_->view()->removeFromSuperview();
        tab_.reset();
        OrgTree::TearDown();
    }
    Names listed() const
    {
        Names names;
        for (const auto& d : tab_->locateDeptArray()) names.push_back(d->Name());
        return names;
    }
    std::shared_ptr<OrgViewController> tab_;
    std::vector<ns::Value> handed_;
};

// Every department in depth-first order, open or not; the group without a department only with
// contacts; 40 points a row up to 700; no departments, no popover.
TEST_F(OrgTab, DepartmentListAndPopoverHeight)
{
    auto& tab = makeTab();
    EXPECT_TRUE(listed().empty());
    tab.orgButtonClick();
    EXPECT_FALSE(tab.popoverVC());
    EXPECT_FALSE(tab.titleView()->isUserInteractionEnabled());

    const auto a = addDept(nullptr, "A", false);
    addDept(addDept(a, "A1", false), "A1a", false);
    addDept(nullptr, "B", false);
    const auto none = addDept(nullptr, "0");
    tab.reloadOrgView();
    EXPECT_EQ(listed(), (Names{"A", "A1", "A1a", "B"}));
    addContacts(none, 1);
    tab.reloadOrgView();
    EXPECT_EQ(listed(), (Names{"A", "A1", "A1a", "B", "0"}));
    EXPECT_TRUE(tab.titleView()->isUserInteractionEnabled());

    struct Case {
        int extra;  // top-level departments added to the five listed
        double height;
    };
    const Case cases[] = {{12, 680}, {13, 700}, {20, 700}};
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        while (added < c.extra) addDept(nullptr, "X" + std::to_string(++added), false);
        tab.reloadOrgView();
        EXPECT_EQ(tab.deptTableViewHeight(), 40.0 * (5 + c.extra));
        tab.orgButtonClick();
        ASSERT_TRUE(tab.popoverVC());
        EXPECT_EQ(tab.popoverVC()->popoverContentSize(), (gfx::Size{215, c.height}));
        EXPECT_EQ(tab.arrowImageView()->image().surface(), skinImage("Org_Arrow_pre").surface());
    }
}

// Choosing a department inside collapsed branches opens its ancestors in memory only and brings
// its row 44 points per ancestor below the top; the group without a department scrolls to the top.
TEST_F(OrgTab, JumpsOpenTheBranchInMemory)
{
    const auto a = addDept(nullptr, "A", false);
    addContacts(a, 3);
    const auto b = addDept(a, "B", false);
    addContacts(b, 4);
    const auto c = addDept(b, "C", false);
    addContacts(c, 20);
    const auto none = addDept(nullptr, "0");
    addContacts(none, 2);
    auto& tab = makeTab();
    ASSERT_EQ(listed(), (Names{"A", "B", "C", "0"}));
    tab.orgButtonClick();
    const auto popover = tab.popoverVC();
    tab.tableViewdidSelectRowAtIndexPath(*tab.orgController()->orgTableView(), {0, 2});
    EXPECT_TRUE(a->IsExpended());
    EXPECT_TRUE(b->IsExpended());
    EXPECT_TRUE(c->IsExpended());
    const auto row = tab.getIndexPathWithDept(c);
    ASSERT_TRUE(row);
    const auto table = tab.orgController()->orgTableView();
    EXPECT_EQ(table->rectForRowAtIndexPath(*row).minY() - table->contentOffset().y, 88);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(tab.arrowImageView()->image().surface(), skinImage("Org_Arrow").surface());
    // Nothing was stored: the stored rows still say closed.
    std::vector<std::shared_ptr<CEIMDept>> stored;
    ASSERT_TRUE(front_->database().MU_Dept_QueryDatadataListlocCompanyID(company_->ObjID(), stored, company_->ObjID()));
    for (const auto& d : stored) {
        if (d->ObjID() != "0") {
            EXPECT_FALSE(d->IsExpended()) << d->ObjID();
        }
    }

    // The popover chosen from stays for the next opening; one dismissed from outside is dropped.
    tab.orgButtonClick();
    EXPECT_EQ(tab.popoverVC(), popover);
    tab.tableViewdidSelectRowAtIndexPath(*table, {0, 3});
    EXPECT_EQ(table->contentOffset().y, 0);
    tab.orgButtonClick();
    popover->handleOutsideTouch();
    EXPECT_FALSE(tab.popoverVC());
    tab.orgButtonClick();
    EXPECT_TRUE(tab.popoverVC());
    EXPECT_NE(tab.popoverVC(), popover);
}

// A contact tap hands over the contact, an avatar tap an array holding it; without a handler
// nothing happens.
TEST_F(OrgTab, TapsReachTheHomeScreen)
{
    const auto a = addDept(nullptr, "A");
    const auto people = addContacts(a, 2);
    makeTab();
    auto& app = ui::Application::shared();
    app.tap({200, 56 + 44 + 35});
    app.tap({36, 56 + 114 + 35});
    ASSERT_EQ(handed_.size(), 2u);
    EXPECT_EQ(handed_[0], ns::Value(people[0]));
    EXPECT_EQ(handed_[1], ns::Value(ns::Array{ns::Value(people[1])}));
    tab_->setCellHandler({});
    app.tap({200, 56 + 44 + 35});
    EXPECT_EQ(handed_.size(), 2u);
}

// The store's notices redraw the tab from any thread; a failed download also shows the notice.
TEST_F(OrgTab, NoticesRedrawWithWhatTheStoreHolds)
{
    auto& tab = makeTab();
    EXPECT_TRUE(tab.orgController()->groupList().empty());
    addDept(nullptr, "A", false);
    auto& center = ns::NotificationCenter::defaultCenter();
    std::thread([&] { center.postNotificationName("kUpdateOrgNotification"); }).join();
    EXPECT_TRUE(tab.orgController()->groupList().empty());
    dispatch::drainMain();
    EXPECT_EQ(tab.orgController()->groupList().size(), 1u);
    addDept(nullptr, "B", false);
    tab.orgController()->setReloading(true);
    center.postNotificationName("kUpdateOrgErrorNotification", nullptr, 3);
    EXPECT_EQ(tab.orgController()->groupList().size(), 2u);
    EXPECT_FALSE(tab.orgController()->reloading());
    const auto hud = ui::ProgressHUD::HUDForView(*tab.view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), stringWithKey("STR_PUBLIC_OrgRefreshError"));
}

}  // namespace
