// The floating quick-action button over a started application: dragging it in each landscape
// orientation, flinging it and its snap back, the fan of items, where touches go, and its life
// across a logout. Places are the window's centre in the fixed space (768 x 1024); touches are
// sent where the user sees the button.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/Views/GlobalButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Animator.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

class QuickActionButton : public ::testing::Test {
protected:
    QuickActionButton() : clock_(std::make_shared<dispatch::ManualClock>(100.0)), scope_(clock_) {}
    ~QuickActionButton() override { ui::Animator::shared().discardPending(); }

    void advance(double seconds)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // Lets a fling, an opening or a closing and the snap back after it run out.
    void settle()
    {
        for (int i = 0; i < 4; ++i) advance(0.3);
    }
    // The home screen up, the application turned to `orientation`, its button placed at `center`.
    std::shared_ptr<GlobalButton> homeButton(int orientation, std::optional<gfx::Point> center = std::nullopt)
    {
        ui::Application::shared().setStatusBarOrientation(orientation);
        app_.showHome();
        auto button = app_->globalButton();
        if (center) button->setCenter(*center);
        return button;
    }
    static gfx::Point seenMiddle(const ui::View& view)
    {
        const gfx::Rect b = view.bounds();
        return view.convertPointToScreen({b.midX(), b.midY()});
    }
    void tap(gfx::Point at)
    {
        ui::Application::shared().tap(at);
        advance(0.5);  // no two taps make a double tap
    }
    // A finger from `from` along `steps` (screen points), one step every `stepSeconds`; lifted
    // at the end when `lift`.
    void drag(gfx::Point from, const std::vector<gfx::Point>& steps, double stepSeconds, bool lift)
    {
        auto& app = ui::Application::shared();
        app.sendTouch(ui::TouchPhase::Began, from, 7);
        gfx::Point at = from;
        for (const gfx::Point& s : steps) {
            clock_->advance(stepSeconds);
            at = {at.x + s.x, at.y + s.y};
            app.sendTouch(ui::TouchPhase::Moved, at, 7);
        }
        if (lift) app.sendTouch(ui::TouchPhase::Ended, at, 7);
        dispatch::drainMain();
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    dispatch::ScopedClock scope_;
    apptest::LaunchedApp app_;
};

void expectPoint(gfx::Point actual, gfx::Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// The button starts near the bottom left corner as the user sees it in either landscape
// orientation (its fixed frame differs), and at the frame it was made with in any other.
TEST_F(QuickActionButton, StartsWhereItsOrientationPutsIt)
{
    struct Case {
        int orientation;
        gfx::Rect frame;
        gfx::Point seen;  // the middle of the button on the screen
    };
    const Case cases[] = {
        {3, {20, 310, 49, 49}, {334.5, 723.5}},
        {4, {700, 660, 49, 49}, {339.5, 724.5}},
        {1, {700, 660, 49, 49}, {724.5, 684.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto button = homeButton(c.orientation);
        EXPECT_EQ(button->frame(), c.frame);
        expectPoint(seenMiddle(*button), c.seen);
        EXPECT_FALSE(button->isHidden());
        EXPECT_EQ(button->windowLevel(), ui::WindowLevelStatusBar);
        app_->setGlobalButton(nullptr);
    }
}

// Each step of the finger (screen points, as the user moves it) moves the button with it
// unless the step would put part of it under the status bar or past an edge; a refused step is
// lost, so the button then lags behind the finger. Only the landscape orientations drag.
TEST_F(QuickActionButton, DragStepsFollowTheFingerWithinTheScreen)
{
    struct Case {
        const char* name;
        int orientation;
        gfx::Point start;
        std::vector<gfx::Point> steps;
        gfx::Point end;
    };
    const Case cases[] = {
        // Right of the user is fixed y up in landscape right, down in landscape left.
        {"right: accepted", 3, {300, 500}, {{20, 0}, {20, 0}, {0, 30}}, {270, 540}},
        {"right: the status bar", 3, {700, 500}, {{0, -15}, {0, -15}, {0, 15}}, {700, 500}},
        {"right: the left edge", 3, {300, 40}, {{-12, 0}, {-12, 0}, {12, 0}}, {300, 40}},
        {"left: accepted", 4, {300, 500}, {{20, 0}, {20, 0}, {0, 30}}, {330, 460}},
        {"left: the status bar", 4, {60, 500}, {{0, -12}, {0, -12}, {0, 12}}, {60, 500}},
        {"left: the bottom edge", 4, {730, 500}, {{0, 12}, {0, 12}, {0, -12}}, {730, 500}},
        {"portrait: no drag", 1, {700, 500}, {{20, 0}, {20, 0}}, {700, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto button = homeButton(c.orientation, c.start);
        drag(seenMiddle(*button), c.steps, 0.1, false);
        expectPoint(button->center(), c.end);
        ui::Application::shared().sendTouch(ui::TouchPhase::Cancelled, {0, 0}, 7);
        settle();
        app_->setGlobalButton(nullptr);
    }
}

// Turned from one landscape orientation to the other with the fan open, the window is turned
// by a half turn in its own space; a drag still moves it the way the finger goes.
TEST_F(QuickActionButton, HalfTurnedButtonFollowsTheFinger)
{
    const auto button = homeButton(3, gfx::Point{384, 512});
    tap(seenMiddle(*button));
    settle();
    ASSERT_TRUE(button->isFanOpen());
    app_->applicationwillChangeStatusBarOrientationduration(ui::Application::shared(), 4, 0.3);
    ui::Application::shared().setStatusBarOrientation(4);
    settle();
    ASSERT_NEAR(button->transform().a, -1, 1e-9);
    const gfx::Point before = seenMiddle(*button);
    drag(before, {{20, 0}, {20, 0}, {0, 30}}, 0.1, false);
    expectPoint(seenMiddle(*button), {before.x + 40, before.y + 30});
    ui::Application::shared().sendTouch(ui::TouchPhase::Cancelled, {0, 0}, 7);
    settle();
}

// A fast release moves the button a tenth of the release speed further, then it snaps back
// inside the screen: to the row of its orientation and fan state. Flung towards the user's top
// left and bottom right corners, it comes to rest at both bounds of that row.
TEST_F(QuickActionButton, FlingThenSnapBackInsideTheBounds)
{
    struct Case {
        int orientation;
        bool open;
        gfx::Point towards;  // the user's direction of the fling
        gfx::Point rest;
    };
    const gfx::Point topLeft{-100, -100};
    const gfx::Point bottomRight{100, 100};
    const Case cases[] = {
        {3, false, topLeft, {723.5, 24.5}},  {3, false, bottomRight, {24.5, 999.5}},
        {3, true, topLeft, {670.5, 77.5}},   {3, true, bottomRight, {24.5, 999.5}},
        {4, false, topLeft, {44.5, 999.5}},  {4, false, bottomRight, {743.5, 24.5}},
        {4, true, topLeft, {97.5, 946.5}},   {4, true, bottomRight, {743.5, 24.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.orientation << (c.open ? " open " : " closed ") << c.towards.x);
        const auto button = homeButton(c.orientation, gfx::Point{384, 512});
        if (c.open) {
            tap(seenMiddle(*button));
            settle();
            ASSERT_TRUE(button->isFanOpen());
        }
        drag(seenMiddle(*button), {c.towards, c.towards, c.towards, c.towards}, 0.02, true);
        settle();
        expectPoint(button->center(), c.rest);
        EXPECT_EQ(button->isFanOpen(), c.open);
        app_->setGlobalButton(nullptr);
    }
}

// A tap on the button fans the items out where the user sees them (the broadcast item 53
// points left of the button, the room item 53 points above it, both upright), pulls an open
// fan fully onto the screen, and a second tap folds them back under the button.
TEST_F(QuickActionButton, FanOpensBesideTheButtonAndCloses)
{
    struct Case {
        const char* name;
        int orientation;
        gfx::Point start;
        gfx::Point opened;      // the centre once the fan is open
        gfx::Point broadcast;   // where the user sees each item, from the button's middle
        gfx::Point room;
    };
    const Case cases[] = {
        // Inside the bounds only the origin moves, rounded up to a whole point.
        {"right, mid-screen", 3, {384, 512}, {384.5, 512.5}, {-53, 0}, {0, -53}},
        {"right, top left corner", 3, {723.5, 24.5}, {670.5, 77.5}, {-53, 0}, {0, -53}},
        {"left, mid-screen", 4, {384, 512}, {384.5, 512.5}, {-53, 0}, {0, -53}},
        {"left, top left corner", 4, {44.5, 999.5}, {97.5, 946.5}, {-53, 0}, {0, -53}},
        // Elsewhere the items stay on the button and nothing is pulled in; the origin is
        // rounded up all the same.
        {"portrait", 1, {5, 5}, {5.5, 5.5}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto button = homeButton(c.orientation, c.start);
        EXPECT_EQ(button->animationEnd(), -1);
        tap(seenMiddle(*button->centerButton()));
        EXPECT_TRUE(button->isFanOpen());
        settle();
        EXPECT_EQ(button->animationEnd(), 1);
        expectPoint(button->center(), c.opened);
        const gfx::Point middle = seenMiddle(*button->centerButton());
        const gfx::Point brt = seenMiddle(*button->brtButton());
        const gfx::Point muc = seenMiddle(*button->mucButton());
        expectPoint({brt.x - middle.x, brt.y - middle.y}, c.broadcast);
        expectPoint({muc.x - middle.x, muc.y - middle.y}, c.room);
        const gfx::AffineTransform upright = button->brtButton()->transformToScreen();
        EXPECT_NEAR(upright.a, 1, 1e-9);
        EXPECT_NEAR(upright.d, 1, 1e-9);

        tap(middle);
        settle();
        EXPECT_FALSE(button->isFanOpen());
        EXPECT_EQ(button->animationEnd(), 1);
        expectPoint(seenMiddle(*button->brtButton()), middle);
        app_->setGlobalButton(nullptr);
    }
}

// Where a touch goes: an item of the open fan takes it; a touch elsewhere always reaches the
// screen beneath, and closes the fan only once the fan has finished opening.
TEST_F(QuickActionButton, TouchesReachTheItemsOrPassBeneath)
{
    enum class Before { Nothing, Opening, Open, Closing, Flinging };
    struct Case {
        const char* name;
        Before before;
        bool onItem;
        int beneathTaps;
        int handled;
        bool openAfter;
    };
    const Case cases[] = {
        {"before the first opening", Before::Nothing, false, 1, 0, false},
        {"while the fan opens", Before::Opening, false, 1, 0, true},
        {"once open", Before::Open, false, 1, 0, false},
        {"while the fan closes", Before::Closing, false, 1, 0, false},
        {"on the room item", Before::Open, true, 0, 1, false},
        // The window takes no touch while it flings; the folded items under it take none either.
        {"on the button while it flings", Before::Flinging, false, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto button = homeButton(3, gfx::Point{384, 512});
        int handled = 0;
        button->setButtonHandler([&](const std::shared_ptr<GlobalButtonItem>&) { ++handled; });
        int beneath = 0;
        auto probe = std::make_shared<ui::View>(app_->window()->bounds());
        probe->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++beneath; }));
        app_->window()->addSubview(probe);
        const gfx::Point middle = seenMiddle(*button);
        if (c.before == Before::Flinging) {
            drag(middle, {{0, -40}, {0, -40}}, 0.02, true);
            advance(0.05);
        } else if (c.before != Before::Nothing) {
            ui::Application::shared().tap(middle);
            advance(c.before == Before::Opening ? 0.1 : 0.6);
        }
        if (c.before == Before::Closing) {
            ui::Application::shared().tap(middle);
            advance(0.1);
        }
        const gfx::Point room = seenMiddle(*button->mucButton());
        const gfx::Point elsewhere = c.before == Before::Flinging ? seenMiddle(*button) : gfx::Point{900, 100};
        ui::Application::shared().tap(c.onItem ? room : elsewhere);
        settle();
        EXPECT_EQ(beneath, c.beneathTaps);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(button->isFanOpen(), c.openAfter);
        probe->removeFromSuperview();
        app_->setGlobalButton(nullptr);
    }
}

// An item tap closes the fan; the handler gets the item only while the home screen is the
// root and a handler is set.
TEST(QuickActionButtonItems, HandledOnlyOnTheHomeScreenWithAHandler)
{
    struct Case {
        const char* name;
        bool home;
        bool handler;
        bool room;  // else the broadcast item
        int calls;
        std::uint32_t style;
        const char* screen;
    };
    const Case cases[] = {
        {"room item", true, true, true, 1, 10, "ContactPickerViewController"},
        {"broadcast item", true, true, false, 1, 11, "NewBrtViewController"},
        {"no handler", true, false, true, 0, 0, ""},
        {"the login screen as root", false, true, true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<dispatch::ManualClock>(100.0);
        dispatch::ScopedClock scope(clock);
        apptest::LaunchedApp app;
        if (c.home) app.showHome();
        const auto button = app->globalButton();
        std::vector<std::shared_ptr<GlobalButtonItem>> items;
        if (c.handler) button->setButtonHandler([&](const std::shared_ptr<GlobalButtonItem>& i) { items.push_back(i); });
        button->click(nullptr);
        clock->advance(1);
        dispatch::drainMain();
        const auto& item = c.room ? button->mucButton() : button->brtButton();
        ui::Application::shared().tapView(*item);
        clock->advance(1);
        dispatch::drainMain();
        EXPECT_FALSE(button->isFanOpen());
        ASSERT_EQ(int(items.size()), c.calls);
        if (c.calls == 0) continue;
        EXPECT_EQ(items[0]->style(), c.style);
        EXPECT_EQ(items[0]->screenClassName(), c.screen);
        EXPECT_TRUE(items[0]->modal());
        ui::Animator::shared().discardPending();
    }
}

// The button lives with the home screen: a logout drops it from the screen, and the home
// screen of the next login has a new one.
TEST(QuickActionButtonLife, LogoutDropsItAndTheNextLoginMakesANewOne)
{
    const auto clock = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope(clock);
    apptest::LaunchedApp app;
    app.showHome();
    std::weak_ptr<GlobalButton> first = app->globalButton();
    ASSERT_FALSE(first.expired());
    const auto windows = [] { return ui::Application::shared().windows(); };
    EXPECT_EQ(windows().back(), first.lock());

    app->startLogout();
    // The old account's teardown runs on a worker at real speed, the return to the login
    // screen after it on the dispatch clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!app->isLoginRoot() && std::chrono::steady_clock::now() < deadline) {
        clock->advance(0.1);
        dispatch::drainMain();
        std::this_thread::yield();
    }
    ASSERT_TRUE(app->isLoginRoot());
    EXPECT_TRUE(first.expired());
    for (const auto& w : windows()) EXPECT_EQ(dynamic_cast<GlobalButton*>(w.get()), nullptr);

    app.showHome();
    const auto second = app->globalButton();
    EXPECT_FALSE(second->isHidden());
    EXPECT_EQ(windows().back(), second);
}

}  // namespace
