// The shell's small widgets: the image switch that only turns while a network is there, and the
// fin spinner drawn from its step count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "app/Views/ZKActivityIndicatorView.h"
#include "app/Views/ZKSwitch.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// Restores the network as the machine has it.
struct SwitchTestNetwork {
    explicit SwitchTestNetwork(int status) { net::Reachability::setForcedStatus(status); }
    ~SwitchTestNetwork() { net::Reachability::setForcedStatus(std::nullopt); }
};

// (network, start value, a touch or a value set from code) -> the value, where the background
// lies once the slide is over, the value-changed actions sent, the short message shown.
TEST(ImageSwitch, TurnsOnTouchOnlyWithANetwork)
{
    const auto clock = std::make_shared<dispatch::ManualClock>(500.0);
    dispatch::ScopedClock scope(clock);
    apptest::LaunchedApp app;
    struct Case {
        const char* name;
        int network;  // 0 none, 1 mobile, 2 WiFi
        bool startsOn;
        bool touched;  // else setOn(!startsOn) from code
        bool endsOn;
        int actions;
        bool message;
    };
    const Case cases[] = {
        {"WiFi, on, touched", 2, true, true, false, 1, false},
        {"mobile, off, touched", 1, false, true, true, 1, false},
        {"no network, on, touched", 0, true, true, true, 0, true},
        {"no network, off, touched", 0, false, true, false, 0, true},
        {"no network, set from code", 0, true, false, false, 0, false},
    };
    const std::string noNetwork = apptest::tableText("31", "STR_PUBLIC_NetDisabled");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchTestNetwork network(c.network);
        auto sw = std::make_shared<ZKSwitch>(gfx::Rect{300, 200, 49, 19});
        app->window()->addSubview(sw);
        sw->setOn(c.startsOn);
        int actions = 0;
        sw->addTarget(ui::ControlEventValueChanged, [&](ui::Control&, const ui::Event*) { ++actions; });
        const double startX = sw->backgroundView()->frame().origin.x;
        EXPECT_EQ(startX, c.startsOn ? 0 : -24);

        if (c.touched) {
            ui::Application::shared().sendTouch(ui::TouchPhase::Began, {324, 209});
            // The value and the actions come as the finger goes down.
            EXPECT_EQ(sw->isOn(), c.endsOn);
            EXPECT_EQ(actions, c.actions);
            ui::Application::shared().sendTouch(ui::TouchPhase::Ended, {324, 209});
        } else {
            sw->setOn(!c.startsOn);
        }
        const double endX = c.endsOn ? 0 : -24;
        if (c.touched && c.actions > 0) {
            clock->advance(0.125);
            dispatch::drainMain();
            const double midX = sw->backgroundView()->presentationFrame().origin.x;
            EXPECT_GT(midX, std::min(startX, endX));
            EXPECT_LT(midX, std::max(startX, endX));
        } else {
            EXPECT_EQ(sw->backgroundView()->presentationFrame().origin.x, endX);
        }
        clock->advance(0.2);
        dispatch::drainMain();
        EXPECT_EQ(sw->backgroundView()->presentationFrame().origin.x, endX);
        EXPECT_EQ(sw->isOn(), c.endsOn);
        EXPECT_EQ(actions, c.actions);
        auto hud = ui::ProgressHUD::HUDForView(*app->window());
        if (hud && !hud->isShowing()) hud = nullptr;
        EXPECT_EQ(hud != nullptr, c.message);
        if (hud) {
            EXPECT_EQ(hud->labelText(), noNetwork);
        }

        sw->removeFromSuperview();
        for (int i = 0; i < 5; ++i) {  // the message goes
            clock->advance(1);
            dispatch::drainMain();
        }
        const auto gone = ui::ProgressHUD::HUDForView(*app->window());
        ASSERT_FALSE(gone && gone->isShowing());
    }
}

class FinSpinner : public uitest::UiTest {
protected:
    // The alpha drawn at the middle of fin `fin` of a 20 x 20 spinner (fins 2 x 5 around a radius
    // of 5, fin 0 at the top, the others clockwise), rendered at 4 pixels per point.
    static double finAlpha(ZKActivityIndicatorView& view, int fin)
    {
        constexpr double kScale = 4;
        const gfx::Image image = ui::Renderer::renderView(view, kScale);
        const double angle = fin * std::numbers::pi / 6;
        const double x = 10 + 7.5 * std::sin(angle);
        const double y = 10 - 7.5 * std::cos(angle);
        return image.pixel(int(x * kScale), int(y * kScale)).alpha();
    }
};

// The fins' alphas by pixel probes: at tick 0 every fin is full (the indices behind the first
// fin are negative and count as 0); from tick 11 on, the full fin has moved eleven places and
// the others fade behind it by twelfths.
TEST_F(FinSpinner, FinsFadeBehindTheStep)
{
    auto view = ZKActivityIndicatorView::initWithActivityIndicatorStyle(ZKActivityIndicatorView::White);
    ASSERT_EQ(view->frame().size, (gfx::Size{20, 20}));
    view->startAnimating();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(finAlpha(*view, i), 1.0, 0.01);
    }
    for (int t = 0; t < 11; ++t) advance(view->stepDuration());
    ASSERT_EQ(view->currStep(), 11);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(finAlpha(*view, i), 1.0 - double(11 - i) / 12, 0.01);
    }
    advance(view->stepDuration());
    EXPECT_NEAR(finAlpha(*view, 0), 1.0 - 0 / 12.0, 0.01);
    EXPECT_NEAR(finAlpha(*view, 1), 1.0 - 11 / 12.0, 0.01);
}

// Starting twice keeps one timer, counting from the second start; stopping a spinner that hides
// when stopped hides it and its count stays.
TEST_F(FinSpinner, OneTimerAndHiddenWhenStopped)
{
    auto view = std::make_shared<ZKActivityIndicatorView>();
    view->setHidesWhenStopped(true);
    view->startAnimating();
    advance(0.05);
    view->startAnimating();
    EXPECT_FALSE(view->isHidden());
    advance(0.1);
    EXPECT_EQ(view->currStep(), 1);
    advance(0.1);
    EXPECT_EQ(view->currStep(), 2);
    view->stopAnimating();
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(view->isAnimating());
    advance(1);
    EXPECT_EQ(view->currStep(), 2);
}

// Each style's size and colour; an unknown style is an error that changes nothing (and stops
// nothing).
TEST_F(FinSpinner, StylesSizeTheSpinner)
{
    struct Case {
        int style;
        double side;
        gfx::Color color;
    };
    const Case cases[] = {
        {0, 34, gfx::Color::whiteColor()},
        {1, 20, gfx::Color::whiteColor()},
        {2, 20, gfx::Color::darkGrayColor()},
        {7, 20, gfx::Color::darkGrayColor()},  // keeps style 2
        {-1, 20, gfx::Color::darkGrayColor()},
    };
    auto view = std::make_shared<ZKActivityIndicatorView>(gfx::Rect{30, 40, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        view->setActivityIndicatorViewStyle(c.style);
        EXPECT_EQ(view->frame(), (gfx::Rect{30, 40, c.side, c.side}));
        EXPECT_EQ(view->color(), c.color);
    }
}

}  // namespace
