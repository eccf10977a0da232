/*
 * Checks coloured text in two ways: its measured size against plain text in the same font, and the
 * pixels it leaves in a bitmap. The fixture points the main bundle at the source tree's resources
 * before the first test and clears that path after the last one, so both tests run with it set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "tests/support/TestSupport.h"

// The attributed text: colour runs over one font, measured like plain text and drawn in each
// run's colour.

namespace {

class AttributedStringTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ns::Bundle::setMainBundlePath(kvtest::sourceDir() / "resources"); }
    static void TearDownTestSuite() { ns::Bundle::setMainBundlePath({}); }
};

TEST_F(AttributedStringTest, MeasuresLikePlainTextAndWrapsToTheWidth)
{
    const gfx::Font font = gfx::Font::systemFont(14);
    gfx::AttributedString text("member left the room", gfx::Color::redColor());
    text.setFont(font);
    const gfx::Size one = text.suggestedSize({1000, 1000});
    EXPECT_NEAR(one.width, gfx::Text::sizeOf("member left the room", font).width, 0.5);
    // A height of 0 sets no limit: the text wraps within 80 points and grows past one and a half
    // lines.
    const gfx::Size wrapped = text.suggestedSize({80, 0});
    EXPECT_LE(wrapped.width, 80);
    EXPECT_GT(wrapped.height, one.height * 1.5);
    // A height for one line keeps one line.
    EXPECT_NEAR(text.suggestedSize({80, one.height}).height, one.height, 0.5);
    EXPECT_EQ(gfx::AttributedString().suggestedSize({100, 100}), (gfx::Size{0, 0}));
}

TEST_F(AttributedStringTest, EachRunDrawsInItsColour)
{
    gfx::AttributedString text("WWWW WWWW", gfx::Color::redColor());
    // Characters 5 to 8 are the second word, so index 6 is blue while index 0 keeps the colour
    // given at construction.
    text.addColor(gfx::Color::blueColor(), 5, 4);
    text.addColor(gfx::Color::greenColor(), 100, 4);  // past the end: ignored
    text.setFont(gfx::Font::boldSystemFont(20));
    EXPECT_EQ(text.colorAt(0), gfx::Color::redColor());
    EXPECT_EQ(text.colorAt(6), gfx::Color::blueColor());
    const auto context = gfx::Context::makeBitmap({200, 40});
    text.drawInRect(*context, {0, 0, 200, 40});
    const gfx::Image image = context->makeImage();
    // Red ink only before the blue ink.
    int redMax = -1, blueMin = 200, blueInk = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 200; ++x) {
            const gfx::Color c = image.pixel(x, y);
            // Glyph edges are only partly covered, so faint pixels are skipped before the hue is
            // judged.
            if (c.alpha() < 0.9) continue;
            if (c.red() > 0.8 && c.blue() < 0.2) redMax = std::max(redMax, x);
            if (c.blue() > 0.8 && c.red() < 0.2) {
                blueMin = std::min(blueMin, x);
                ++blueInk;
            }
        }
    }
    // Without ink the starting values -1 and 200 would satisfy the last comparison, so both
    // colours must first be found.
    EXPECT_GE(redMax, 0);
    EXPECT_GT(blueInk, 0);
    EXPECT_LT(redMax, blueMin);
}

}  // namespace
