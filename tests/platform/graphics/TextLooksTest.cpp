#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "tests/support/TestSupport.h"

// How text looks on small headless renders: colour emoji at text size, crisp baselines, bold
// and italic with or without the bundle's font configuration, and "…" on the baseline.

using gfx::Color;
using gfx::Context;
using gfx::Font;
using gfx::Image;
using gfx::LineBreakMode;
using gfx::Rect;
using gfx::Size;
using gfx::Text;

namespace {

const char* const kEmoji = "\U0001F600";  // grinning face

class TextLooks : public testing::Test {
protected:
    static void SetUpTestSuite() { ns::Bundle::setMainBundlePath(kvtest::sourceDir() / "resources"); }
    static void TearDownTestSuite() { ns::Bundle::setMainBundlePath({}); }
};

// Black text drawn on a transparent bitmap of `size` at scale 1.
Image render(const std::string& text, const Font& font, gfx::Point at, Size size = {200, 40})
{
    auto ctx = Context::makeBitmap(size, 1);
    ctx->setFillColor(Color::blackColor());
    Text::drawAtPoint(*ctx, text, at, font);
    return ctx->makeImage();
}

// The box of the pixels matching `is` within the columns [x0, x1); null when none do.
template <typename Pred>
Rect boxOf(const Image& image, Pred is, int x0 = 0, int x1 = -1)
{
    if (x1 < 0) x1 = image.pixelWidth();
    Rect box = Rect::null();
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = x0; x < x1; ++x)
            if (is(image.pixel(x, y))) box = box.unionWith(Rect(x, y, 1, 1));
    return box;
}

bool inked(const Color& c) { return c.alpha() > 0.3; }

// A pixel in colour: its channels differ clearly (black text and grey edges do not).
bool coloured(const Color& c)
{
    const double hi = std::max({c.red(), c.green(), c.blue()}), lo = std::min({c.red(), c.green(), c.blue()});
    return c.alpha() > 0.3 && hi - lo > 0.25;
}

}  // namespace

TEST_F(TextLooks, EmojiDrawInColourAtTheSizeOfTheTextAround)
{
    const Font font = Font::systemFont(16);
    const double emoji = Text::sizeOf(kEmoji, font).width;
    const double han = Text::sizeOf("中", font).width;
    EXPECT_GT(emoji, 0.7 * han);
    EXPECT_LT(emoji, 1.5 * han) << "an emoji must measure like a character, not like its bitmap";
    EXPECT_NEAR(Text::sizeOf(std::string("ab") + kEmoji + "中", font).width,
                Text::sizeOf("ab", font).width + emoji + han, 0.5);

    const Image image = render(std::string("中") + kEmoji + "中", font, {10, 10});
    const Rect colour = boxOf(image, coloured);
    ASSERT_FALSE(colour.isNull()) << "the emoji drew no coloured pixels (a box with a hex code?)";
    const Rect neighbour = boxOf(image, inked, 0, static_cast<int>(10 + han));
    EXPECT_GT(colour.size.height, 0.7 * neighbour.size.height);
    EXPECT_LT(colour.size.height, 1.4 * neighbour.size.height);
    EXPECT_GE(colour.minX(), 10 + han - 1);
    EXPECT_LE(colour.maxX(), 10 + han + emoji + 1);
    EXPECT_GE(colour.minY(), 10 - 2);
    EXPECT_LE(colour.maxY(), 10 + font.ascender() - font.descender() + 2);

    // In a truncated preview and in wrapped text emoji count at that size too.
    std::string many;
    for (int i = 0; i < 30; ++i) many += std::string(kEmoji) + " ";
    const std::string preview = Text::fitLine(many, font, 100, LineBreakMode::TailTruncation);
    EXPECT_LE(Text::sizeOf(preview, font).width, 100);
    EXPECT_GE(Text::sizeOf(preview, font).width, 100 - 2 * emoji);
    const std::vector<std::size_t> starts = Text::lineStarts(many, font, 100, LineBreakMode::WordWrap);
    EXPECT_NEAR(static_cast<double>(starts.size()), std::ceil(Text::sizeOf(many, font).width / 100), 1);
}

// At scale 1 small text is fitted to the pixel grid vertically wherever the line is put: the
// top and foot of a Latin capital and a CJK horizontal stroke fill whole rows, not two
// half-covered ones, and the baseline lands on a whole pixel.
TEST_F(TextLooks, SmallTextSitsOnWholePixelsAtScaleOne)
{
    for (double size : {10.0, 11.0, 12.0}) {
        for (double offset : {0.0, 0.3, 0.5, 0.8}) {
            SCOPED_TRACE(testing::Message() << size << " pt at +" << offset);
            const Font font = Font::systemFont(size);
            const double han = Text::sizeOf("一", font).width;
            const Image image = render("一H", font, {4, 4 + offset}, {40, 30});
            const int split = static_cast<int>(std::ceil(4 + han));
            auto rowMax = [&](int y, int x0, int x1) {
                double a = 0;
                for (int x = x0; x < x1; ++x) a = std::max(a, image.pixel(x, y).alpha());
                return a;
            };
            // The H: its first and last rows are as solid as its stems a quarter of the way down.
            const Rect h = boxOf(image, [](const Color& c) { return c.alpha() > 0.1; }, split, 40);
            ASSERT_FALSE(h.isNull());
            const double stem = rowMax(static_cast<int>(h.minY() + h.size.height / 4), split, 40);
            EXPECT_GT(rowMax(static_cast<int>(h.minY()), split, 40), 0.85 * stem) << "the top of the H is soft";
            EXPECT_GT(rowMax(static_cast<int>(h.maxY()) - 1, split, 40), 0.85 * stem) << "the foot of the H is soft";
            EXPECT_NEAR(h.maxY(), std::round(4 + offset + font.ascender()), 1.01);
            // The stroke (thinner than a pixel at the smallest size): nearly all its ink in one row.
            const Rect stroke = boxOf(image, [](const Color& c) { return c.alpha() > 0.05; }, 0, split);
            ASSERT_FALSE(stroke.isNull());
            double strongest = 0, total = 0;
            for (int y = static_cast<int>(stroke.minY()); y < stroke.maxY(); ++y) {
                const double a = image.pixel(static_cast<int>(stroke.midX()), y).alpha();
                strongest = std::max(strongest, a);
                total += a;
            }
            EXPECT_GT(strongest, 0.75 * total) << "the stroke smears over two partly covered rows";
        }
    }
}

// Bold and italic come from the font configuration's rules; a bundle without fonts.conf uses
// the copy built into the program, which has the same rules. A fresh process is needed to load
// the configuration again, so the check without the file runs in a child.
int boldAndItalicInk()
{
    auto inkOf = [](const Font& font) {
        auto ctx = Context::makeBitmap({120, 40}, 1);
        Text::drawAtPoint(*ctx, "Mmm 中文", {4, 4}, font);
        const Image image = ctx->makeImage();
        double sum = 0;
        for (int y = 0; y < image.pixelHeight(); ++y)
            for (int x = 0; x < image.pixelWidth(); ++x) sum += image.pixel(x, y).alpha();
        return sum;
    };
    const double regular = inkOf(Font::systemFont(20)), bold = inkOf(Font::boldSystemFont(20));
    auto slantOf = [](const Font& font) {
        auto ctx = Context::makeBitmap({60, 60}, 1);
        Text::drawAtPoint(*ctx, "l", {20, 10}, font);
        const Image image = ctx->makeImage();
        const Rect top = boxOf(image, inked, 0, 60);
        // The stem's column at its top minus at its foot: positive when it leans right.
        double xTop = 0, xFoot = 0;
        for (int x = 0; x < 60; ++x) {
            if (inked(image.pixel(x, static_cast<int>(top.minY()) + 1))) xTop = x;
            if (inked(image.pixel(x, static_cast<int>(top.maxY()) - 2))) xFoot = x;
        }
        return xTop - xFoot;
    };
    if (!(bold > regular * 1.15)) return 1;
    if (!(slantOf(Font::italicSystemFont(30)) >= 2) || slantOf(Font::systemFont(30)) != 0) return 2;
    return 0;
}

TEST_F(TextLooks, BoldAndItalicDifferFromRegularWithTheConfigurationFile)
{
    ASSERT_FALSE(gfx::FontSystem::instance().configFile().empty());
    EXPECT_EQ(0, boldAndItalicInk()) << "1: bold is not bolder; 2: italic does not lean";
}

TEST_F(TextLooks, BoldAndItalicDifferFromRegularWithoutTheConfigurationFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    kvtest::TempDir emptyBundle;
    EXPECT_EXIT(
        {
            ns::Bundle::setMainBundlePath(emptyBundle.path());
            const bool builtIn = gfx::FontSystem::instance().configFile().empty();
            std::_Exit(builtIn ? boldAndItalicInk() : 3);
        },
        testing::ExitedWithCode(0), "")
        << "1: bold is not bolder; 2: italic does not lean; 3: a configuration file was found";
}

// "…" after Latin text sits on the baseline like the periods it stands for; after CJK text it
// stays centred, as CJK typesetting wants it.
TEST_F(TextLooks, EllipsisSitsOnTheBaselineAfterLatinText)
{
    const Font font = Font::systemFont(20);
    struct Case {
        const char* text;
        bool onBaseline;
    };
    const Case cases[] = {{"xxx\u2026", true}, {"\u2026xxx", true}, {"\u4e2d\u6587\u2026", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const Image image = render(text, font, {4, 4.4}, {200, 40});
        const std::size_t at = text.find("\u2026");
        const double before = Text::sizeOf(text.substr(0, at), font).width;
        const double width = Text::sizeOf("\u2026", font).width;
        const Rect dots = boxOf(image, inked, static_cast<int>(4 + before + 1), static_cast<int>(4 + before + width));
        const Rect x = boxOf(render("x", font, {4, 4.4}, {200, 40}), inked);
        ASSERT_FALSE(dots.isNull());
        if (c.onBaseline) EXPECT_NEAR(dots.maxY(), x.maxY(), 1);
        else EXPECT_LT(dots.maxY(), x.maxY() - 3);
    }
    // Truncation draws the same lowered dots, and measures as before.
    auto ctx = Context::makeBitmap({200, 40}, 1);
    const Size drawn = Text::drawAtPoint(*ctx, "a long line of latin text", {4, 4.4}, 80, font,
                                         LineBreakMode::TailTruncation);
    EXPECT_NEAR(drawn.width, Text::sizeOf(Text::fitLine("a long line of latin text", font, 80,
                                                        LineBreakMode::TailTruncation), font).width, 1e-9);
}
