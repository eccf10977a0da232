/*
 * Builds a fixed scene of two windows, renders it and checks single pixels against a table of
 * expected colours. The fixture's constructor makes the scene anew for each test. expectScene then
 * reads the same table at scale 1, from a PNG written and read back, and at scale 2, straight from
 * the renderer. The remaining tests look at a frame caught halfway through an animation, at one
 * view rendered without the screen, and at where a label's ink starts and ends. Scene and table
 * share their coordinates, so a view that moves needs its samples moved too.
 */
#include <numbers>

#include "platform/graphics/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using gfx::Color;
using gfx::Point;
using gfx::Rect;

std::shared_ptr<ui::View> box(const Rect& frame, Color color)
{
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(color);
    return v;
}

// One screen with what the drawing code must get right: backgrounds, rounded corners and
// borders, hidden and translucent views, clipping, a turned view, text, and a second window
// of a higher level on top.
class RenderTest : public uitest::UiTest {
protected:
    RenderTest()
    {
        // Default member initialisers run before this body, so both windows and the label already
        // exist here.
        main->setBackgroundColor(Color::whiteColor());
        main->addSubview(box({100, 100, 200, 100}, Color::redColor()));
        auto rounded = box({400, 100, 200, 200}, Color::blueColor());
        rounded->layer().setCornerRadius(40);
        rounded->layer().setBorderWidth(4);
        rounded->layer().setBorderColor(Color::greenColor());
        main->addSubview(rounded);
        auto hidden = box({700, 100, 100, 100}, Color::blackColor());
        hidden->setHidden(true);
        main->addSubview(hidden);
        auto faded = box({700, 300, 100, 100}, Color::blackColor());
        faded->setAlpha(0.5);
        main->addSubview(faded);
        auto clipper = box({100, 400, 100, 100}, Color::whiteColor());
        clipper->setClipsToBounds(true);
        // The child is 300 wide in a parent of 100, so unclipped it would reach x 400; the samples
        // at x 150 and x 250 tell the two outcomes apart.
        clipper->addSubview(box({0, 0, 300, 50}, Color::redColor()));
        main->addSubview(clipper);
        auto turned = box({450, 490, 100, 20}, Color::blackColor());
        // The turn is about the view's centre, (500, 500): the bar that spanned x 450 to 550 now
        // spans y 450 to 550, and only x 490 to 510.
        turned->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
        main->addSubview(turned);
        label->setText("Kovalt 你好");
        label->setFont(gfx::Font::boldSystemFont(24));
        main->addSubview(label);
        main->makeKeyAndVisible();
        alert->setWindowLevel(ui::WindowLevelAlert);
        alert->setBackgroundColor(Color::magentaColor());
        alert->makeKeyAndVisible();
    }

    std::shared_ptr<ui::Window> main = std::make_shared<ui::Window>();
    std::shared_ptr<ui::Window> alert = std::make_shared<ui::Window>(Rect{900, 700, 50, 50});
    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>(Rect{100, 600, 300, 40});
};

struct Sample {
    // Names the sample in a failure message.
    const char* what;
    // In points, not pixels; expectScene multiplies by the scale, so one table serves both scales.
    Point at;
    Color expected;
};

// The corner sample lies outside the curve: the corner's circle is centred on (440, 140) with
// radius 40, and (403, 103) is about 52 away. The border sample at x 401.5 is inside the band from
// x 400 to 404.
const Sample kSamples[] = {
    {"window background", {10, 10}, Color::whiteColor()},
    {"plain box", {200, 150}, Color::redColor()},
    {"rounded box middle", {500, 200}, Color::blueColor()},
    {"rounded corner cut away", {403, 103}, Color::whiteColor()},
    {"border on the straight edge", {401.5, 200}, Color::greenColor()},
    {"hidden view not drawn", {750, 150}, Color::whiteColor()},
    {"half-transparent black over white", {750, 350}, Color::white(0.5)},
    {"child clipped inside its parent", {150, 425}, Color::redColor()},
    {"child clipped outside its parent", {250, 425}, Color::whiteColor()},
    {"turned bar reaches down", {500, 545}, Color::blackColor()},
    {"turned bar no longer wide", {545, 500}, Color::whiteColor()},
    {"higher window on top", {925, 725}, Color::magentaColor()},
};

void expectScene(const gfx::Image& image, double scale)
{
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), static_cast<int>(1024 * scale));
    EXPECT_EQ(image.pixelHeight(), static_cast<int>(768 * scale));
    for (const auto& s : kSamples) {
        SCOPED_TRACE(s.what);
        // The cast picks the pixel that holds the point: x 401.5 gives 401 at scale 1 and 803 at
        // scale 2.
        const Color c = image.pixel(static_cast<int>(s.at.x * scale), static_cast<int>(s.at.y * scale));
        EXPECT_NEAR(c.red(), s.expected.red(), 0.02);
        EXPECT_NEAR(c.green(), s.expected.green(), 0.02);
        EXPECT_NEAR(c.blue(), s.expected.blue(), 0.02);
        // Expected to be 1 for each sample, so the translucent view has to blend into the white
        // below it and not leave a see-through hole.
        EXPECT_NEAR(c.alpha(), 1, 0.001);
    }
    // The label drew dark glyphs somewhere on the white.
    int dark = 0;
    // These bounds are the label's frame. At scale 2 the loops step over every second pixel, so
    // the number of samples stays at 12000.
    for (int y = 600; y < 640; ++y) {
        for (int x = 100; x < 400; ++x) {
            if (image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)).red() < 0.3) ++dark;
        }
    }
    EXPECT_GT(dark, 50);
}

TEST_F(RenderTest, SceneRendersHeadlessToPng)
{
    kvtest::TempDir dir;
    const auto path = dir / "screen.png";
    // The picture goes through a file, so writing and decoding are checked along with the drawing.
    ASSERT_TRUE(ui::Renderer::writeScreenPng(path));
    gfx::ImageError error = gfx::ImageError::None;
    const gfx::Image decoded = gfx::Image::fromFile(path, &error);
    ASSERT_EQ(error, gfx::ImageError::None);
    expectScene(decoded, 1);
}

TEST_F(RenderTest, SceneRendersAtScaleTwo)
{
    ui::Screen::mainScreen().setScale(2);
    EXPECT_EQ(gfx::Image::screenScale(), 2);
    expectScene(ui::Renderer::renderScreen(), 2);
}

TEST_F(RenderTest, AnimationsDrawWhereThePresentationIs)
{
    auto moving = box({0, 700, 40, 40}, Color::blackColor());
    main->addSubview(moving);
    // The linear curve makes half the time half the way: 400 × 0.5 = 200.
    ui::View::animate(1, 0, ui::AnimationOptionCurveLinear, [&] { moving->setFrame({400, 700, 40, 40}); });
    advance(0.5);
    const gfx::Image frame = ui::Renderer::renderScreen();
    EXPECT_LT(frame.pixel(220, 720).red(), 0.1);  // halfway: x 200 to 240
    // Inside the final frame, x 400 to 440, which has to stay white until the view gets there.
    EXPECT_GT(frame.pixel(420, 720).red(), 0.9);
}

TEST_F(RenderTest, SingleViewRendersAtItsOwnBounds)
{
    auto v = box({300, 300, 20, 10}, Color::redColor());
    // The origin of the bounds maps to pixel (0, 0), so the child at (5, 5) covers pixels 0 to 3
    // both ways. The frame's place, (300, 300), plays no part.
    v->setBounds({5, 5, 20, 10});
    v->addSubview(box({5, 5, 4, 4}, Color::blueColor()));
    const gfx::Image image = ui::Renderer::renderView(*v, 1);
    ASSERT_EQ(image.pixelWidth(), 20);
    EXPECT_EQ(image.pixel(1, 1), Color::blueColor());
    EXPECT_EQ(image.pixel(10, 5), Color::redColor());
}

TEST_F(RenderTest, LabelAlignsItsLine)
{
    struct Case {
        gfx::TextAlignment alignment;
        const char* text;
        double minLeft, maxLeft, minRight, maxRight;  // where the ink may start and end
    };
    const Case cases[] = {
        {gfx::TextAlignment::Left, "Hi", 0, 3, 0, 60},
        {gfx::TextAlignment::Right, "Hi", 140, 200, 195, 200},
        {gfx::TextAlignment::Center, "Hi", 70, 100, 100, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto l = std::make_shared<ui::Label>(Rect{0, 0, 200, 30});
        l->setBackgroundColor(Color::whiteColor());
        l->setTextAlignment(c.alignment);
        l->setText(c.text);
        const gfx::Image image = ui::Renderer::renderView(*l);
        // Starting values that no ink can leave behind: a blank image keeps right at -1, which
        // fails every case's minRight.
        int left = 200, right = -1;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 200; ++x) {
                if (image.pixel(x, y).red() < 0.5) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        EXPECT_GE(left, c.minLeft);
        EXPECT_LE(left, c.maxLeft);
        EXPECT_GE(right, c.minRight);
        EXPECT_LE(right, c.maxRight);
    }
}

}  // namespace
