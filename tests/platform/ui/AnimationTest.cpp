/*
 * Checks that an animated change sets a view's model value at once while its presentation value
 * follows the clock. One case uses the real clock, where the animation is over when the call
 * returns; the others step a manual clock with advance, so values in between can be worked out by
 * hand. Completion blocks push their flag into a vector, which shows both how often they ran and
 * with what result.
 */
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;

TEST(ViewAnimationRealClock, EndsAtOnceWithTheCompletion)
{
    // This case uses no fixture and relies on the clock not being manual; with a manual one the
    // five seconds would have to be stepped through.
    ASSERT_FALSE(ui::Animator::clockIsManual());
    ui::View view(Rect{0, 0, 10, 10});
    std::vector<bool> done;
    ui::View::animate(
        5, [&] { view.setCenter({100, 100}); view.setAlpha(0.5); }, [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(view.presentationCenter(), (Point{100, 100}));
    EXPECT_EQ(view.presentationAlpha(), 0.5);
    EXPECT_FALSE(view.hasRunningAnimations());
}

class AnimationTest : public uitest::UiTest {};

TEST_F(AnimationTest, ManualClockMovesThePresentationAndCompletesAtTheEnd)
{
    ui::View view(Rect{0, 0, 10, 10});  // centre (5, 5)
    std::vector<bool> done;
    ui::View::animate(
        1, 0, ui::AnimationOptionCurveLinear, [&] { view.setCenter({105, 5}); view.setAlpha(0); },
        [&](bool finished) { done.push_back(finished); });
    EXPECT_EQ(view.center(), (Point{105, 5}));  // the model value is final at once
    EXPECT_EQ(view.presentationCenter(), (Point{5, 5}));
    advance(0.25);
    // A quarter of a linear second: x is 5 + 100 * 0.25 = 30 and alpha is 1 - 0.25 = 0.75.
    EXPECT_NEAR(view.presentationCenter().x, 30, 1e-9);
    EXPECT_NEAR(view.presentationAlpha(), 0.75, 1e-9);
    EXPECT_TRUE(done.empty());
    advance(0.75);
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(view.presentationCenter(), (Point{105, 5}));
    EXPECT_FALSE(view.hasRunningAnimations());
}

TEST_F(AnimationTest, DelayEaseAndOldStyleBlocks)
{
    ui::View view(Rect{0, 0, 10, 10});
    bool stopped = false;
    ui::View::beginAnimations();
    ui::View::setAnimationDuration(1);
    ui::View::setAnimationDelay(0.5);
    ui::View::setAnimationCurve(ui::AnimationCurve::EaseInOut);
    ui::View::setAnimationDidStop([&](bool) { stopped = true; });
    view.setAlpha(0);
    ui::View::commitAnimations();
    advance(0.4);
    EXPECT_EQ(view.presentationAlpha(), 1);  // still waiting for the delay
    advance(0.35);                            // a quarter in: ease-in-out has moved 1/8
    // 0.4 + 0.35 less the delay of 0.5 leaves t = 0.25, and the expected value follows 2 * t * t =
    // 0.125.
    EXPECT_NEAR(view.presentationAlpha(), 1 - 0.125, 1e-9);
    EXPECT_FALSE(stopped);
    advance(1);
    EXPECT_TRUE(stopped);
}

TEST_F(AnimationTest, RemovedAnimationsReportNotFinishedAndEmptyBlocksFinishAtOnce)
{
    ui::View view(Rect{0, 0, 10, 10});
    std::vector<bool> done;
    ui::View::animate(1, [&] { view.setTransform(gfx::AffineTransform::makeScale(2, 2)); },
                      [&](bool f) { done.push_back(f); });
    // Removal makes the presentation jump to the model value and completes with false; advancing
    // past the planned end must not complete it a second time.
    view.layer().removeAllAnimations();
    EXPECT_EQ(view.presentationTransform(), gfx::AffineTransform::makeScale(2, 2));
    advance(1);
    EXPECT_EQ(done, (std::vector<bool>{false}));
    // Nothing is changed in the block, so there is nothing to wait for and true arrives without a
    // clock step.
    ui::View::animate(1, [] {}, [&](bool f) { done.push_back(f); });
    EXPECT_EQ(done, (std::vector<bool>{false, true}));
    ui::View::performWithoutAnimation([&] {
        ui::View::animate(1, [&] { view.setAlpha(0.2); });
    });
    EXPECT_EQ(view.presentationAlpha(), 0.2);
}

TEST_F(AnimationTest, ANewAnimationStartsFromWhereTheOldOneIs)
{
    ui::View view(Rect{0, 0, 10, 10});
    ui::View::animate(1, 0, ui::AnimationOptionCurveLinear, [&] { view.setCenter({105, 5}); });
    advance(0.5);
    ui::View::animate(1, 0, ui::AnimationOptionCurveLinear, [&] { view.setCenter({55, 5}); });
    // Halfway from 5 to 105 is 55, which is also the new target, so the view stands still.
    // Starting from the old model value would show 105 here.
    EXPECT_NEAR(view.presentationCenter().x, 55, 1e-9);
    advance(0.5);
    EXPECT_NEAR(view.presentationCenter().x, 55, 1e-9);  // from 55 to 55
    advance(1);
    EXPECT_EQ(view.presentationFrame(), (Rect{50, 0, 10, 10}));
}

TEST_F(AnimationTest, AnimatedViewsTakeTouchesOnlyWhenTheBlockAllowsIt)
{
    auto view = std::make_shared<ui::View>(Rect{0, 0, 100, 100});
    ui::View::animate(1, [&] { view->setAlpha(0.5); });
    // The point lies inside the view, so only the running animation can make the hit test fail;
    // once it ends, the same point hits even at alpha 0.5.
    EXPECT_EQ(view->hitTest({50, 50}, nullptr), nullptr);
    advance(1);
    EXPECT_EQ(view->hitTest({50, 50}, nullptr), view);
    ui::View::animate(1, 0, ui::AnimationOptionAllowUserInteraction, [&] { view->setAlpha(1); });
    EXPECT_TRUE(view->hasRunningAnimations());
    EXPECT_EQ(view->hitTest({50, 50}, nullptr), view);
}

}  // namespace
