// The organisation tree: its rows, the sticky breadcrumbs over it, and what taps on rows and
// breadcrumbs open, close, store and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/Views/PromptPanel.h"
#include "platform/ui/Renderer.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "platform/ui/TableView.h"
#include "tests/app/Controllers/OrgController/OrgTreeFixture.h"

namespace {

using orgtest::OrgTree;
using Names = std::vector<std::string>;

// Whether the department is stored as expanded in the account's database.
std::optional<bool> storedExpansion(Database& front, const std::string& companyID, const std::string& deptID)
{
    std::vector<std::shared_ptr<CEIMDept>> depts;
    if (!front.database().MU_Dept_QueryDatadataListlocCompanyID(companyID, depts, companyID)) return std::nullopt;
    for (const auto& d : depts) {
        if (d->ObjID() == deptID) return d->IsExpended();
    }
    return std::nullopt;
}

class OrgRowsAndCrumbs : public OrgTree {
protected:
    // A (level 1, expanded) with two contacts, A's expanded child B with `bContacts` contacts,
    // then A's sibling C with `cContacts` contacts: A at 0, its contacts at 44 and 114, B at 184.
    void buildWorkedCase(int bContacts = 10, int cContacts = 0, bool cExpanded = false)
    {
        a_ = addDept(nullptr, "A");
        addContacts(a_, 2);
        b_ = addDept(a_, "B");
        addContacts(b_, bContacts);
        c_ = addDept(nullptr, "C", cExpanded);
        addContacts(c_, cContacts);
    }
    std::shared_ptr<CEIMDept> a_, b_, c_;
};

// Expanded departments list their contacts and then their sub-departments; collapsed ones only
// their own row; the group without a department lists its contacts and never a row of its own.
TEST_F(OrgRowsAndCrumbs, RowsFollowTheExpandedBranches)
{
    const auto a = addDept(nullptr, "A");
    addContacts(a, 1);
    const auto b = addDept(a, "B");
    addContacts(b, 1);
    const auto b1 = addDept(b, "B1");
    addContacts(b1, 1);
    const auto c = addDept(nullptr, "C");
    const auto none = addDept(nullptr, "0");
    addContacts(none, 2);
    addDept(none, "under0");
    struct Case {
        const char* name;
        bool aOpen, bOpen, cOpen;
        Names rows;
    };
    const Case cases[] = {
        {"all open", true, true, true, {"A", "A.1", "B", "B.1", "B1", "B1.1", "C", "0.1", "0.2"}},
        {"B closed", true, false, true, {"A", "A.1", "B", "C", "0.1", "0.2"}},
        {"A closed hides the open B", false, true, true, {"A", "C", "0.1", "0.2"}},
        {"all closed", false, false, false, {"A", "C", "0.1", "0.2"}},
    };
    makeTree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a->setIsExpended(k.aOpen);
        b->setIsExpended(k.bOpen);
        c->setIsExpended(k.cOpen);
        org_->setCompany(company_);
        EXPECT_EQ(rowNames(), k.rows);
        EXPECT_EQ(org_->orgTableView()->numberOfRowsInSection(0), static_cast<int>(k.rows.size()));
    }
    // Rows are 44 points for departments and 70 for contacts.
    for (const auto& d : {a, b, c}) d->setIsExpended(true);
    org_->setCompany(company_);
    EXPECT_EQ(org_->orgTableView()->rectForRowAtIndexPath({0, 1}), (gfx::Rect{0, 44, 328, 70}));
    EXPECT_EQ(org_->orgTableView()->rectForRowAtIndexPath({0, 2}), (gfx::Rect{0, 114, 328, 44}));
}

// The rows are rebuilt from what they held before: after each change of the lists they match a
// tree built afresh over the same company, whether the change met an open department or one
// that was closed at the time.
TEST_F(OrgRowsAndCrumbs, RowsFollowEveryChangeOfTheListsBetweenRebuilds)
{
    const auto a = addDept(nullptr, "A");
    const auto aPeople = addContacts(a, 3);
    const auto b = addDept(a, "B");
    const auto bPeople = addContacts(b, 2);
    const auto c = addDept(nullptr, "C", false);
    addContacts(c, 2);
    makeTree();
    const auto join = [&](const std::shared_ptr<CEIMDept>& dept, const std::string& name) {
        const auto person = addColleague(dept->ObjID() + "-" + name, name);
        inOwnDirectory([&] { (void)dept->ContactList()->appendaKey(person, person->ObjID()); });
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a person leaves", [&] { inOwnDirectory([&] { a->ContactList()->removeObjectByKey(aPeople[1]->ObjID()); }); }},
        {"a person joins", [&] { join(b, "B.new"); }},
        {"a list is reordered in place",
         [&] {
             inOwnDirectory([&] {
                 auto& people = *a->ContactList()->ElementList_Array();
                 std::reverse(people.begin(), people.end());
             });
         }},
        {"a closed department's list changes",
         [&] {
             a->setIsExpended(false);
             org_->setCompany(company_);
             inOwnDirectory([&] { b->ContactList()->removeObjectByKey(bPeople[0]->ObjID()); });
             join(b, "B.later");
             a->setIsExpended(true);
         }},
        {"a department moves", [&] {
             inOwnDirectory([&] {
                 a->ChildDeptList()->removeObjectByKey(b->ObjID());
                 (void)c->ChildDeptList()->appendaKey(b, b->ObjID());
             });
             c->setIsExpended(true);
         }},
        {"a contact list holds something else", [&] {
             auto odd = std::make_shared<CEIMLocDept>();
             odd->setName("odd");
             inOwnDirectory([&] { (void)a->ContactList()->appendaKey(odd, "odd"); });
         }},
        {"a top-level department goes", [&] { inOwnDirectory([&] { company_->HeadDeptList()->removeObjectByKey(c->ObjID()); }); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.change();
        org_->setCompany(company_);
        const auto fresh = OrgController::initWithContentsControllerstyle(nullptr, kOrgStyleTree);
        fresh->setCompany(company_);
        EXPECT_EQ(rowNames(), rowNames(*fresh));
        EXPECT_EQ(org_->orgTableView()->contentSize(), fresh->orgTableView()->contentSize());
    }
}

// A person that every list lets go while the rows show it stays there, and can be scrolled into
// view, until the rows are rebuilt.
TEST_F(OrgRowsAndCrumbs, RowsHoldWhatTheyShowUntilRebuilt)
{
    const auto a = addDept(nullptr, "A");
    auto people = addContacts(a, 12);  // the last ones lie below the table's 692 points
    makeTree();
    const std::weak_ptr<CEIMContact> gone = people.back();
    inOwnDirectory([&] {
        a->ContactList()->removeObjectByKey(people.back()->ObjID());
        company_->ContactList()->removeObjectByKey(people.back()->ObjID());
    });
    people.clear();
    ASSERT_FALSE(gone.expired());
    const auto last = ui::IndexPath{0, 12};
    org_->orgTableView()->scrollToRowAtIndexPathatScrollPositionanimated(last, ui::TableViewScrollPosition::Bottom, false);
    const auto cell = std::dynamic_pointer_cast<OrgContactCell>(org_->orgTableView()->cellForRowAtIndexPath(last));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cellView()->nameLabel()->text(), "A.12");
    org_->setCompany(company_);
    EXPECT_EQ(org_->groupList().size(), 12u);
}

// The worked case: offsets to the breadcrumbs drawn (department @ header y).
TEST_F(OrgRowsAndCrumbs, BreadcrumbsStickAndArePushedUp)
{
    buildWorkedCase();  // B's contacts end at 928, where C stands
    makeTree();
    EXPECT_EQ(drawn(), (Names{"A@0", "B@184"}));
    struct Case {
        double offset;
        Names drawn;
    };
    const Case cases[] = {
        {0, {"A@0", "B@184"}},
        {50, {"A@0", "B@134"}},
        {184, {"A@0", "B@44"}},
        {600, {"A@0", "B@44"}},
        {928 - 60, {"B@16", "A@0", "C@60"}},
        {928 - 20, {"A@-24", "C@20"}},
        {928, {"C@0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        scrollTo(c.offset);
        EXPECT_EQ(drawn(), c.drawn);
    }
    // On screen, with C at 60: A's opened row at the top, B's row pushed up to 16 and showing
    // below A over the contacts, C's closed row at 60.
    scrollTo(928 - 60);
    const gfx::Image screen = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(screen, "org_tree_breadcrumbs");
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 3), gfx::Color::fromHex(0x80c0ff)));   // A, open
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 50), gfx::Color::fromHex(0xd0d0d0)));  // B under A
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 63), gfx::Color::fromHex(0xd0d0d0)));  // C
    EXPECT_TRUE(widgettest::near(screen.pixel(3, 56 + 110), gfx::Color::fromHex(0xf7f7f7), 0.05) ||
                widgettest::near(screen.pixel(3, 56 + 110), gfx::Color::fromHex(0xfafafa), 0.05));  // the table below
}

// Inside a level-3 department the header shows its two ancestors and itself; a row of the stuck
// department's level pushes it up under the slot above.
TEST_F(OrgRowsAndCrumbs, DeeperAndSameLevelRows)
{
    const auto a = addDept(nullptr, "A");
    const auto b = addDept(a, "B");
    const auto c = addDept(b, "C");
    addContacts(c, 10);               // C at 88, its contacts 132..832
    const auto b2 = addDept(a, "B2");  // at 832
    addContacts(b2, 10);
    makeTree();
    struct Case {
        double offset;
        Names drawn;
    };
    const Case cases[] = {
        {400, {"A@0", "B@44", "C@88"}},
        // B2 (level 2) arriving under the stuck C (level 3): C slides under the level-1 row.
        {832 - 100, {"C@56", "A@0", "B@44", "B2@100"}},
        {832 - 88, {"C@0", "A@0", "B@44", "B2@88"}},
        {832 - 60, {"B@16", "A@0", "B2@60"}},
        {832 - 44, {"B@0", "A@0", "B2@44"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        scrollTo(k.offset);
        EXPECT_EQ(drawn(), k.drawn);
    }
}

// A stuck department of level 2 with a same-level row arriving: at 60 it slides to 16, at 88 or
// below it stays in slot 1, at 44 or above it lies at 0 under the level-1 row.
TEST_F(OrgRowsAndCrumbs, SameLevelRowPushesTheStuckRow)
{
    const auto a = addDept(nullptr, "A");
    const auto b = addDept(a, "B");
    addContacts(b, 10);  // B at 44, contacts 88..788
    addDept(a, "B2");    // at 788
    makeTree();
    struct Case {
        double yN;
        Names drawn;
    };
    const Case cases[] = {
        {100, {"B@44", "A@0", "B2@100"}},
        {88, {"B@44", "A@0", "B2@88"}},
        {60, {"B@16", "A@0", "B2@60"}},
        {44, {"B@0", "A@0", "B2@44"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.yN);
        scrollTo(788 - k.yN);
        EXPECT_EQ(drawn(), k.drawn);
    }
}

// Levels beyond the header's five slots are drawn below its 220 points. The breadcrumbs follow
// the tree as its lists hold it: a department whose parent reference is lost or loops still
// stands under the department that lists it, a department listed below itself is drawn once,
// and nothing hangs. The reference walk (findParentDeptWithLevel) stops where the chain breaks.
TEST_F(OrgRowsAndCrumbs, DeepAndBrokenChains)
{
    auto d = addDept(nullptr, "L1");
    const auto l1 = d;
    for (int level = 2; level <= 6; ++level) d = addDept(d, "L" + std::to_string(level));
    addContacts(d, 10);
    makeTree();
    scrollTo(6 * 44 + 100);
    const Names whole{"L1@0", "L2@44", "L3@88", "L4@132", "L5@176", "L6@220"};
    EXPECT_EQ(drawn(), whole);

    // L4 loses its parent reference: the lists still hold it under L3.
    const auto l4 = OrgController::findParentDeptWithLevel(d, 4);
    ASSERT_TRUE(l4);
    const auto l3 = l4->ParentDept().lock();
    l4->setParentDept({});
    org_->setCompany(company_);
    scrollTo(6 * 44 + 100);
    EXPECT_EQ(drawn(), whole);
    EXPECT_FALSE(OrgController::findParentDeptWithLevel(d, 2));

    // L4's parent is L5 (a loop), and L1 is listed again below L6: each is drawn once.
    l4->setParentDept(OrgController::findParentDeptWithLevel(d, 5));
    inOwnDirectory([&] { (void)d->ChildDeptList()->appendaKey(l1, l1->ObjID()); });
    org_->setCompany(company_);
    scrollTo(6 * 44 + 100);
    EXPECT_EQ(drawn(), whole);
    const auto rows = rowNames();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "L1"), 1);
    inOwnDirectory([&] { d->ChildDeptList()->removeObjectByKey(l1->ObjID()); });
    // A parent at the same level, pointing back at the department.
    const auto twin = std::make_shared<CEIMLocDept>();
    twin->setName("twin");
    twin->setLevel(6);
    twin->setParentDept(d);
    d->setParentDept(twin);
    EXPECT_FALSE(OrgController::findParentDeptWithLevel(d, 1));
    d->setParentDept(OrgController::findParentDeptWithLevel(twin, 6) == twin ? l3 : nullptr);
}

// Tapping a department row opens or closes it, stores the state and tells the screen; a contact
// row reaches the screen and is deselected; an avatar reaches it as the avatar.
TEST_F(OrgRowsAndCrumbs, TapsOnRowsToggleStoreAndReport)
{
    buildWorkedCase(2);
    auto& tree = makeTree();
    auto& app = ui::Application::shared();
    app.tap({100, 56 + 184 + 22});  // B
    EXPECT_FALSE(b_->IsExpended());
    EXPECT_EQ(storedExpansion(*front_, company_->ObjID(), b_->ObjID()), std::optional<bool>(false));
    EXPECT_EQ(rowNames(), (Names{"A", "A.1", "A.2", "B", "C"}));
    app.tap({100, 56 + 184 + 22});
    EXPECT_TRUE(b_->IsExpended());
    EXPECT_EQ(storedExpansion(*front_, company_->ObjID(), b_->ObjID()), std::optional<bool>(true));
    EXPECT_EQ(listener_->depts, (Names{"B", "B"}));

    app.tap({200, 56 + 44 + 35});  // A.1's name
    EXPECT_EQ(listener_->contacts, (Names{"A.1"}));
    EXPECT_FALSE(tree.orgTableView()->indexPathForSelectedRow());
    app.tap({36, 56 + 114 + 35});  // A.2's avatar
    EXPECT_EQ(listener_->avatars, (Names{"A.2"}));
    EXPECT_EQ(listener_->contacts, (Names{"A.1"}));
}

// Tapping B's breadcrumb at offset 300 closes B and scrolls its row to where the breadcrumb
// stood (140, at once); when that passes the end the table scrolls to the end, or to 0.
TEST_F(OrgRowsAndCrumbs, BreadcrumbTapClosesAndKeepsTheRowInPlace)
{
    struct Case {
        const char* name;
        int cContacts;
        bool cExpanded;
        double offset;
    };
    const Case cases[] = {
        {"room below", 10, true, 140},
        {"the end comes first", 7, true, 273 + 7 * 70 - 692},
        {"short content", 0, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        inOwnDirectory([&] { company_->HeadDeptList()->removeAllObjects(); });
        listener_->depts.clear();
        buildWorkedCase(10, k.cContacts, k.cExpanded);
        makeTree();
        scrollTo(300);
        ASSERT_EQ(drawn(), (Names{"A@0", "B@44"}));
        ui::Application::shared().tap({100, 56 + 44 + 20});
        EXPECT_FALSE(b_->IsExpended());
        EXPECT_EQ(org_->orgTableView()->contentOffset().y, k.offset);
        EXPECT_EQ(listener_->depts, (Names{"B"}));
        EXPECT_EQ(storedExpansion(*front_, company_->ObjID(), b_->ObjID()), std::optional<bool>(false));
        org_->orgTableView()->removeFromSuperview();
        org_->orgHeaderView()->removeFromSuperview();
    }
}

// The empty-list prompt shows while there are no rows, as the company's load state says.
TEST_F(OrgRowsAndCrumbs, PromptFollowsTheLoadState)
{
    struct Case {
        std::int16_t status;
        std::uint8_t loadType;
    };
    const Case cases[] = {{kOrgLoadNotLoaded, 255}, {kOrgLoadLoading, 1}, {kOrgLoadLoaded, 2}, {kOrgLoadFailed, 3}};
    makeTree();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        company_->setLoadStatus(k.status);
        org_->setCompany(company_);
        EXPECT_FALSE(org_->orgPanel()->isHidden());
        EXPECT_EQ(org_->orgPanel()->loadType(), k.loadType);
    }
    addDept(nullptr, "A");
    org_->setCompany(company_);
    EXPECT_TRUE(org_->orgPanel()->isHidden());
    org_->setCompany(nullptr);
    EXPECT_FALSE(org_->orgPanel()->isHidden());
    EXPECT_EQ(org_->orgPanel()->loadType(), 255);
}

}  // namespace
