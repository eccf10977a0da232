/*
 * Drives alert views, the shared copy menu and the general pasteboard through simulated touches
 * and checks what delegates, observers and the pasteboard receive. Alert cases write delegate
 * calls as strings into one log, so sender, order and button index are compared together. Menu
 * cases use a bubble view that answers the action queries, and collect notification names as they
 * arrive. The menu controller, pasteboard and notification centre are reached through shared
 * accessors, so what one case leaves behind can meet the next; hence the unregistering, hiding and
 * clearing between steps.
 */
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Rect;

class AlertLog : public ui::AlertViewDelegate {
public:
    void alertViewclickedButtonAtIndex(ui::AlertView& a, int i) override { add(a, "clicked", i); }
    void alertViewwillDismissWithButtonIndex(ui::AlertView& a, int i) override { add(a, "will-dismiss", i); }
    void alertViewdidDismissWithButtonIndex(ui::AlertView& a, int i) override { add(a, "did-dismiss", i); }
    void add(ui::AlertView& a, const char* what, int i)
    {
        // The tag tells alerts apart when several share the log: button 0 of the alert tagged 5
        // gives "5 clicked 0". An alert whose tag was not set logs as 0.
        calls.push_back(std::to_string(a.tag()) + " " + what + " " + std::to_string(i));
    }
    std::vector<std::string> calls;
};

class AlertTest : public uitest::UiTest {
protected:
    // An ordinary window is up before an alert shows, so there is something for the alert to lie
    // above and views behind it that a touch could reach.
    AlertTest() { screen->makeKeyAndVisible(); }
    std::shared_ptr<ui::Window> screen = std::make_shared<ui::Window>();
    std::shared_ptr<AlertLog> log = std::make_shared<AlertLog>();
};

TEST_F(AlertTest, ButtonsAreNumberedCancelFirst)
{
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        // An index of -1 means there is no such button. Without a cancel title the others start at
        // 0; with a cancel title alone there is no first other button.
        int cancelIndex, firstOther;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"Cancel", {"OK", "Later"}, 0, 1, {"Cancel", "OK", "Later"}},
        {std::nullopt, {"OK"}, -1, 0, {"OK"}},
        {"Close", {}, 0, -1, {"Close"}},
    };
    for (const auto& c : cases) {
        auto alert = std::make_shared<ui::AlertView>("Title", "", log, c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        ASSERT_EQ(alert->numberOfButtons(), static_cast<int>(c.titles.size()));
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            EXPECT_EQ(alert->buttonTitleAtIndex(i), c.titles[static_cast<std::size_t>(i)]);
            // The alert's title lookup and its button views must use the same numbering, because
            // the tap tests pick a button by position and expect that position in the delegate
            // calls.
            EXPECT_EQ(alert->buttons()[static_cast<std::size_t>(i)]->currentTitle(), c.titles[static_cast<std::size_t>(i)]);
        }
        // The result is the index of the added button, which equals the count before the call: 3
        // after Cancel, OK and Later.
        EXPECT_EQ(alert->addButtonWithTitle("More"), static_cast<int>(c.titles.size()));
    }
}

TEST_F(AlertTest, ATappedButtonIsReportedThenTheAlertGoesAndTheOneBelowReturns)
{
    auto first = std::make_shared<ui::AlertView>("Leave the room?", "", log, "Cancel", std::vector<std::string>{"OK"});
    first->setTag(21);
    first->show();
    ASSERT_TRUE(first->isVisible());
    ASSERT_TRUE(first->window());
    EXPECT_EQ(first->window()->windowLevel(), ui::WindowLevelAlert);
    EXPECT_EQ(ui::Application::shared().windows().back().get(), first->window()) << "above everything";

    {
        // The inner scope ends the test's own reference to the second alert before the first is
        // checked again. With no cancel title, its OK button has index 0.
        auto second = std::make_shared<ui::AlertView>("Network", "Try again later.", log, std::nullopt,
                                                      std::vector<std::string>{"OK"});
        second->setTag(5);
        second->show();
        EXPECT_TRUE(first->window()->isHidden()) << "the newer alert covers the older";
        EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 2u);
        ui::Application::shared().tapView(*second->buttons()[0]);
        EXPECT_FALSE(second->isVisible());
    }
    EXPECT_FALSE(first->window()->isHidden()) << "the older one shows again";
    // Here Cancel holds index 0, so OK is button 1 and the log must say "21 clicked 1".
    ui::Application::shared().tapView(*first->buttons()[1]);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Each tap gives click, will-dismiss and did-dismiss in that order, and the newer alert
    // finishes before the older one starts. The clock is not advanced in this test, so the
    // dismissal must be over when tapView returns.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"5 clicked 0", "5 will-dismiss 0", "5 did-dismiss 0", "21 clicked 1",
                                                    "21 will-dismiss 1", "21 did-dismiss 1"}));
}

TEST_F(AlertTest, TheDimmedScreenBehindTakesNoTouches)
{
    int taps = 0;
    auto button = std::make_shared<ui::Button>(Rect{0, 0, 200, 200});
    button->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { ++taps; });
    screen->addSubview(button);
    auto alert = std::make_shared<ui::AlertView>("Title", "", log, "Cancel", std::vector<std::string>{});
    alert->show();
    // The point is the middle of the 200 by 200 button. The same tap is repeated after the
    // dismissal and then counts, which shows that the alert stopped the first one and that the
    // point was not simply wrong.
    ui::Application::shared().tap({100, 100});
    EXPECT_EQ(taps, 0);
    // Dismissing from code reports will-dismiss and did-dismiss with the given index, but no
    // click, since no button was tapped.
    alert->dismissWithClickedButtonIndexanimated(0, false);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"0 will-dismiss 0", "0 did-dismiss 0"}));
    ui::Application::shared().tap({100, 100});
    EXPECT_EQ(taps, 1);
}

// A view that can become first responder and offers copy when `copies` is set; copy puts its
// text on the pasteboard.
class TextBubble : public ui::View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformActionwithSender(std::string_view action, ns::Object*) override
    {
        return copies && action == ui::kActionCopy;
    }
    void performActionwithSender(std::string_view action, ns::Object*) override
    {
        // `copies` is not looked at here; it only decides the answer to the query above, and so
        // whether the menu offers the action.
        if (action == ui::kActionCopy) ui::Pasteboard::generalPasteboard().setString(text);
    }
    bool copies = true;
    std::string text = "hello 你好";
};

class MenuTest : public uitest::UiTest {
protected:
    MenuTest()
    {
        screen->addSubview(bubble);
        screen->makeKeyAndVisible();
        auto& center = ns::NotificationCenter::defaultCenter();
        for (auto name : {ui::MenuController::kWillShowMenuNotification, ui::MenuController::kWillHideMenuNotification}) {
            // Both registrations use the fixture as observer, which lets the destructor name it
            // once to remove them. The names land in one vector, so their order is kept too.
            center.addObserver(this, [this, name](const ns::Notification&) { notes.emplace_back(name); }, name);
        }
    }
    // The callbacks hold a pointer to this fixture while the centre is shared, so a registration
    // left behind would call into a destroyed object on a later notification.
    ~MenuTest() override { ns::NotificationCenter::defaultCenter().removeObserver(this); }

    ui::MenuController& menu = ui::MenuController::sharedMenuController();
    std::shared_ptr<ui::Window> screen = std::make_shared<ui::Window>();
    std::shared_ptr<TextBubble> bubble = std::make_shared<TextBubble>(Rect{300, 300, 200, 60});
    std::vector<std::string> notes;
};

TEST_F(MenuTest, OnlyAFirstResponderThatCanCopyGetsTheMenu)
{
    struct Case {
        const char* name;
        bool first;
        bool copies;
        bool shown;
    };
    const Case cases[] = {
        {"first responder that copies", true, true, true},
        {"first responder that does not copy", true, false, false},
        {"not first responder", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hide at the end of the previous round may have added a name, so the record starts
        // empty for each case.
        notes.clear();
        bubble->copies = c.copies;
        if (c.first) {
            ASSERT_TRUE(bubble->becomeFirstResponder());
        } else {
            (void)bubble->resignFirstResponder();
        }
        menu.setTargetRectinView(bubble->bounds(), bubble.get());
        menu.setMenuVisibleanimated(true, true);
        EXPECT_EQ(menu.isMenuVisible(), c.shown);
        if (c.shown) {
            ASSERT_EQ(menu.visibleItems().size(), 1u);
            EXPECT_EQ(menu.visibleItems()[0].action, ui::kActionCopy);
            const Rect frame = menu.menuFrame();
            // 300 is the bubble's top edge in the window, so the menu's lower edge may touch the
            // target but not overlap it.
            EXPECT_LE(frame.maxY(), 300) << "above the target";
            EXPECT_EQ(notes, (std::vector<std::string>{std::string(ui::MenuController::kWillShowMenuNotification)}));
        } else {
            EXPECT_TRUE(notes.empty());
        }
        menu.setMenuVisible(false);
    }
}

TEST_F(MenuTest, CopyReachesThePasteboardAndATapElsewhereHidesTheMenu)
{
    ASSERT_TRUE(bubble->becomeFirstResponder());
    menu.setTargetRectinView(bubble->bounds(), bubble.get());
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    const Rect item = menu.menuFrame();
    // Copy is the one item this bubble offers, so the middle of the menu frame is sure to hit it.
    ui::Application::shared().tap({item.midX(), item.midY()});
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "hello 你好");
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().valueForPasteboardType("public.utf8-plain-text"), "hello 你好");

    int taps = 0;
    auto button = std::make_shared<ui::Button>(Rect{0, 600, 100, 100});
    button->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { ++taps; });
    screen->addSubview(button);
    menu.setMenuVisible(true);
    // Cleared after the menu is shown, so the will-show name is gone and the comparison below sees
    // the hide alone.
    notes.clear();
    ui::Application::shared().tapView(*button);
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_EQ(notes, (std::vector<std::string>{std::string(ui::MenuController::kWillHideMenuNotification)}));
    EXPECT_EQ(taps, 1) << "the touch goes on to what lies below";
}

// Writing a value under another type drops the string set before: string() becomes empty and the
// type list holds one entry. The board is shared, so it is emptied at the end for whatever runs
// next.
TEST(Pasteboard, SettingAValueReplacesTheItem)
{
    auto& board = ui::Pasteboard::generalPasteboard();
    board.setString("one");
    board.setValueforPasteboardType("<b>two</b>", "public.html");
    EXPECT_FALSE(board.string());
    EXPECT_EQ(board.valueForPasteboardType("public.html"), "<b>two</b>");
    EXPECT_EQ(board.pasteboardTypes(), (std::vector<std::string>{"public.html"}));
    board.clear();
}

}  // namespace
