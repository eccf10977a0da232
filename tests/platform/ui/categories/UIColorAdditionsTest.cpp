/*
 * Checks colours made from hex text and integers, the conversion between RGB and HSV in both
 * directions, the lighter and darker variants built on it, and the line height of a font. Hex
 * strings and HSV values come from tables whose rows are independent of each other; the other
 * tests work out a few values by hand.
 */
#include <gtest/gtest.h>

#include "platform/ui/categories/UIColorAdditions.h"
#include "platform/ui/categories/UIFontAdditions.h"

namespace {

using gfx::Color;

struct HexCase {
    const char* text;
    Color expected;
};

// Short forms, prefixes removed in turn, white space and case.
const HexCase kHexCases[] = {
    {"#FFF", Color::clearColor()},
    {"abcd", Color::clearColor()},
    {"  #ff8000\n", Color::rgb(1, 128 / 255.0, 0)},
    {"0Xff8000", Color::rgb(1, 128 / 255.0, 0)},
    {"0X#ff8000", Color::rgb(1, 128 / 255.0, 0)},
    {"#0Xff8000", Color::clearColor()},  // "#" first: "0X" is not removed after it
    {"ff80001", Color::clearColor()},
    {"336699", Color::rgb(0.2, 0.4, 0.6)},
    {"3G6699", Color::rgb(3 / 255.0, 0.4, 0.6)},  // a pair reads its digits before the bad one
    {"", Color::clearColor()},
};

TEST(UIColorAdditions, HexStringsGiveTheirColourOrClear)
{
    for (const auto& c : kHexCases) {
        SCOPED_TRACE(c.text);
        const Color got = UIColorAdditions::colorWithHexString(c.text);
        EXPECT_NEAR(got.red(), c.expected.red(), 1e-9);
        EXPECT_NEAR(got.green(), c.expected.green(), 1e-9);
        EXPECT_NEAR(got.blue(), c.expected.blue(), 1e-9);
        // Alpha is compared exactly, as it is what separates a refused string, which gives the
        // clear colour, from opaque black.
        EXPECT_EQ(got.alpha(), c.expected.alpha());
    }
}

TEST(UIColorAdditions, HexIntegerTakesTheThreeLowBytes)
{
    // The top byte FF is dropped. The rest gives 0x33 = 51, 0x66 = 102 and 0x99 = 153, which over
    // 255 are 0.2, 0.4 and 0.6.
    const Color c = UIColorAdditions::colorWithHex(0xFF336699u);
    EXPECT_NEAR(c.red(), 0.2, 1e-9);
    EXPECT_NEAR(c.green(), 0.4, 1e-9);
    EXPECT_NEAR(c.blue(), 0.6, 1e-9);
    EXPECT_EQ(c.alpha(), 1);
}

// Hue is in degrees, saturation and value run from 0 to 1, and a hue of -1 marks a colour that has
// none.
struct HsvCase {
    float r, g, b;
    float h, s, v;
};

// For (1, 0, 0.5) the largest channel is red and the spread is 1, so the hue is 60 x (0 - 0.5) =
// -30, which wraps to 330. For (0.5, 0.25, 0.25) the saturation is 0.25 / 0.5 = 0.5.
const HsvCase kHsvCases[] = {
    {1, 0, 0, 0, 1, 1},
    {0, 1, 0, 120, 1, 1},
    {0, 0, 1, 240, 1, 1},
    {1, 0, 0.5f, 330, 1, 1},  // negative sector position wraps by 360
    {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
    {0, 0, 0, -1, 0, 0},      // black
};

TEST(UIColorAdditions, HexconeConversionsRoundTrip)
{
    for (const auto& c : kHsvCases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        float h, s, v;
        UIColorAdditions::RGBtoHSV(c.r, c.g, c.b, &h, &s, &v);
        // Neighbouring floats near 330 are about 3e-5 apart, so hue needs a wider tolerance than
        // the other two.
        EXPECT_NEAR(h, c.h, 1e-4);
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
        float r, g, b;
        // Feeds the computed values straight back, so black also checks that a hue of -1 is
        // accepted on the way in.
        UIColorAdditions::HSVtoRGB(&r, &g, &b, h, s, v);
        EXPECT_NEAR(r, c.r, 1e-6);
        EXPECT_NEAR(g, c.g, 1e-6);
        EXPECT_NEAR(b, c.b, 1e-6);
    }
}

TEST(UIColorAdditions, HighlightAndShadowScaleSaturationAndValue)
{
    const Color base = Color::rgb(0.5, 0.25, 0.25, 0.7);  // h 0, s 0.5, v 0.5
    // The highlight multiplies saturation by 0.4 and value by 1.2: 0.5 becomes 0.2 and 0.6. The
    // shadow below multiplies both by 0.6, giving 0.3 and 0.3.
    const Color light = UIColorAdditions::highlight(base);
    EXPECT_NEAR(UIColorAdditions::saturation(light), 0.2, 1e-6);
    EXPECT_NEAR(UIColorAdditions::value(light), 0.6, 1e-6);
    EXPECT_EQ(light.alpha(), 0.7f);
    const Color dark = UIColorAdditions::shadow(base);
    EXPECT_NEAR(UIColorAdditions::saturation(dark), 0.3, 1e-6);
    EXPECT_NEAR(UIColorAdditions::value(dark), 0.3, 1e-6);
    EXPECT_NEAR(UIColorAdditions::hue(UIColorAdditions::colorWithHSV(120, 1, 1, 1)), 120, 1e-4);
}

TEST(UIFontAdditions, LineHeightIsTheGlyphHeightPlusOne)
{
    // The descender is negative, so subtracting it adds its depth: 12 + 4 + 1 = 17.
    EXPECT_EQ(UIFontAdditions::lineHeight(12, -4), 17);
    const gfx::Font font = gfx::Font::systemFont(14);
    EXPECT_DOUBLE_EQ(UIFontAdditions::lineHeight(font), font.ascender() - font.descender() + 1);
}

}  // namespace
