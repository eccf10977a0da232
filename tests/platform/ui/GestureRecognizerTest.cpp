/*
 * Drives tap, long press, pan and pinch recognizers with scripted touches and checks what they
 * report and what the view beneath them still receives. A script played by the fixture sends
 * touches through the shared application and moves time forward between them. Two logs collect the
 * outcome: the recognizers' actions append state names to one list, while the view appends a
 * letter for each touch callback. Comparing both shows whether a gesture was recognized and
 * whether it took the touch from the view. The logs grow until a test clears them, so later
 * expectations in a test include the earlier entries.
 */
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;
using ui::GestureRecognizerState;
using ui::TouchPhase;

const char* name(GestureRecognizerState s)
{
    switch (s) {
    case GestureRecognizerState::Possible: return "possible";
    case GestureRecognizerState::Began: return "began";
    case GestureRecognizerState::Changed: return "changed";
    case GestureRecognizerState::Ended: return "ended";
    case GestureRecognizerState::Cancelled: return "cancelled";
    case GestureRecognizerState::Failed: return "failed";
    }
    return "?";
}

// Logs one letter per callback, so a whole touch history compares as one string: "be" is a touch
// the view kept to its end, "bc" one that was cancelled before the view saw it end.
class TouchLog : public ui::View {
public:
    using View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event*) override { calls += "b"; }
    void touchesMoved(const ui::TouchSet&, const ui::Event*) override { calls += "m"; }
    void touchesEnded(const ui::TouchSet&, const ui::Event*) override { calls += "e"; }
    void touchesCancelled(const ui::TouchSet&, const ui::Event*) override { calls += "c"; }
    std::string calls;
};

// A window with a 300 x 300 view at (100, 100); recognizers go on the view and actions log
// the states they are called in.
class GestureTest : public uitest::UiTest {
protected:
    // The in-class initialisers of the window and the view have run before this body, so both
    // exist here.
    GestureTest()
    {
        window->addSubview(view);
        window->makeKeyAndVisible();
    }

    // Makes a recognizer of type R on the view. All recognizers made here log into the same list
    // without saying which one spoke, so a test with two of them must tell them apart by the
    // sequence.
    template <class R>
    std::shared_ptr<R> attach()
    {
        auto r = std::make_shared<R>();
        r->addAction([this](ui::GestureRecognizer& g) { states.push_back(name(g.state())); });
        view->addGestureRecognizer(r);
        return r;
    }

    // A script of touch steps: 'd' down, 'm' move, 'u' up, 'c' cancel at a point, 'w' wait.
    struct Step {
        // A touch step uses the point and ignores the wait; a 'w' step does the reverse, which is
        // why scripts give it an empty point.
        char kind;
        Point at;
        double wait = 0;
    };
    // Nothing is reset between calls, so a finger put down in one script may be moved or lifted by
    // the next, letting a test check the logs in mid-gesture. An unknown kind is skipped silently.
    void play(const std::vector<Step>& steps)
    {
        auto& app = ui::Application::shared();
        for (const auto& s : steps) {
            switch (s.kind) {
            case 'd': app.sendTouch(TouchPhase::Began, s.at); break;
            case 'm': app.sendTouch(TouchPhase::Moved, s.at); break;
            case 'u': app.sendTouch(TouchPhase::Ended, s.at); break;
            case 'c': app.sendTouch(TouchPhase::Cancelled, s.at); break;
            case 'w': advance(s.wait); break;
            }
        }
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<TouchLog> view = std::make_shared<TouchLog>(Rect{100, 100, 300, 300});
    std::vector<std::string> states;
};

struct TapCase {
    const char* name;
    int tapsRequired;
    std::vector<char> script;  // d/u pairs at (200, 200), 'w' waits 0.2 s, 'x' moves 20 points
    std::vector<std::string> states;
};

TEST_F(GestureTest, TapRecognizesTheRequiredTapsAndNothingElse)
{
    // One wait of 0.2 s between the taps still makes a double tap, while two waits, 0.4 s, come
    // too late.
    const TapCase cases[] = {
        {"single tap", 1, {'d', 'u'}, {"ended"}},
        {"moving too far fails", 1, {'d', 'x', 'u'}, {}},
        {"double tap", 2, {'d', 'u', 'w', 'd', 'u'}, {"ended"}},
        {"one tap of two fails when the second is late", 2, {'d', 'u', 'w', 'w', 'd', 'u'}, {}},
        {"recognizes again after a reset", 1, {'d', 'u', 'w', 'd', 'u'}, {"ended", "ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        auto tap = attach<ui::TapGestureRecognizer>();
        tap->setNumberOfTapsRequired(c.tapsRequired);
        std::vector<Step> steps;
        for (char k : c.script) {
            // Turns the short codes into steps; 'x' becomes a move from (200, 200) to (220, 200),
            // enough to make a tap fail.
            if (k == 'w') steps.push_back({'w', {}, 0.2});
            else if (k == 'x') steps.push_back({'m', {220, 200}});
            else steps.push_back({k, {200, 200}});
        }
        play(steps);
        advance(1);  // lets a pending wait for the next tap run out
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(tap->state(), GestureRecognizerState::Possible);
        view->removeGestureRecognizer(tap.get());
    }
}

TEST_F(GestureTest, RecognizedTapCancelsTheViewsTouches)
{
    attach<ui::TapGestureRecognizer>();
    play({{'d', {200, 200}}, {'u', {200, 200}}});
    EXPECT_EQ(view->calls, "bc");
    auto other = attach<ui::TapGestureRecognizer>();
    // The front recognizer is the first one attached. It has to go, since it would still cancel
    // the view's touches and hide the effect of the setting on the other.
    view->removeGestureRecognizer(view->gestureRecognizers().front().get());
    other->setCancelsTouchesInView(false);
    view->calls.clear();
    play({{'w', {}, 1}, {'d', {200, 200}}, {'u', {200, 200}}});
    EXPECT_EQ(view->calls, "be");
}

class RefusingDelegate : public ui::GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& r, const ui::Touch& t) override
    {
        // Only touches in the left half of the view.
        return t.locationInView(r.view()).x < 150;
    }
};

TEST_F(GestureTest, DelegateCanKeepTouchesFromTheRecognizer)
{
    auto tap = attach<ui::TapGestureRecognizer>();
    auto delegate = std::make_shared<RefusingDelegate>();
    tap->setDelegate(delegate);
    play({{'d', {350, 200}}, {'u', {350, 200}}});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(view->calls, "be");  // the view still got its touch
    play({{'w', {}, 1}, {'d', {150, 200}}, {'u', {150, 200}}});
    EXPECT_EQ(states, (std::vector<std::string>{"ended"}));
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationWithTheFingerStill)
{
    auto press = attach<ui::LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0.5);
    press->setAllowableMovement(10);
    // Moving 5 points stays within the allowed 10, and 0.4 s is short of the 0.5 s needed; the
    // further 0.1 s below completes it.
    play({{'d', {200, 200}}, {'w', {}, 0.4}, {'m', {205, 200}}});
    EXPECT_TRUE(states.empty());
    play({{'w', {}, 0.1}});
    EXPECT_EQ(states, (std::vector<std::string>{"began"}));
    EXPECT_EQ(view->calls, "bmc");  // the view's touch is cancelled once the press begins
    // This move goes far beyond the allowed 10 points, yet reports a change instead of failing:
    // the limit holds only until the press has begun. The final point (260, 230) is (160, 130) in
    // the view.
    play({{'m', {260, 230}}, {'u', {260, 230}}});
    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed", "ended"}));
    EXPECT_EQ(press->locationInView(view.get()), (Point{160, 130}));
}

TEST_F(GestureTest, LongPressFailsOnMovementOrEarlyLift)
{
    auto press = attach<ui::LongPressGestureRecognizer>();
    // Runs on the recognizer's default limits: 11 points of movement is too far, and in the next
    // script a lift after 0.3 s is too early. The one-second waits would let a press that had not
    // failed begin.
    play({{'d', {200, 200}}, {'m', {200, 211}}, {'w', {}, 1}, {'u', {200, 211}}});
    play({{'d', {200, 200}}, {'w', {}, 0.3}, {'u', {200, 200}}, {'w', {}, 1}});
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(press->state(), GestureRecognizerState::Possible);
}

TEST_F(GestureTest, PanReportsTranslationVelocityAndStates)
{
    auto pan = attach<ui::PanGestureRecognizer>();
    std::vector<Point> translations;
    // A second action on the same recognizer, run along with the logging one. It captures the
    // pointer by reference, so the recognizer does not own itself.
    pan->addAction([&](ui::GestureRecognizer&) { translations.push_back(pan->translationInView(view.get())); });
    play({{'d', {200, 200}}, {'w', {}, 0.2}, {'m', {205, 200}}});
    EXPECT_TRUE(states.empty());  // within the hysteresis
    play({{'w', {}, 0.2}, {'m', {220, 200}}, {'w', {}, 0.2}, {'m', {240, 210}}});
    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed"}));
    // Translation counts from where the finger went down, (200, 200), not from where the pan
    // began, (220, 200).
    EXPECT_EQ(translations.back(), (Point{40, 10}));
    // Only the last move falls in the velocity window: 20 right and 10 down in 0.2 s.
    const Point v = pan->velocityInView(view.get());
    EXPECT_NEAR(v.x, 100, 1e-6);
    EXPECT_NEAR(v.y, 50, 1e-6);
    // Restarts the count at the finger's present place, (240, 210), so the move to (250, 215)
    // reads as (10, 5).
    pan->setTranslation({0, 0}, view.get());
    play({{'w', {}, 0.05}, {'m', {250, 215}}, {'u', {250, 215}}});
    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed", "changed", "ended"}));
    EXPECT_EQ(translations.back(), (Point{10, 5}));
    EXPECT_EQ(view->calls, "bmc");  // cancelled when the pan began
}

TEST_F(GestureTest, PinchReportsScaleVelocityAndStatesAndIgnoresOneFinger)
{
    auto pinch = attach<ui::PinchGestureRecognizer>();
    auto& app = ui::Application::shared();
    app.sendTouch(TouchPhase::Began, {200, 250}, 1);
    app.sendTouch(TouchPhase::Began, {300, 250}, 2);
    // The fingers start 100 points apart; 103 is not yet a pinch.
    app.sendTouch(TouchPhase::Moved, {303, 250}, 2);
    EXPECT_EQ(pinch->state(), GestureRecognizerState::Possible) << "within the hysteresis";
    for (int i = 1; i <= 4; ++i) {
        advance(0.05);
        // The distance grows to 125, 150, 175 and 200: one "began" and three "changed". The scale
        // is 200 / 100 = 2, measured from the distance at touch-down.
        app.sendTouch(TouchPhase::Moved, {300 + 25.0 * i, 250}, 2);
    }
    EXPECT_DOUBLE_EQ(pinch->scale(), 2);
    EXPECT_GT(pinch->velocity(), 0);
    app.sendTouch(TouchPhase::Ended, {400, 250}, 2);
    // The pinch ended when the first finger lifted, so this lift adds no state.
    app.sendTouch(TouchPhase::Ended, {200, 250}, 1);
    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed", "changed", "changed", "ended"}));
    EXPECT_EQ(view->calls, "bbmcc") << "the pinch took both fingers from the view";
    states.clear();
    play({{'d', {200, 200}}, {'m', {260, 200}}, {'u', {260, 200}}});
    EXPECT_TRUE(states.empty()) << "one finger does not pinch";
}

TEST_F(GestureTest, PanTranslationTurnsWithTheView)
{
    auto pan = attach<ui::PanGestureRecognizer>();
    view->setTransform(gfx::AffineTransform::makeScale(-1, 1));  // mirrored
    play({{'d', {200, 200}}, {'m', {230, 200}}});
    // The same drag of 30 points to the right reads as -30 in the mirrored view's own space, and
    // as 30 when no view is given.
    EXPECT_EQ(pan->translationInView(view.get()), (Point{-30, 0}));
    EXPECT_EQ(pan->translationInView(nullptr), (Point{30, 0}));
    play({{'c', {230, 200}}});
    EXPECT_EQ(states.back(), "cancelled");
}

TEST_F(GestureTest, ARecognizedGestureFailsTheOthersOnItsTouch)
{
    auto pan = attach<ui::PanGestureRecognizer>();
    auto press = attach<ui::LongPressGestureRecognizer>();
    play({{'d', {200, 200}}, {'m', {240, 200}}, {'w', {}, 1}, {'u', {240, 200}}});
    EXPECT_EQ(states, (std::vector<std::string>{"began", "ended"}));  // the pan's; no press
}

TEST_F(GestureTest, ButtonKeepsItsTapFromAnAncestorsTapRecognizer)
{
    auto tap = attach<ui::TapGestureRecognizer>();
    // On the screen the button covers (110, 110) to (190, 150), so the first tap hits it and the
    // one at (300, 300) lands on the view alone.
    auto button = std::make_shared<ui::Button>(Rect{10, 10, 80, 40});
    int clicks = 0;
    button->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { ++clicks; });
    view->addSubview(button);
    play({{'d', {130, 130}}, {'u', {130, 130}}});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(states.empty());
    play({{'w', {}, 1}, {'d', {300, 300}}, {'u', {300, 300}}});  // elsewhere the tap works
    EXPECT_EQ(states, (std::vector<std::string>{"ended"}));
}

TEST_F(GestureTest, DisabledRecognizerSeesNothing)
{
    auto tap = attach<ui::TapGestureRecognizer>();
    tap->setEnabled(false);
    play({{'d', {200, 200}}, {'u', {200, 200}}});
    EXPECT_TRUE(states.empty());
    // The touch runs to its normal end, as a disabled recognizer does not cancel it either.
    EXPECT_EQ(view->calls, "be");
}

}  // namespace
