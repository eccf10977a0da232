// The picker's rows: where a department row draws its indicator and name, the check state it
// computes from the picks (and stores), and the strip's avatars with and without presence.
#include <gtest/gtest.h>

#include <fstream>

#include "KMOObject/KMOMgtPub.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/app/Controllers/ContactPickerFixture.h"

namespace {

using Names = std::vector<std::string>;
using pickertest::Picker;

// Indicator and name by the kind of entry and the department's level, in the 329-point pane.
TEST_F(Picker, DeptRowPlacesIndicatorAndName)
{
    const auto a = addDept(nullptr, "A");
    const auto a1 = addDept(a, "A1");
    const auto a1a = addDept(a1, "A1a");
    addContacts(a1a, 1);
    addDept(nullptr, "0");
    addPartner("Partner", 1);
    auto& picker = open(10);
    struct Case {
        const char* entry;
        double indicatorX;
        double titleX;
        double titleWidth;
        std::string text;
    };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.entry);
        const auto cell = leftCell(c.entry);
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->expendedButton()->frame(), (gfx::Rect{c.indicatorX, 12, 20, 20}));
        EXPECT_EQ(cell->titleLabel()->frame().minX(), c.titleX);
        EXPECT_EQ(cell->titleLabel()->frame().width(), c.titleWidth);
        EXPECT_EQ(cell->titleLabel()->text(), c.text);
        EXPECT_EQ(cell->checkBox()->frame(), (gfx::Rect{283, 9, 26, 26}));
        EXPECT_FALSE(cell->expendedButton()->isUserInteractionEnabled());
    };
    tapLeft("A");
    tapLeft("A1");  // the path down to A1a is open
    for (const Case& c : {Case{"A", 10, 34, 329 - 34 - 50, "A"}, Case{"A1", 30, 54, 329 - 54 - 50, "A1"},
                          Case{"A1a", 50, 74, 329 - 74 - 50, "A1a"}}) {
        check(c);
    }
    // The rows highlighted with the chosen entry, by their background.
    const auto highlighted = [&](const std::string& entry) {
        const auto cell = leftCell(entry);
        cell->layoutIfNeeded();
        const auto background = std::dynamic_pointer_cast<ui::ImageView>(cell->backgroundView());
        EXPECT_TRUE(background) << entry;
        return background && pickertest::isSkin(background->image(), "org_dept_bg_pre");
    };
    // A1 is chosen: it and the department below it are highlighted, A above it is not.
    EXPECT_TRUE(highlighted("A1"));
    EXPECT_TRUE(highlighted("A1a"));
    EXPECT_FALSE(highlighted("A"));
    tapLeft("partners");
    EXPECT_EQ(left(), (Names{"partners", "P:Partner", "A", "0"}));
    for (const Case& c : {Case{"partners", 10, 34, 329 - 85, stringWithKey("STR_Common_UnCorpTitle")},
                          Case{"P:Partner", 30, 54, 329 - 105, "Partner"},
                          Case{"0", 10, 34, 329 - 34 - 50, stringWithKey("STR_ORG_NO_DEPT")}}) {
        check(c);
    }
    // The group is open and chosen: its companies are highlighted with it.
    EXPECT_EQ(picker.selectedDept(), picker.deptDataSource().front());
    EXPECT_TRUE(highlighted("partners"));
    EXPECT_TRUE(highlighted("P:Partner"));
    EXPECT_FALSE(highlighted("A"));
    // The open group's indicator is the open arrow; A's, closed now, the closed one.
    EXPECT_TRUE(pickertest::isSkin(leftCell("partners")->expendedButton()->backgroundImageForState(ui::ControlStateNormal), "dept_open1"));
    EXPECT_TRUE(pickertest::isSkin(leftCell("A")->expendedButton()->backgroundImageForState(ui::ControlStateNormal), "dept_close"));
}

// Check states that a picked-people count alone would get wrong.
TEST_F(Picker, DeptCheckStateFollowsSelectablePeople)
{
    // A department whose own people are not selectable (only existing members, or only the
    // user) shows its stored flag once its sub-department is checked.
    struct Case {
        const char* name;
        int style;
        bool meOnly;
    };
    for (const Case c : {Case{"existing members", 12, false}, Case{"only the user", 10, true}}) {
        SCOPED_TRACE(c.name);
        const auto a = addDept(nullptr, std::string("A-") + c.name);
        const auto a1 = addDept(a, std::string("A1-") + c.name);
        std::vector<std::shared_ptr<CEIMContact>> existing;
        if (c.meOnly) {
            addMe(a);
        } else {
            for (const auto& p : addContacts(a, 2)) existing.push_back(p);
        }
        addContacts(a1, 1);
        open(c.style, existing);
        const std::string an = a->Name(), a1n = a1->Name();
        EXPECT_FALSE(checkShown(an));
        tapLeft(an);
        tapLeft(a1n);
        tapRight(a1n + ".1");
        EXPECT_TRUE(checkShown(a1n));
        EXPECT_FALSE(checkShown(an)) << "the stored flag was never set";
        tapLeft(an, true);  // the user checks A: stored
        EXPECT_TRUE(checkShown(an));
        EXPECT_EQ(picks(), (Names{a1n + ".1"}));
        tapLeft(a1n);
        tapRight(a1n + ".1");  // unpicked: A1 and A above it lose the check
        EXPECT_FALSE(checkShown(a1n));
        EXPECT_FALSE(checkShown(an));
        root_->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

// An empty department keeps what the user gave it; unchecking a department clears every
// department above it; an empty partner group counts as checked.
TEST_F(Picker, StoredStatesAndAncestors)
{
    const auto a = addDept(nullptr, "A");
    const auto a1 = addDept(a, "A1");
    const auto a1a = addDept(a1, "A1a");
    const auto a2 = addDept(a, "A2");
    addContacts(a, 1);
    addContacts(a1a, 2);
    addContacts(a2, 1);
    addDept(nullptr, "E");
    open(10);
    EXPECT_FALSE(checkShown("E"));
    tapLeft("E", true);
    EXPECT_TRUE(checkShown("E"));
    tapLeft("E", true);
    EXPECT_FALSE(checkShown("E"));

    tapLeft("A", true);
    EXPECT_EQ(picks(), (Names{"A.1", "A1a.1", "A1a.2", "A2.1"}));
    tapLeft("A");
    tapLeft("A1");
    for (const char* d : {"A", "A1", "A1a", "A2"}) EXPECT_TRUE(checkShown(d)) << d;
    tapLeft("A1a", true);
    EXPECT_EQ(picks(), (Names{"A.1", "A2.1"}));
    for (const char* d : {"A", "A1", "A1a"}) EXPECT_FALSE(checkShown(d)) << d;
    EXPECT_TRUE(checkShown("A2"));
    EXPECT_FALSE(isChecked(*a)) << "the stored flag goes with the shown state";

    // No partner companies at all: the group row outside any picker reads checked.
    auto cell = std::make_shared<DeptCheckCell>();
    cell->setFrame({0, 0, 329, 44});
    cell->setObject(store_->unCorp());
    cell->layoutIfNeeded();
    EXPECT_TRUE(pickertest::isSkin(cell->checkBox()->backgroundImageForState(ui::ControlStateNormal), "dept_checked"));
    clearPickerFlags(*store_->unCorp());
}

// The strip's avatars: presence (grey offline picture, badge) except in style 11; the closing
// placeholder ignores taps; a late photo for the held person is shown, tinted as the rest.
TEST_F(Picker, StripAvatarsByStyle)
{
    listtest::writePng(photoFolder() / "late.png", 0x2244aa, 30);
    const auto a = addDept(nullptr, "A");
    const auto people = addContacts(a, 1);
    auto& off = *people[0];
    setOnline(off, false);
    off.setPushStatus(1);  // an offline badge
    struct Case {
        int style;
        bool presence;
    };
    for (const Case c : {Case{10, true}, Case{11, false}, Case{12, true}}) {
        SCOPED_TRACE(c.style);
        auto& picker = open(c.style, c.style == 12 ? std::vector<std::shared_ptr<CEIMContact>>{}
                                                   : std::vector<std::shared_ptr<CEIMContact>>{people[0]});
        if (c.style == 12) {
            tapLeft("A");
            tapRight("A.1");
        }
        const auto& strip = picker.selectedTableView();
        ASSERT_EQ(strip->numberOfRowsInSection(0), 2);
        const auto cell = std::dynamic_pointer_cast<ContactCheckCell>(strip->cellForRowAtIndexPath({0, 0}));
        const auto last = std::dynamic_pointer_cast<ContactCheckCell>(strip->cellForRowAtIndexPath({0, 1}));
        ASSERT_TRUE(cell && last);
        EXPECT_EQ(cell->onlineStatus(), c.presence);
        const gfx::Image shown = cell->portrait()->backgroundImageForState(ui::ControlStateNormal);
        EXPECT_EQ(listtest::skinName(shown), c.presence ? "(other)" : "online");
        EXPECT_EQ(cell->maskView() != nullptr, c.presence);
        if (cell->maskView()) {
            EXPECT_FALSE(cell->maskView()->isHidden());
            EXPECT_EQ(listtest::skinName(cell->maskView()->image()), "iphone_online");
        }
        EXPECT_TRUE(pickertest::isSkin(last->portrait()->backgroundImageForState(ui::ControlStateNormal), "last_Portrait"));
        EXPECT_FALSE(last->portrait()->isUserInteractionEnabled());
        if (last->maskView()) {
            EXPECT_TRUE(last->maskView()->isHidden());
        }
        ui::Application::shared().tapView(*last->portrait());
        settle();
        EXPECT_EQ(picks(), (Names{"A.1"}));

        auto record = std::make_shared<KMOMgtPubUserPhoto>();
        record->setjid(off.JID());
        record->setphotoFilePath((photoFolder() / "late.png").string());
        ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, record);
        settle();
        const gfx::Image late = cell->portrait()->backgroundImageForState(ui::ControlStateNormal);
        if (c.presence) {
            EXPECT_NE(listtest::middle(late), 0x2244aau);
        } else {
            EXPECT_EQ(listtest::middle(late), 0x2244aau);
        }

        root_->dismissViewControllerAnimatedcompletion(false);
        settle();
    }
}

}  // namespace
