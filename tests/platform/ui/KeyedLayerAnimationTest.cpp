// Animations added to a layer under a key: found and removed by key, drawn by the clock's time,
// never ended by the real clock, and keeping the desktop window drawing while shown.
#include <cmath>
#include <limits>
#include <memory>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// A wobble of the transform about the z axis, as an edit mode's shake is made.
ui::BasicAnimation wobble(double repeatCount)
{
    ui::BasicAnimation a;
    a.keyPath = "transform";
    a.fromValue = gfx::AffineTransform::makeRotation(-0.03);
    a.toValue = gfx::AffineTransform::makeRotation(0.03);
    a.duration = 0.25;
    a.repeatCount = repeatCount;
    return a;
}

// The rotation angle a transform stands for.
double angleOf(const gfx::AffineTransform& t) { return std::atan2(t.b, t.a); }

class KeyedLayerAnimation : public uitest::UiTest {};

// The drawn angle follows the clock inside every cycle and starts over at each cycle's end; the
// model transform and the frame stay as they were, so touches and layout ignore the wobble.
TEST_F(KeyedLayerAnimation, DrawsByTheClockAndLeavesTheModelAlone)
{
    auto view = std::make_shared<ui::View>(gfx::Rect{100, 100, 90, 100});
    view->layer().addAnimationforKey(wobble(std::numeric_limits<float>::max()), "shakeAnimation");
    struct Step {
        double advance;
        double angle;
    };
    // Linear over 0.25 s from -0.03 to +0.03, not reversing.
    const Step steps[] = {{0, -0.03}, {0.125, 0}, {0.0625, 0.015}, {0.0625, -0.03}, {10.0625, -0.015}};
    for (const Step& s : steps) {
        advance(s.advance);
        SCOPED_TRACE(dispatch::clock()->now());
        // The matrices are mixed entry by entry, which turns a small angle almost exactly.
        EXPECT_NEAR(angleOf(view->presentationTransform()), s.angle, 1e-5);
    }
    EXPECT_TRUE(view->transform().isIdentity());
    EXPECT_EQ(view->frame(), (gfx::Rect{100, 100, 90, 100}));
    EXPECT_TRUE(view->layer().animationForKey("shakeAnimation"));
}

// Keys: a second animation under a key replaces the first; removal by key leaves the others;
// removing every animation removes keyed ones too; a finite animation goes once over.
TEST_F(KeyedLayerAnimation, FoundReplacedAndRemovedByKey)
{
    ui::View view(gfx::Rect{0, 0, 10, 10});
    ui::Layer& layer = view.layer();
    layer.addAnimationforKey(wobble(INFINITY), "a");
    auto slower = wobble(INFINITY);
    slower.duration = 1;
    layer.addAnimationforKey(slower, "a");
    layer.addAnimationforKey(wobble(INFINITY), "b");
    EXPECT_EQ(layer.animationKeys(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(layer.animationForKey("a"));
    EXPECT_EQ(layer.animationForKey("a")->duration, 1);

    layer.removeAnimationForKey("a");
    EXPECT_FALSE(layer.animationForKey("a"));
    EXPECT_TRUE(layer.animationForKey("b"));
    layer.removeAllAnimations();
    EXPECT_TRUE(layer.animationKeys().empty());
    EXPECT_TRUE(view.presentationTransform().isIdentity());

    layer.addAnimationforKey(wobble(2), "twice");
    advance(0.49);
    EXPECT_TRUE(layer.animationForKey("twice"));
    advance(0.02);
    EXPECT_FALSE(layer.animationForKey("twice"));
    EXPECT_TRUE(view.presentationTransform().isIdentity());

    // Nothing that cannot run is kept.
    auto still = wobble(INFINITY);
    still.duration = 0;
    layer.addAnimationforKey(still, "still");
    layer.addAnimationforKey(wobble(INFINITY), "");
    EXPECT_TRUE(layer.animationKeys().empty());
}

// The desktop window draws a new frame while a shown view's layer has a keyed animation, and
// stops once it is removed or the view is no longer shown.
TEST_F(KeyedLayerAnimation, KeepsTheShownScreenDrawing)
{
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto view = std::make_shared<ui::View>(gfx::Rect{10, 10, 20, 20});
    window->addSubview(view);
    (void)ui::Renderer::renderScreen(1);
    EXPECT_FALSE(ui::Renderer::needsFrame());

    view->layer().addAnimationforKey(wobble(INFINITY), "shake");
    for (int frame = 0; frame < 3; ++frame) {
        (void)ui::Renderer::renderScreen(1);
        advance(0.1);
        EXPECT_TRUE(ui::Renderer::needsFrame()) << frame;
    }
    view->setHidden(true);
    (void)ui::Renderer::renderScreen(1);
    EXPECT_FALSE(ui::Renderer::needsFrame());
    view->setHidden(false);
    view->removeFromSuperview();
    (void)ui::Renderer::renderScreen(1);
    EXPECT_FALSE(ui::Renderer::needsFrame());
    window->addSubview(view);
    view->layer().removeAnimationForKey("shake");
    (void)ui::Renderer::renderScreen(1);
    EXPECT_FALSE(ui::Renderer::needsFrame());
}

// Under the real clock view animations end at once; a keyed animation that repeats forever
// does not: it is still there and drawn away from the model.
TEST(KeyedLayerAnimationRealClock, NeverEnds)
{
    ASSERT_FALSE(ui::Animator::clockIsManual());
    ui::View view(gfx::Rect{0, 0, 10, 10});
    view.layer().addAnimationforKey(wobble(std::numeric_limits<float>::max()), "shakeAnimation");
    const auto animation = view.layer().animationForKey("shakeAnimation");
    ASSERT_TRUE(animation);
    EXPECT_TRUE(animation->repeatsForever());
    EXPECT_FALSE(view.presentationTransform().isIdentity());
    EXPECT_LE(animation->beginTime, dispatch::clock()->now());
}

}  // namespace
