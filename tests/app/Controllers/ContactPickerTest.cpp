// The contact picker in its three styles: the done button and closing, who is listed and
// picked, checking and unchecking departments, the sideways strip and the grid of picks, the
// partner companies, the left pane's accordion, and a second picker after the first went.
#include <gtest/gtest.h>

#include <thread>

#include "app/Controllers/OrgController/OrgCells.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "app/Views/cells/ContactGridCell.h"
#include "tests/app/Controllers/ContactPickerFixture.h"

namespace {

using Names = std::vector<std::string>;
using pickertest::Picker;

// A company of three levels with the signed-in user inside:
//   A: A.1, me, A.2   A1: A1.1   A1a: A1a.1   A2: A2.1   B: B.1
class PickerCompany : public Picker {
protected:
    void SetUp() override
    {
        Picker::SetUp();
        a_ = addDept(nullptr, "A");
        addContacts(a_, 1);
        addMe(a_);
        const auto second = addColleague("d-A-2", "A.2");
        second->setDept(a_);
        inOwnDirectory([&] { (void)a_->ContactList()->appendaKey(second, second->ObjID()); });
        a1_ = addDept(a_, "A1");
        addContacts(a1_, 1);
        a1a_ = addDept(a1_, "A1a");
        addContacts(a1a_, 1);
        a2_ = addDept(a_, "A2");
        addContacts(a2_, 1);
        b_ = addDept(nullptr, "B");
        addContacts(b_, 1);
    }
    std::shared_ptr<CEIMContact> person(const std::string& name) const
    {
        return inOwnDirectory([&]() -> std::shared_ptr<CEIMContact> {
            for (const auto& d : {a_, a1_, a1a_, a2_, b_}) {
                for (const auto& e : *d->ContactList()->ElementList_Array()) {
                    const auto c = std::dynamic_pointer_cast<CEIMContact>(e);
                    if (c && c->Name() == name) return c;
                }
            }
            return nullptr;
        });
    }
    std::shared_ptr<CEIMDept> a_, a1_, a1a_, a2_, b_;
};

// The done button's title and state by style and number of picks; what done and the left
// button do afterwards.
TEST_F(PickerCompany, DoneButtonAndClosingByStyle)
{
    const std::string start = stringWithKey("STR_ContactPicker_Start");
    ASSERT_NE(start.find("%d"), std::string::npos);
    const auto counted = [&](int n) {
        std::string t = start;
        return t.replace(t.find("%d"), 2, std::to_string(n));
    };
    struct Case {
        int style;
        int picks;
        std::string title;
        bool enabled;
    };
    const Case cases[] = {
        {10, 0, stringWithKey("STR_ContactPicker_Start1"), false}, {10, 1, counted(1), false}, {10, 2, counted(2), true},
        {11, 0, stringWithKey("STR_ContactPicker_Start1"), true},  {11, 1, counted(1), true},  {11, 2, counted(2), true},
        {12, 0, stringWithKey("STR_ContactPicker_Start1"), false}, {12, 1, counted(1), true},  {12, 2, counted(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " with " + std::to_string(c.picks));
        auto& picker = open(c.style);
        tapLeft("A");
        const Names wanted = c.picks == 0 ? Names{} : c.picks == 1 ? Names{"A.1"} : Names{"A.1", "A.2"};
        for (const auto& name : wanted) tapRight(name);
        EXPECT_EQ(picks(), wanted);
        ASSERT_TRUE(doneItem());
        EXPECT_EQ(doneItem()->title(), c.title);
        EXPECT_EQ(doneItem()->isEnabled(), c.enabled);
        EXPECT_EQ(picker.title(), stringWithKey(c.style == 10 ? "STR_Muc_Creat_Title" : "STR_OptionView_Title"));
        if (!c.enabled) {
            root_->dismissViewControllerAnimatedcompletion(false);
            settle();
            continue;
        }
        listener_->finished.clear();
        doneItem()->sendAction();
        settle();
        ASSERT_EQ(listener_->finished.size(), 1u);
        EXPECT_EQ(listener_->finished.front(), wanted);
        const bool shown = root_->presentedViewController() != nullptr;
        const bool onTop = shown && nav_->topViewController() == picker_;
        EXPECT_EQ(shown, c.style != 12) << "style 12 is taken down";
        EXPECT_EQ(onTop, c.style == 10) << "style 11 pops itself, style 10 waits for its opener";
        root_->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

// The left button: close (asks the delegate, which closes; without one the picker goes by
// itself) in styles 10 and 12, back in style 11.
TEST_F(PickerCompany, LeftButtonClosesOrGoesBack)
{
    struct Case {
        int style;
        bool withDelegate;
        std::string title;
        int cancels;
    };
    const Case cases[] = {
        {10, true, stringWithKey("STR_Login_Close"), 1},
        {12, true, stringWithKey("STR_Login_Close"), 1},
        {10, false, stringWithKey("STR_Login_Close"), 0},
        {11, true, stringWithKey("STR_PUBLIC_BACK"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + (c.withDelegate ? " delegate" : " no delegate"));
        listener_->cancels = 0;
        auto& picker = open(c.style);
        if (!c.withDelegate) picker.setDelegate({});
        const auto item = picker.navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(item);
        const auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(ui::ControlStateNormal).value_or(""), c.title);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        settle();
        EXPECT_EQ(listener_->cancels, c.cancels);
        EXPECT_TRUE(picker.isGone());
        if (c.style == 11) {
            ASSERT_TRUE(root_->presentedViewController());
            EXPECT_NE(nav_->topViewController(), picker_);
        } else {
            EXPECT_FALSE(root_->presentedViewController());
        }
        root_->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

// Style 12's members are never listed nor picked: by a department, a partner company or the
// partner group, by check box or by tap.
TEST_F(PickerCompany, ExistingMembersNeverListedOrPicked)
{
    const auto p = addPartner("P", 2);
    const auto memberP = ns::synchronized(*p, [&] { return p->ContactList()->objectAtIndexAs<CEIMContact>(0); });
    auto& picker = open(12, {person("A.1"), person("A1a.1"), memberP});
    EXPECT_TRUE(picker.selectedArray().empty());
    tapLeft("A");
    EXPECT_EQ(right(), (Names{"A.2", "A1.1", "A2.1"}));
    tapLeft("A", true);
    EXPECT_EQ(picks(), (Names{"A.2", "A1.1", "A2.1"}));
    tapLeft("partners");
    EXPECT_EQ(right(), (Names{"P.2"}));
    tapLeft("P:P");
    EXPECT_EQ(right(), (Names{"P.2"}));
    tapLeft("P:P", true);
    EXPECT_EQ(picks(), (Names{"A.2", "A1.1", "A2.1", "P.2"}));
    tapLeft("partners", true);
    EXPECT_EQ(picks(), (Names{"A.2", "A1.1", "A2.1"})) << "the group was checked with P: unchecking it unpicks P.2";
    for (const auto& c : picker.existingContacts()) EXPECT_FALSE(picker.isPicked(*c)) << c->Name();
}

// Checking a department picks its people and those of every department below it, depth first,
// never the user; unpicking one clears every department above it; re-picking restores them.
TEST_F(PickerCompany, CheckingPicksDepthFirstAndUnpickingClearsAncestors)
{
    auto& picker = open(10);
    tapLeft("A", true);
    EXPECT_EQ(picks(), (Names{"A.1", "A.2", "A1.1", "A1a.1", "A2.1"}));
    EXPECT_FALSE(picker.isPicked(*me_));
    EXPECT_EQ(picker.selectedTableView()->numberOfRowsInSection(0), 6);
    EXPECT_EQ(picker.selectedDept(), a_);
    EXPECT_EQ(right(), picks());

    tapLeft("A");
    tapLeft("A1");
    tapRight("A1a.1");
    EXPECT_EQ(picks(), (Names{"A.1", "A.2", "A1.1", "A2.1"}));
    EXPECT_FALSE(checkShown("A"));
    EXPECT_FALSE(checkShown("A1"));
    EXPECT_FALSE(checkShown("A1a"));
    EXPECT_TRUE(checkShown("A2"));
    EXPECT_FALSE(checkShown("B"));
    tapRight("A1a.1");
    EXPECT_EQ(picks(), (Names{"A.1", "A.2", "A1.1", "A2.1", "A1a.1"}));
    for (const char* d : {"A", "A1", "A1a", "A2"}) EXPECT_TRUE(checkShown(d)) << d;

    // The check box off again unpicks the same people and nobody else.
    tapRight("A1.1");  // A1 is still chosen: unpick A1.1 by tap
    tapLeft("B", true);
    tapLeft("A", true);
    EXPECT_EQ(picks(), (Names{"A.1", "A.2", "A2.1", "A1a.1", "B.1", "A1.1"})) << "A was unchecked: checking it adds the missing one";
    tapLeft("A", true);
    EXPECT_EQ(picks(), (Names{"B.1"}));
}

// The right pane's rows show each person's pick: tinted (with the check box on, where the row has
// one) while picked, plain after a tap unpicks.
TEST_F(PickerCompany, RightPaneRowsShowThePicks)
{
    const auto rowShows = [&](ContactPickerController& picker, const std::string& name) {
        const auto& people = picker.curDeptContacts();
        for (std::size_t i = 0; i < people.size(); ++i) {
            if (people[i]->Name() != name) continue;
            const auto cell = std::dynamic_pointer_cast<OrgContactCell>(
                picker.tableViewcellForRowAtIndexPath(*picker.curDeptTableView(), {0, static_cast<int>(i)}));
            if (!cell) break;
            const auto& view = cell->cellView();
            view->layoutIfNeeded();
            const bool tinted = view->backgroundColor() == gfx::Color::rgb(230 / 255.0, 240 / 255.0, 250 / 255.0);
            if (view->checkBox()) {
                EXPECT_EQ(view->checkBox()->image().surface() == skinImage("checkbox_selected").surface(), tinted) << name;
            }
            return tinted;
        }
        ADD_FAILURE() << "no right row " << name;
        return false;
    };
    auto& picker = open(10);
    tapLeft("A", true);
    for (const auto& name : right()) EXPECT_TRUE(rowShows(picker, name)) << name;
    tapRight("A.2");
    EXPECT_FALSE(rowShows(picker, "A.2"));
    EXPECT_TRUE(rowShows(picker, "A.1"));
}

// The strip is a table turned on its side: picks run left to right in picking order with the
// closing placeholder at the right end; a tap on an avatar unpicks that person.
TEST_F(PickerCompany, StripTapUnpicksTheTouchedPerson)
{
    auto& picker = open(11, {person("B.1"), person("A.2"), person("A1.1")});
    const auto& strip = picker.selectedTableView();
    const gfx::Rect band = strip->convertRectTo(strip->bounds(), nullptr);
    EXPECT_EQ(band.width(), 594);
    EXPECT_EQ(band.height(), 60);
    std::vector<double> xs;
    for (int row = 0; row < 4; ++row) {
        const auto cell = std::dynamic_pointer_cast<ContactCheckCell>(strip->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell) << row;
        const gfx::Rect r = cell->portrait()->convertRectTo(cell->portrait()->bounds(), nullptr);
        EXPECT_NEAR(r.width(), 38, 0.5);
        EXPECT_NEAR(r.height(), 38, 0.5);
        xs.push_back(r.minX());
    }
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << "left to right in picking order";
    EXPECT_NEAR(xs[1] - xs[0], 66, 0.5);

    const auto second = std::dynamic_pointer_cast<ContactCheckCell>(strip->cellForRowAtIndexPath({0, 1}));
    const gfx::Rect r = second->portrait()->convertRectTo(second->portrait()->bounds(), nullptr);
    ui::Application::shared().tap({r.midX(), r.midY()});
    settle();
    EXPECT_EQ(picks(), (Names{"B.1", "A1.1"}));
    EXPECT_FALSE(::isSelected(*person("A.2")));
    EXPECT_EQ(strip->numberOfRowsInSection(0), 3);
    // The placeholder (now the third place) ignores taps.
    const auto last = std::dynamic_pointer_cast<ContactCheckCell>(strip->cellForRowAtIndexPath({0, 2}));
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->contact());
    const gfx::Rect lr = last->portrait()->convertRectTo(last->portrait()->bounds(), nullptr);
    ui::Application::shared().tap({lr.midX(), lr.midY()});
    settle();
    EXPECT_EQ(picks(), (Names{"B.1", "A1.1"}));
}

// The grid of picks: raised over both panes by the expand button, nine to a row, a tap
// unpicks; removing the last pick lowers it, shows the strip and greys the button.
TEST_F(PickerCompany, GridOfPicks)
{
    for (int i = 0; i < 8; ++i) addContacts(addDept(nullptr, "G" + std::to_string(i)), 1);
    auto& picker = open(10);
    const auto& button = picker.expandButton();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(pickertest::isSkin(button->backgroundImageForState(ui::ControlStateNormal), "expand_gray"));
    ui::Application::shared().tapView(*button);
    settle();
    EXPECT_EQ(picker.collectionView()->frame().minY(), 396) << "nothing picked: the tap does nothing";

    tapLeft("A", true);
    tapLeft("B", true);
    for (int i = 0; i < 4; ++i) tapLeft("G" + std::to_string(i), true);
    ASSERT_EQ(picker.selectedArray().size(), 10u);
    EXPECT_TRUE(picker.expandButton()->isEnabled());
    EXPECT_TRUE(pickertest::isSkin(button->backgroundImageForState(ui::ControlStateNormal), "expand_normal"));
    ui::Application::shared().tapView(*button);
    settle();
    EXPECT_EQ(picker.collectionView()->frame(), (gfx::Rect{0, 0, 660, 396}));
    EXPECT_TRUE(button->isSelected());
    EXPECT_TRUE(picker.selectedTableView()->isHidden());
    ASSERT_EQ(picker.collectionView()->numberOfRowsInSection(0), 2);
    const auto row1 = std::dynamic_pointer_cast<ContactGridCell>(picker.collectionView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(row1);
    ASSERT_EQ(row1->contacts().size(), 1u);
    EXPECT_EQ(row1->contacts().front(), picker.selectedArray().back());
    EXPECT_TRUE(row1->gridsArr()[1]->isHidden());

    const gfx::Image screen = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(screen, "contact_picker_grid");

    // Tapping the places of the first row unpicks them one by one until none is left.
    for (int left = 10; left > 0; --left) {
        const auto row = std::dynamic_pointer_cast<ContactGridCell>(picker.collectionView()->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(row);
        ASSERT_FALSE(row->gridsArr()[0]->isHidden());
        const auto firstPick = std::dynamic_pointer_cast<CEIMContact>(row->contacts().front());
        ASSERT_TRUE(firstPick);
        const std::string first = firstPick->Name();
        ui::Application::shared().tapView(*row->gridsArr()[0]->button());
        settle();
        ASSERT_EQ(picker.selectedArray().size(), static_cast<std::size_t>(left - 1));
        EXPECT_FALSE(::isSelected(*firstPick));
        EXPECT_TRUE(std::none_of(picker.selectedArray().begin(), picker.selectedArray().end(),
                                 [&](const auto& c) { return c->Name() == first; }));
    }
    EXPECT_EQ(picker.collectionView()->frame().minY(), 396);
    EXPECT_FALSE(picker.selectedTableView()->isHidden());
    EXPECT_FALSE(button->isSelected());
    EXPECT_FALSE(picker.expandButton()->isEnabled());
    EXPECT_TRUE(pickertest::isSkin(button->backgroundImageForState(ui::ControlStateNormal), "expand_gray"));
}

// The partner group row: at the start only when some partner company has people; after a
// department was opened whenever there is a partner company. Opening it lists the companies
// and every partner's people; closing it takes the companies out.
TEST_F(Picker, PartnerGroupRow)
{
    const auto a = addDept(nullptr, "A");
    addContacts(a, 1);
    struct Case {
        const char* name;
        std::vector<int> partners;  // people per partner company
        bool atStart;
        bool afterOpening;
    };
    const Case cases[] = {
        {"no partner company", {}, false, false},
        {"only empty partners", {0}, false, true},
        {"a partner with people", {0, 2}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->unCorp()->reset();
        int n = 0;
        for (const int people : c.partners) addPartner("Q" + std::to_string(++n), people);
        open(10);
        EXPECT_EQ(!left().empty() && left().front() == "partners", c.atStart);
        tapLeft("A");
        EXPECT_EQ(!left().empty() && left().front() == "partners", c.afterOpening);
        root_->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
    // Opened and closed again.
    open(10);
    tapLeft("partners");
    EXPECT_EQ(left(), (Names{"partners", "P:Q1", "P:Q2", "A"}));
    EXPECT_EQ(right(), (Names{"Q2.1", "Q2.2"}));
    tapLeft("P:Q2", true);
    EXPECT_EQ(picks(), (Names{"Q2.1", "Q2.2"}));
    tapLeft("partners");
    EXPECT_EQ(left(), (Names{"partners", "A"}));
    EXPECT_EQ(right(), (Names{"Q2.1", "Q2.2"}));
}

// One path of own departments is open at a time; the department without one is listed at the
// start even when empty and left out, empty, once a department was opened.
TEST_F(PickerCompany, AccordionKeepsOnePathOpen)
{
    addDept(nullptr, "0");
    const auto b1 = addDept(b_, "B1");
    addContacts(b1, 1);
    open(10);
    EXPECT_EQ(left(), (Names{"A", "B", "0"}));
    tapLeft("A");
    EXPECT_EQ(left(), (Names{"A", "A1", "A2", "B"}));
    tapLeft("A1");
    EXPECT_EQ(left(), (Names{"A", "A1", "A1a", "A2", "B"}));
    tapLeft("A2");  // same level as A1: A1's sub-departments close
    EXPECT_EQ(left(), (Names{"A", "A1", "A2", "B"}));
    tapLeft("B");
    EXPECT_EQ(left(), (Names{"A", "B", "B1"}));
    tapLeft("B");  // closing B
    EXPECT_EQ(left(), (Names{"A", "B"}));
    EXPECT_EQ(right(), (Names{"B.1", "B1.1"}));
}

// A picker that went (even while still held) leaves no flags: the next one starts with
// nothing picked, checked or open.
TEST_F(PickerCompany, SecondPickerStartsClean)
{
    auto& first = open(10);
    tapLeft("A");
    tapLeft("A1", true);
    tapLeft("A1");
    ASSERT_FALSE(first.selectedArray().empty());
    const auto held = picker_;
    first.close();
    settle();
    EXPECT_TRUE(held->isGone());
    for (const auto& d : {a_, a1_, a1a_, a2_, b_}) {
        EXPECT_FALSE(isChecked(*d)) << d->Name();
        EXPECT_FALSE(isExpended_Temp(*d)) << d->Name();
        inOwnDirectory([&] {
            for (const auto& e : *d->ContactList()->ElementList_Array()) {
                EXPECT_FALSE(::isSelected(*std::dynamic_pointer_cast<CEIMContact>(e))) << d->Name();
            }
        });
    }
    auto& second = open(10);
    EXPECT_TRUE(second.selectedArray().empty());
    EXPECT_EQ(left(), (Names{"A", "B"}));
    EXPECT_FALSE(checkShown("A"));
    // The old picker hears nothing more.
    tapLeft("B", true);
    EXPECT_TRUE(held->selectedArray().size() == 2u);
    EXPECT_EQ(picks(), (Names{"B.1"}));
}

}  // namespace

namespace {

// The presence and organisation notices may come on any thread: the right pane is redrawn on
// the main thread with what the people are now.
TEST_F(PickerCompany, NoticesFromAnotherThreadRedrawOnTheMainThread)
{
    auto& picker = open(10);
    tapLeft("B");
    const auto b1 = person("B.1");
    ASSERT_TRUE(b1);
    for (const char* notice : {"kUpdateContactsOnlineStatus", "kReceiveOrgChangeMessageNotification"}) {
        SCOPED_TRACE(notice);
        const std::string renamed = std::string("B.1 ") + notice;
        b1->setName(renamed);
        std::thread([notice] { ns::NotificationCenter::defaultCenter().postNotificationName(notice); }).join();
        settle();
        const auto cell = std::dynamic_pointer_cast<OrgContactCell>(picker.curDeptTableView()->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->cellView()->nameLabel()->text(), renamed);
    }
}

}  // namespace
