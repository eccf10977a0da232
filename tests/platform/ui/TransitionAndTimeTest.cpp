/*
 * Checks push transitions on a view's layer and the notices the application posts when the clock,
 * day or time zone changes. Transitions are started with a completion that records whether they
 * finished, then moved along by advancing the fixture's manual clock. The time test feeds the
 * application two samples and compares the notifications seen with the expected ones. One test
 * leaves the fixture out to see what happens without a manual clock.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Rect;

// A plain `TEST` installs no manual clock. The completion must then have run with true before
// `addPushTransition` returns, whatever the duration, so nothing is waited for.
TEST(PushTransitionRealClock, EndsAtOnce)
{
    ui::View view(Rect{0, 0, 40, 20});
    std::vector<bool> stops;
    view.layer().addPushTransition(ui::TransitionEdge::Bottom, 0.25, ui::AnimationCurve::EaseInOut,
                                   [&](bool finished) { stops.push_back(finished); });
    EXPECT_EQ(stops, (std::vector<bool>{true}));
    EXPECT_FALSE(view.layer().hasRunningTransition());
}

class PushTransitionTest : public uitest::UiTest {};

TEST_F(PushTransitionTest, ContentSlidesInFromTheEdgeOverTheDuration)
{
    struct Case {
        ui::TransitionEdge from;
        gfx::Size start;  // the offset when the transition begins
    };
    // The offset is the view's full extent towards the edge the content comes from: the height of
    // 20 for top and bottom, the width of 40 for left and right. From the bottom it goes (0, 20),
    // (0, 10) at half time, then (0, 0).
    const Case cases[] = {
        {ui::TransitionEdge::Bottom, {0, 20}},
        {ui::TransitionEdge::Top, {0, -20}},
        {ui::TransitionEdge::Left, {-40, 0}},
        {ui::TransitionEdge::Right, {40, 0}},
    };
    for (const Case& c : cases) {
        ui::View view(Rect{0, 0, 40, 20});
        std::vector<bool> stops;
        view.layer().addPushTransition(c.from, 1, ui::AnimationCurve::Linear,
                                       [&](bool finished) { stops.push_back(finished); });
        // The full offset applies at once, before the clock has moved, so the content does not
        // flash in its final place.
        EXPECT_EQ(view.layer().transitionOffset(), c.start);
        advance(0.5);
        EXPECT_EQ(view.layer().transitionOffset(), (gfx::Size{c.start.width / 2, c.start.height / 2}));
        EXPECT_TRUE(stops.empty());
        advance(0.5);
        EXPECT_EQ(stops, (std::vector<bool>{true}));
        EXPECT_EQ(view.layer().transitionOffset(), (gfx::Size{0, 0}));
    }
}

TEST_F(PushTransitionTest, RenderShowsTheContentMovingInsideTheBounds)
{
    auto canvas = std::make_shared<ui::View>(Rect{0, 0, 40, 60});
    // The panel covers y 20 to 40 of a taller canvas, which leaves room below it to notice content
    // that is not clipped.
    auto panel = std::make_shared<ui::View>(Rect{0, 20, 40, 20});
    panel->setBackgroundColor(gfx::Color::redColor());
    canvas->addSubview(panel);
    panel->layer().addPushTransition(ui::TransitionEdge::Bottom, 1, ui::AnimationCurve::Linear);
    // Half way, the offset is 10, so the content lies at y 30 to 50 and is cut off at 40. Row 25
    // is above it, row 35 inside it and row 45 in the clipped part.
    advance(0.5);
    const gfx::Image half = ui::Renderer::renderView(*canvas);
    EXPECT_EQ(half.pixel(20, 25).alpha(), 0);               // the upper half of the bounds is still empty
    EXPECT_EQ(half.pixel(20, 35), gfx::Color::redColor());  // the content has come half way in
    EXPECT_EQ(half.pixel(20, 45).alpha(), 0);               // nothing shows below the bounds
    advance(0.5);
    EXPECT_EQ(ui::Renderer::renderView(*canvas).pixel(20, 25), gfx::Color::redColor());
}

TEST_F(PushTransitionTest, ReplacedRemovedOrDestroyedTransitionsStopEarlyOrNever)
{
    ui::View view(Rect{0, 0, 40, 20});
    std::vector<std::string> stops;
    view.layer().addPushTransition(ui::TransitionEdge::Bottom, 1, ui::AnimationCurve::Linear,
                                   [&](bool f) { stops.push_back(f ? "first finished" : "first cut"); });
    // Starting a second transition replaces the first, whose completion gets false.
    view.layer().addPushTransition(ui::TransitionEdge::Top, 1, ui::AnimationCurve::Linear,
                                   [&](bool f) { stops.push_back(f ? "second finished" : "second cut"); });
    view.layer().removeAllAnimations();
    // Goes well past both durations, to show that a transition already cut does not report a
    // second time.
    advance(2);
    EXPECT_EQ(stops, (std::vector<std::string>{"first cut", "second cut"}));

    // Declared outside the block so that it outlives the view; destroying a view with a running
    // transition must not call the completion, even once its time has passed.
    bool called = false;
    {
        ui::View gone(Rect{0, 0, 40, 20});
        gone.layer().addPushTransition(ui::TransitionEdge::Bottom, 1, ui::AnimationCurve::Linear,
                                       [&](bool) { called = true; });
    }
    advance(2);
    EXPECT_FALSE(called);
}

class TimeChangeTest : public uitest::UiTest {};

TEST_F(TimeChangeTest, ClockJumpsMidnightsAndZoneChangesAreAnnounced)
{
    using Sample = ui::Application::TimeSample;
    struct Case {
        const char* what;
        Sample next;  // after {wall 1000, monotonic 50, day 7, "CST 28800"}
        std::vector<std::string> posted;
    };
    const std::string clock = ui::Application::kSystemClockDidChangeNotification;
    const std::string significant = ui::Application::kSignificantTimeChangeNotification;
    // What counts is how far the wall time moved against the monotonic time. 1000 to 1100 against
    // 50 to 60 is 100 seconds against 10, a jump; 30.5 against 30 is tolerated as drift. A new day
    // or zone is announced separately, so a jump into another day posts both, the clock notice
    // first.
    const Case cases[] = {
        {"time passes", {1030, 80, 7, "CST 28800"}, {}},
        {"a small drift", {1030.5, 80, 7, "CST 28800"}, {}},
        {"clock set forward", {1100, 60, 7, "CST 28800"}, {clock}},
        {"clock set back", {990, 60, 7, "CST 28800"}, {clock}},
        {"midnight", {1010, 60, 8, "CST 28800"}, {significant}},
        {"new zone", {1010, 60, 7, "JST 32400"}, {significant}},
        {"clock set to another day", {90000, 60, 8, "CST 28800"}, {clock, significant}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& app = ui::Application::shared();
        // The expectations need the previous case's last sample to be forgotten here; otherwise
        // going back from, say, day 8 to day 7 would itself be announced.
        app.stopTimeWatch();
        std::vector<std::string> posted;
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const std::string& name : {clock, significant}) {
            // `name` is captured by value because the list it comes from is gone after the loop,
            // while the callbacks run later.
            center.addObserver(
                this, [&posted, name](const ns::Notification&) { posted.push_back(name); }, name);
        }
        // The baseline sample. The observers are already in place, so a notification posted for it
        // would fail the case.
        app.noteTime({1000, 50, 7, "CST 28800"});
        app.noteTime(c.next);
        // Removes both observers at once. Left registered, they would write to this round's
        // `posted` after it is destroyed.
        center.removeObserver(this);
        EXPECT_EQ(posted, c.posted);
    }
}

}  // namespace
