/*
 * Tests the CSProgressBar widget and the koaGradient colour ramp. For the bar, realProgress is a
 * value within the minimum and maximum, while progress is the fraction of the track that is
 * filled; setting the first derives the second, and the animation raises the first on each timer
 * tick until the end. Drawing has a side effect, as each render also moves the stripes, so the
 * number of renders matters to tests that look at the phase. The gradient tests build ramps from
 * lists of stops and check their locations, axes, mixed colours and painted pixels.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "CSKits/CSProgressBar.h"
#include "CSKits/koaGradient.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Renderer.h"
#include "tests/app/CSKits/WidgetTestSupport.h"

namespace {

using gfx::Color;
using gfx::Rect;

// Gives the bar tests advance(), which the animation test needs to fire ticks; the gradient tests
// need no fixture and use plain TEST.
class ProgressBarTest : public widgettest::WidgetTest {};

TEST_F(ProgressBarTest, RangeSettersKeepTheEndsInOrder)
{
    struct Case {
        const char* what;
        bool setsMin;
        float value;
        float min, max;  // afterwards, from the initial 0...1
    };
    // A setter that would cross the other end is ignored, not clamped: a minimum of 5 against a
    // maximum of 1 leaves 0 to 1. Equal ends are accepted and give an empty range.
    const Case cases[] = {
        {"minimum above the maximum", true, 5, 0, 1},
        {"maximum below the minimum", false, -3, 0, 1},
        {"minimum equal to the maximum", true, 1, 1, 1},
        {"maximum equal to the minimum", false, 0, 0, 0},
        {"plain minimum", true, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bar for each case, so each starts from the range 0 to 1.
        CSProgressBar bar(Rect{0, 0, 200, 6});
        if (c.setsMin) {
            bar.setMinValue(c.value);
        } else {
            bar.setMaxValue(c.value);
        }
        EXPECT_EQ(bar.minValue(), c.min);
        EXPECT_EQ(bar.maxValue(), c.max);
    }
}

TEST_F(ProgressBarTest, RealProgressIsClampedAndShownAsItsPlaceInTheRange)
{
    struct Case {
        float min, max, value;
        float stored, fraction;
    };
    // The fraction is the distance from the minimum over the length of the range: 0.5 in -1 to 1
    // gives 1.5 / 2 = 0.75. Values outside are stored as the nearer end.
    const Case cases[] = {
        {0, 1, 1.7f, 1, 1},          {0, 1, -0.2f, 0, 0},
        {0, 1, 0.25f, 0.25f, 0.25f}, {-1, 1, 0, 0, 0},  // exactly 0 shows 0, not the middle of the range
        {-1, 1, 0.5f, 0.5f, 0.75f},  {-1, 1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " <- " << c.value);
        CSProgressBar bar(Rect{0, 0, 200, 6});
        bar.setMinValue(c.min);
        bar.setMaxValue(c.max);
        bar.setRealProgress(c.value);
        EXPECT_FLOAT_EQ(bar.realProgress(), c.stored);
        EXPECT_FLOAT_EQ(bar.progress(), c.fraction);
    }
}

TEST_F(ProgressBarTest, AnimationDurationSetsTheTickPeriod)
{
    CSProgressBar bar(Rect{0, 0, 200, 6});
    bar.setAnimationDuration(5);
    // The period is a hundredth of the duration, 5 / 100 here; the constructor's second argument
    // is a duration too and gives 10 / 100.
    EXPECT_FLOAT_EQ(bar.timerInterval(), 0.05f);
    EXPECT_FLOAT_EQ(CSProgressBar(Rect{0, 0, 200, 6}, 10).timerInterval(), 0.1f);
}

TEST_F(ProgressBarTest, HidesAtTheEndOnlyWhenNotDisplayedWhenStopped)
{
    struct Case {
        bool displayedWhenStopped;
        float value;
        bool hidden;
    };
    // Both conditions are needed: the flag off and the value at the maximum. Half way the bar
    // stays visible whatever the flag says.
    const Case cases[] = {{true, 1, false}, {true, 0.5f, false}, {false, 0.5f, false}, {false, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.displayedWhenStopped << " " << c.value);
        CSProgressBar bar(Rect{0, 0, 200, 6});
        bar.setDisplayedWhenStopped(c.displayedWhenStopped);
        bar.setProgress(1);  // a full fraction alone hides nothing: realProgress decides
        EXPECT_FALSE(bar.isHidden());
        bar.setRealProgress(c.value);
        EXPECT_EQ(bar.isHidden(), c.hidden);
    }
}

TEST_F(ProgressBarTest, OneTimerTicksUntilTheEndAndKeepsTheBarOnlyThatLong)
{
    auto bar = std::make_shared<CSProgressBar>(Rect{0, 0, 200, 6});
    // The amount added per tick, so four ticks go from 0 to the end.
    bar->setProgressValue(0.25f);
    bar->startAnimation();
    // Held separately so its validity can still be checked after the bar has let go of it.
    const auto timer = bar->animator();
    bar->startAnimation();
    // Starting twice must not add a second timer, or the bar would advance by two steps per
    // period.
    EXPECT_EQ(bar->animator(), timer);
    advance(0.11);
    // One tick has passed. With two timers this would read 0.5.
    EXPECT_FLOAT_EQ(bar->realProgress(), 0.25f);
    bar->stopAnimation();
    EXPECT_EQ(bar->animator(), nullptr);
    EXPECT_FALSE(timer->isValid());
    bar->startAnimation();
    // After a stop, starting again makes a timer and goes on from 0.25 instead of from 0.
    EXPECT_NE(bar->animator(), nullptr);
    // Let go of the bar: the running timer keeps it until the animation reaches the end.
    std::weak_ptr<CSProgressBar> weak = bar;
    bar.reset();
    advance(0.12);
    advance(0.12);
    // Checked with ASSERT because the next line dereferences the locked pointer. Two more ticks
    // have brought the value from 0.25 to 0.75.
    ASSERT_FALSE(weak.expired());
    EXPECT_FLOAT_EQ(weak.lock()->realProgress(), 0.75f);
    // The fourth tick reaches 1, which ends the animation; the timer then drops the last reference
    // and the bar is destroyed.
    advance(0.1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ProgressBarTest, StripesMoveOnePointPerRedrawAndCoverTheFill)
{
    auto bar = std::make_shared<CSProgressBar>(Rect{0, 0, 200, 20});
    std::vector<double> phases;
    // One full cycle plus one: the phase reads 1 to 20 after the first twenty renders, then 0,
    // then 1 again.
    for (int i = 0; i < 22; ++i) {
        (void)ui::Renderer::renderView(*bar);
        phases.push_back(bar->progressOffset());
    }
    std::vector<double> expected;
    for (int i = 1; i <= 20; ++i) expected.push_back(i);
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(phases, expected);

    // A 100-point fill at phase 0 holds the stripes 0 to 25: the last starts at 500.
    bar->setProgressOffset(0);
    // Stripes start 20 apart, 25 * 20 = 500 for the last, and the bounds run from -8 to 510. They
    // reach far past the fill on the right, while their height is that of the fill.
    EXPECT_EQ(bar->stripesInBounds({2, 2, 100, 10}).bounds(), (Rect{-8, 2, 518, 10}));
}

TEST_F(ProgressBarTest, DrawsTheTrackAndAFillEndingFourPointsShortWithoutStripes)
{
    const Color track = Color::rgb(25 / 255.0, 29 / 255.0, 33 / 255.0);
    auto bar = std::make_shared<CSProgressBar>(Rect{0, 0, 200, 20});
    bar->setRadius(4);
    // Progress is still 0, so both samples, near the start and in the middle, must show the bare
    // track.
    const gfx::Image empty = ui::Renderer::renderView(*bar);
    EXPECT_TRUE(widgettest::near(empty.pixel(100, 10), track));
    EXPECT_TRUE(widgettest::near(empty.pixel(10, 10), track));

    bar->setProgress(1);
    const gfx::Image full = ui::Renderer::renderView(*bar);
    EXPECT_GT(full.pixel(194, 9).green(), 0.5);                      // fill up to 198 = w - 4 + inset
    EXPECT_TRUE(widgettest::near(full.pixel(199, 9), track, 0.05));  // track beyond it
    // Without stripe colours a row of the fill is one colour from end to end.
    for (int x = 20; x < 180; x += 7) EXPECT_TRUE(widgettest::near(full.pixel(x, 9), full.pixel(20, 9))) << x;

    bar->setLighterStripeColor(Color::rgb(1, 0, 0));
    bar->setDarkerStripeColor(Color::rgb(0.6, 0, 0));
    const gfx::Image striped = ui::Renderer::renderView(*bar, 1);
    int differing = 0;
    // Counts the pixels of one row that differ from its first sample. More than 40 of 160 must do
    // so, which the evenly coloured fill above would fail.
    for (int x = 20; x < 180; ++x) differing += widgettest::near(striped.pixel(x, 9), striped.pixel(20, 9)) ? 0 : 1;
    EXPECT_GT(differing, 40);
    widgettest::keepSnapshot(striped, "progress_bar_striped");

    // No checks here, only pictures for viewing, named by percentage: 0, 40 and 100.
    for (const float fraction : {0.0f, 0.4f, 1.0f}) {
        bar->setProgress(fraction);
        widgettest::keepSnapshot(ui::Renderer::renderView(*bar, 2),
                                 "progress_bar_" + std::to_string(int(fraction * 100)));
    }
}

TEST(KoaGradient, StopsAreSpreadEvenlyAndMissingColoursGiveFewerStops)
{
    const Color r = Color::redColor(), g = Color::greenColor(), b = Color::blueColor();
    struct Case {
        std::shared_ptr<koaGradient> gradient;
        std::vector<float> locations;  // empty: no gradient
    };
    // Stops are spaced by 1 / (n - 1), so three lie at 0, 0.5 and 1, and a lone one lies at 0. A
    // missing starting colour gives no gradient even when the end is present, while a missing end
    // leaves the one stop. Given locations are kept as they are.
    const Case cases[] = {
        {koaGradient::initWithColors({r, b}), {0, 1}},
        {koaGradient::initWithColors({r, g, b}), {0, 0.5f, 1}},
        {koaGradient::initWithColors({r}), {0}},
        {koaGradient::initWithColors({}), {}},
        {koaGradient::initWithStartingColorendingColor(std::nullopt, b), {}},
        {koaGradient::initWithStartingColorendingColor(r, std::nullopt), {0}},
        {koaGradient::initWithColorsAndLocations({{r, 0.2}, {b, 0.9}}), {0.2f, 0.9f}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        if (c.locations.empty()) {
            EXPECT_EQ(c.gradient, nullptr);
            continue;
        }
        ASSERT_NE(c.gradient, nullptr);
        EXPECT_EQ(c.gradient->colorLocations(), c.locations);
    }
    // Filled with values that differ from the expected ones, so the checks prove that the call
    // writes both outputs.
    std::optional<Color> color = r;
    float location = 0;
    // Index 2 is one past the last stop: the colour is cleared and the location is set to 1.
    koaGradient::initWithColors({r, b})->getColorlocationatIndex(&color, &location, 2);
    EXPECT_EQ(color, std::nullopt);
    EXPECT_EQ(location, 1.0f);
}

TEST(KoaGradient, LinearAxisAndRadialCircle)
{
    const Rect box{0, 0, 100, 50};
    // At 45 degrees the axis passes through the centre (50, 25) and is as long as the box's
    // projection on it: (100 + 50) * 0.7071 = 106.066.
    const auto [start, end] = koaGradient::linearAxis(box, 45);
    EXPECT_NEAR((start.x + end.x) / 2, 50, 1e-9);
    EXPECT_NEAR((start.y + end.y) / 2, 25, 1e-9);
    EXPECT_NEAR(std::hypot(end.x - start.x, end.y - start.y), 106.066, 1e-3);
    // Straight angles start at the box's origin and follow an edge rather than the middle line,
    // which paints the same colours.
    EXPECT_EQ(koaGradient::linearAxis(box, 0), (std::pair<gfx::Point, gfx::Point>{{0, 0}, {100, 0}}));
    EXPECT_EQ(koaGradient::linearAxis(box, 90), (std::pair<gfx::Point, gfx::Point>{{0, 0}, {0, 50}}));

    // The offset moves the centre from x 50 to 40. The radius reaches the farthest corner, 60
    // across and 25 down, and the root of 3600 + 625 is 65.
    const auto circle = koaGradient::radialCircle(box, {-10, 0});
    EXPECT_EQ(circle.center, (gfx::Point{40, 25}));
    EXPECT_DOUBLE_EQ(circle.radius, 65);
    // Away from the origin the circle is the same about the moved centre.
    const auto moved = koaGradient::radialCircle({300, 200, 100, 50}, {-10, 0});
    EXPECT_EQ(moved.center, (gfx::Point{340, 225}));
    EXPECT_DOUBLE_EQ(moved.radius, 65);
}

TEST(KoaGradient, ColourAtALocationWeighsTheStopsAroundIt)
{
    const Color r = Color::redColor(), g = Color::greenColor(), b = Color::blueColor();
    // Both gradients stay alive for the whole test, since the cases hold raw pointers to them.
    const auto two = koaGradient::initWithColors({r, b});
    const auto three = koaGradient::initWithColors({r, g, b});
    struct Case {
        const koaGradient* gradient;
        float t;
        std::optional<Color> color;
    };
    // Locations outside 0 to 1 give no colour instead of the nearest stop. Inside, each neighbour
    // weighs by closeness: 0.25 between red and blue is three quarters red.
    const Case cases[] = {
        {two.get(), -0.1f, std::nullopt},
        {two.get(), 0.25f, Color::rgb(0.75, 0, 0.25)},
        {two.get(), 1.1f, std::nullopt},
        {two.get(), 1.0f, b},
        {three.get(), 0.75f, Color::rgb(0, 0.5, 0.5)},  // half way from green to blue
        {three.get(), 0.5f, g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto got = c.gradient->interpolatedColorAtLocation(c.t);
        // Must stop the test on a mismatch, because the comparison below dereferences the expected
        // colour as well.
        ASSERT_EQ(got.has_value(), c.color.has_value());
        if (got) {
            EXPECT_TRUE(widgettest::near(*got, *c.color, 1e-6));
        }
    }
}

TEST(KoaGradient, FillsOnlyThePathAlongItsAxis)
{
    const auto gradient = koaGradient::initWithColors({Color::redColor(), Color::blueColor()});
    const auto context = gfx::Context::makeBitmap({100, 100});
    // At 90 degrees the colours run down from y 10 to y 50, so the rows 11 and 48 sampled below
    // lie about 0.04 and 0.96 along the axis.
    gradient->drawInRectangle(*context, {10, 10, 80, 40}, 90);
    const gfx::Image image = context->makeImage();
    EXPECT_GT(image.pixel(50, 11).red(), 0.9);   // top: the first colour
    EXPECT_GT(image.pixel(50, 48).blue(), 0.9);  // bottom: the second
    EXPECT_EQ(image.pixel(50, 60).alpha(), 0);   // nothing outside the path
    EXPECT_EQ(image.pixel(5, 30).alpha(), 0);
}

}  // namespace
