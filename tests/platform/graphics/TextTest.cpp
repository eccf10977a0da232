/*
 * Exercises text measuring, wrapping, truncation, shrinking and drawing against the fonts of the
 * repository's bundle. The fixture points the main bundle at those resources before the font of a
 * test is made. Most constraints are not fixed numbers: a test measures the string it expects to
 * fit, adds a little slack, and passes that width back to the call under test. Drawing is judged
 * by reading pixels back from a bitmap. Measurements go through a cache shared by all callers, so
 * the test that counts hits and misses clears it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/TextCache.h"
#include "tests/support/TestSupport.h"

using gfx::Color;
using gfx::Context;
using gfx::Font;
using gfx::Image;
using gfx::LineBreakMode;
using gfx::Rect;
using gfx::Size;
using gfx::Text;
using gfx::TextAlignment;

namespace {

// One character but three bytes in UTF-8, which matters wherever positions are byte offsets.
const char* const kEllipsis = "\u2026";

class GfxTextTest : public testing::Test {
protected:
    // The fonts come from the repository's bundle, as they do in the client.
    static void SetUpTestSuite() { ns::Bundle::setMainBundlePath(kvtest::sourceDir() / "resources"); }
    // The bundle path is global to the process, so it is reset for suites that run later.
    static void TearDownTestSuite() { ns::Bundle::setMainBundlePath({}); }

    // Built anew for each test, after SetUpTestSuite has run, so the bundle path is already in
    // place when the font is made.
    const Font font_ = Font::systemFont(14);

    // Width as a single unwrapped line, the yardstick from which the tests derive their
    // constraints.
    double width(const std::string& s) const { return Text::sizeOf(s, font_).width; }
};

// The bounding box of the pixels holding ink (alpha above a threshold); null when none do.
Rect inkBox(const Image& image)
{
    // Starting from the null rect, not a zero one at the origin, keeps (0, 0) out of the box. Each
    // pixel adds a 1 by 1 box, so maxX and maxY lie one past the last inked pixel: ink in columns
    // 10 to 109 gives minX 10 and maxX 110.
    Rect box = Rect::null();
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixel(x, y).alpha() > 0.3) box = box.unionWith(Rect(x, y, 1, 1));
    return box;
}

}  // namespace

TEST_F(GfxTextTest, FontMetricsArePositiveConsistentAndScaleWithSize)
{
    // The exact family and configuration path show that the bundle's own files were picked up; the
    // later expectations about widths and breaks are tied to that font.
    EXPECT_EQ("WenQuanYi Micro Hei", Font::systemFont(14).familyName());
    EXPECT_EQ(kvtest::sourceDir() / "resources/fonts/fonts.conf", gfx::FontSystem::instance().configFile());
    EXPECT_EQ(14, Font().pointSize());
    const Font fonts[] = {Font::systemFont(10), Font::systemFont(14), Font::boldSystemFont(14),
                          Font::italicSystemFont(18)};
    for (const Font& f : fonts) {
        SCOPED_TRACE(f.cacheKey());
        EXPECT_GT(f.ascender(), 0);
        // The descender is negative, below the baseline, so ascender minus descender is the full
        // height of the line box.
        EXPECT_LT(f.descender(), 0);
        EXPECT_GE(f.leading(), 0);
        EXPECT_GT(f.ascender() - f.descender(), f.pointSize() * 0.9);
        EXPECT_LT(f.ascender() - f.descender(), f.pointSize() * 1.6);
        // lineHeight() is one more than the line box, while measured text, checked next, has the
        // height of the box alone. Line positions computed from lineHeight() would drift by one
        // per line.
        EXPECT_DOUBLE_EQ(f.ascender() - f.descender() + 1, f.lineHeight());
        EXPECT_NEAR(f.ascender() - f.descender(), Text::sizeOf("Ag中", f).height, 1e-9);
    }
    const Font big = Font::systemFont(28);
    // Doubling 14 to 28 must double the metrics up to a small rounding error, so sizes are not
    // snapped to coarse steps.
    EXPECT_NEAR(2 * Font::systemFont(14).ascender(), big.ascender(), 0.1);
    EXPECT_NEAR(2 * Text::sizeOf("Hello 你好", Font::systemFont(14)).width, Text::sizeOf("Hello 你好", big).width, 0.2);
    EXPECT_TRUE(Font::boldSystemFont(14).isBold());
    EXPECT_TRUE(Font::italicSystemFont(14).isItalic());
    // withSize() changes the size and keeps the bold trait, and fonts compare by value.
    EXPECT_EQ(Font::boldSystemFont(20), Font::boldSystemFont(14).withSize(20));
}

TEST_F(GfxTextTest, WidthsOfPartsAddUpToTheLine)
{
    const std::vector<std::vector<std::string>> lines = {
        {"Hello, ", "world"},
        {"你", "好", "世", "界"},
        {"Kovalt ", "即时", "通讯 ", "IM ", "2.0"},
        {"a", "b", "c", "d", "e", "f", "g"},
        {"消息：", "(12)", " 条未读"},
    };
    for (const auto& parts : lines) {
        std::string whole;
        double sum = 0;
        for (const std::string& p : parts) {
            whole += p;
            sum += width(p);
        }
        SCOPED_TRACE(whole);
        // The tolerance is for the whole line, not per part: the seven single letters together may
        // be off by one point at most.
        EXPECT_NEAR(width(whole), sum, 1.0);
    }
    // CJK characters are full-width: about one em each, and all the same.
    EXPECT_NEAR(14, width("中"), 1.0);
    EXPECT_NEAR(width("中"), width("国"), 1e-6);
    EXPECT_LT(width("i"), width("W"));
    // A line break measures as a space on one line; empty text measures nothing.
    EXPECT_EQ(Text::sizeOf("a b", font_), Text::sizeOf("a\nb", font_));
    // Height is zero too, not one empty line, although lineStarts() still reports one line
    // starting at 0 for empty text.
    EXPECT_EQ((Size{0, 0}), Text::sizeOf("", font_));
    // Invalid UTF-8 is measured, not dropped.
    EXPECT_GT(width("ab\xff"), width("ab"));
}

// Line starts are byte offsets into the UTF-8 text, not character counts. For "IM 即时通讯" the first
// line holds "IM " (3 bytes) and two characters of 3 bytes each, so the second line starts at 9.
TEST_F(GfxTextTest, WrapPositions)
{
    struct Case {
        const char* name;
        std::string text;
        std::string fitsOnFirstLine;  // the width is just enough for this
        LineBreakMode mode;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"word wrap breaks after the space", "aaa bbb ccc", "aaa bbb", LineBreakMode::WordWrap, {0, 8}},
        {"three lines", "aaa aaa aaa", "aaa", LineBreakMode::WordWrap, {0, 4, 8}},
        {"a long word breaks between characters", "abcdefghij", "abcdef", LineBreakMode::WordWrap, {0, 6}},
        {"character wrap", "abcdefghij", "abcdef", LineBreakMode::CharacterWrap, {0, 6}},
        {"character wrap ignores words", "ab cdefgh", "ab cd", LineBreakMode::CharacterWrap, {0, 5}},
        {"CJK breaks between characters", "你好世界你好", "你好世", LineBreakMode::WordWrap, {0, 9}},
        {"mixed", "IM 即时通讯", "IM 即时", LineBreakMode::WordWrap, {0, 9}},
        {"truncation modes wrap by word", "aaa bbb ccc", "aaa bbb", LineBreakMode::TailTruncation, {0, 8}},
        {"hard line break", "ab\ncd", "abcdefgh", LineBreakMode::WordWrap, {0, 3}},
        {"fits", "ab cd", "ab cd", LineBreakMode::WordWrap, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half a point of slack absorbs rounding but is too little for another character. With
        // room for "aaa bbb" the following space does not fit, yet the next line starts at 8, not
        // 7: the space stays with the line it ends. The hard break case uses a width larger than
        // its text needs, so the newline alone can cause the break.
        const double w = width(c.fitsOnFirstLine) + 0.5;
        EXPECT_EQ(c.starts, Text::lineStarts(c.text, font_, w, c.mode));
    }
    EXPECT_EQ((std::vector<std::size_t>{0}), Text::lineStarts("", font_, 10, LineBreakMode::WordWrap));
}

// The constraint is the width of the expected result itself, ellipsis included. One character more
// would overflow and one fewer would leave room unused, so the cut position is pinned from both
// sides.
TEST_F(GfxTextTest, TruncationPositions)
{
    struct Case {
        const char* name;
        std::string text;
        LineBreakMode mode;
        std::string expected;  // the width is just enough for this
    };
    const Case cases[] = {
        {"tail", "abcdefghij", LineBreakMode::TailTruncation, std::string("abcd") + kEllipsis},
        {"head", "abcdefghij", LineBreakMode::HeadTruncation, kEllipsis + std::string("ghij")},
        {"middle", "abcdefghij", LineBreakMode::MiddleTruncation, std::string("abc") + kEllipsis + "hij"},
        {"tail drops the space before the ellipsis", "abc defgh", LineBreakMode::TailTruncation,
         std::string("abc") + kEllipsis},
        {"CJK tail", "即时通讯客户端", LineBreakMode::TailTruncation, std::string("即时通") + kEllipsis},
        {"mixed middle", "IM即时通讯", LineBreakMode::MiddleTruncation, std::string("IM") + kEllipsis + "讯"},
        {"word wrap keeps the first line", "aaa bbb ccc", LineBreakMode::WordWrap, "aaa bbb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = width(c.expected) + 0.1;
        const std::string shown = Text::fitLine(c.text, font_, w, c.mode);
        EXPECT_EQ(c.expected, shown);
        // Guards the contract apart from the exact string: whatever is shown, with its ellipsis,
        // stays within the width.
        EXPECT_LE(width(shown), w);
    }
    // Text that fits, and Clip, leave the text alone.
    EXPECT_EQ("abc", Text::fitLine("abc", font_, 100, LineBreakMode::TailTruncation));
    // Ten points are far too few for this text, yet it comes back whole. With Clip the cutting is
    // left to drawing, which the "clip stays inside" case further down covers.
    EXPECT_EQ("abcdefghij", Text::fitLine("abcdefghij", font_, 10, LineBreakMode::Clip));
}

TEST_F(GfxTextTest, ConstrainedSizeCountsTheLinesThatFit)
{
    // Wrapped lines are stacked by the line box, without the extra point that lineHeight() adds.
    const double advance = font_.ascender() - font_.descender();
    const double w = width("aaa bbb") + 0.5;
    // A height of 0 means no limit on height, so both lines are counted. The width returned is
    // that of the widest line, without the space at the break.
    const Size all = Text::sizeOf("aaa bbb ccc", font_, {w, 0}, LineBreakMode::WordWrap);
    EXPECT_NEAR(width("aaa bbb"), all.width, 1e-6);
    EXPECT_NEAR(2 * advance, all.height, 1e-6);
    // Only one line fits in 1.5 lines of height; the leftover text is shown by the ellipsis.
    const Size one = Text::sizeOf("aaa bbb ccc", font_, {w, advance * 1.5}, LineBreakMode::TailTruncation);
    EXPECT_NEAR(advance, one.height, 1e-6);
    EXPECT_LE(one.width, w);
    // Too small a height still shows one line.
    EXPECT_NEAR(advance, Text::sizeOf("aaa bbb ccc", font_, {w, 1}, LineBreakMode::WordWrap).height, 1e-6);
    // Character wrap fills lines further than word wrap.
    const double narrow = width("aaa b") + 0.5;
    // The same narrow width must give three lines here and three line heights in sizeOf(), so that
    // counting and measuring agree on the breaks.
    EXPECT_EQ(3u, Text::lineStarts("aaa bbb ccc", font_, narrow, LineBreakMode::CharacterWrap).size());
    EXPECT_NEAR(3 * advance, Text::sizeOf("aaa bbb ccc", font_, {narrow, 0}, LineBreakMode::CharacterWrap).height,
                1e-6);
}

TEST_F(GfxTextTest, ShrinkToMinimumSize)
{
    const Font big = Font::systemFont(20);
    const std::string text = "Shrink 缩小 me";
    const double full = Text::sizeOf(text, big).width;
    // Width grows roughly in step with size, so 60% of the width at 20 points calls for about 12
    // points, well clear of the minimum of 8.
    const double size = Text::fittingFontSize(text, big, full * 0.6, 8);
    EXPECT_GE(size, 8);
    EXPECT_LT(size, 20);
    EXPECT_LE(Text::sizeOf(text, big.withSize(size)).width, full * 0.6);
    // Half a point more must already be too wide, so the result is close to the largest size that
    // fits and not just some smaller one.
    EXPECT_GT(Text::sizeOf(text, big.withSize(size + 0.5)).width, full * 0.6);
    // The minimum wins over the width: at 8 points the text is still wider than 5, and 8 is
    // returned all the same. Callers must expect overflow in that case.
    EXPECT_EQ(8, Text::fittingFontSize(text, big, 5, 8));
    // Text with room to spare keeps its size; it is not enlarged to fill the width.
    EXPECT_EQ(20, Text::fittingFontSize(text, big, full + 1, 8));
}

TEST_F(GfxTextTest, DrawingInARectAlignsWrapsAndClips)
{
    const double advance = font_.ascender() - font_.descender();
    struct Case {
        const char* name;
        TextAlignment alignment;
        LineBreakMode mode;
        std::string text;
        double rectHeight;
        int inkFrom, inkTo;  // the ink's horizontal range must lie within these columns
    };
    // Spans columns 10 to 110 in a bitmap 130 wide, which leaves a margin on both sides where
    // stray ink would show. The height of 0 is a placeholder, replaced for each case.
    const Rect rect(10, 5, 100, 0);
    const Case cases[] = {
        {"left", TextAlignment::Left, LineBreakMode::WordWrap, "Hi 你好", advance, 10, 60},
        {"right", TextAlignment::Right, LineBreakMode::WordWrap, "Hi 你好", advance, 60, 110},
        {"center", TextAlignment::Center, LineBreakMode::WordWrap, "Hi 你好", advance, 30, 90},
        {"clip stays inside", TextAlignment::Left, LineBreakMode::Clip, "WWWWWWWWWWWWWWWWWWWWWWWWWW", advance, 10, 110},
        {"tail truncation stays inside", TextAlignment::Left, LineBreakMode::TailTruncation,
         "WWWWWWWWWWWWWWWWWWWWWWWWWW", advance, 10, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ink columns are compared directly with the rect's coordinates, which holds as long as
        // one point is one pixel.
        auto ctx = Context::makeBitmap({130, 60});
        ctx->setFillColor(Color::redColor());
        Rect r = rect;
        r.size.height = c.rectHeight;
        const Size drawn = Text::drawInRect(*ctx, c.text, r, font_, c.mode, c.alignment);
        EXPECT_NEAR(advance, drawn.height, 1e-6);
        const Rect ink = inkBox(ctx->makeImage());
        ASSERT_FALSE(ink.isNull()) << "nothing drawn";
        EXPECT_GE(ink.minX(), c.inkFrom);
        EXPECT_LE(ink.maxX(), c.inkTo);
        // The glyphs sit inside the line box: below its top, above its bottom.
        EXPECT_GE(ink.minY(), r.minY());
        EXPECT_LE(ink.maxY(), r.minY() + advance + 1);
        // Ink must reach below the middle of the line box, which catches text placed too high even
        // though it is inside the box.
        EXPECT_GT(ink.maxY(), r.minY() + advance / 2);
    }

    // Two lines fit: the second line's ink sits one advance lower.
    auto ctx = Context::makeBitmap({130, 60});
    ctx->setFillColor(Color::blackColor());
    const double w = width("aaa bbb") + 0.5;
    const Size two = Text::drawInRect(*ctx, "aaa bbb ccc", Rect(0, 0, w, 2 * advance), font_);
    EXPECT_NEAR(2 * advance, two.height, 1e-6);
    const Image image = ctx->makeImage();
    bool inkOnSecondLine = false;
    // Samples the row halfway down the second line, at 1.5 line heights. "ccc" is left aligned by
    // default, so the first 30 columns are enough to meet its strokes.
    for (int x = 0; x < 30; ++x)
        inkOnSecondLine |= image.pixel(x, static_cast<int>(advance * 1.5)).alpha() > 0.3;
    EXPECT_TRUE(inkOnSecondLine);

    // Drawing leaves the caller's path alone.
    ctx->moveTo({3, 4});
    Text::drawAtPoint(*ctx, "x", {0, 0}, font_);
    EXPECT_EQ((gfx::Point{3, 4}), ctx->currentPoint());
}

// Laid-out text (what views keep for drawing) measures exactly what the measuring calls
// measure: a line shaped once for both measuring and drawing, and wrapped lines kept from an
// earlier call with the same text, font, size and mode, never from another.
TEST_F(GfxTextTest, LaidOutTextMeasuresAsTheMeasuringCalls)
{
    const std::string lines[] = {"plain", "\u4e2d\u6587 mixed", std::string("xxx") + kEllipsis,
                                 std::string("\u4e2d\u6587") + kEllipsis, "two\nlines", "\U0001F600 face"};
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        // Compared exactly, without a tolerance, since measuring and layout are meant to share the
        // same numbers.
        EXPECT_EQ(Text::sizeOf(text, font_), gfx::TextLayout::line(text, font_)->size());
        const double narrow = width(text) / 2;
        const Size fitted = Text::sizeOf(Text::fitLine(text, font_, narrow, LineBreakMode::TailTruncation), font_);
        // A laid-out line reports no more than the width it was given, so the fitted text's own
        // width is capped before comparing.
        EXPECT_EQ(std::min(fitted.width, narrow),
                  gfx::TextLayout::line(text, font_, narrow, LineBreakMode::TailTruncation)->size().width);
        // With one point to spare nothing is truncated, and the constrained layout must equal the
        // free one.
        EXPECT_EQ(Text::sizeOf(text, font_),
                  gfx::TextLayout::line(text, font_, width(text) + 1, LineBreakMode::TailTruncation)->size());
    }

    const std::string text = "one two three four five \u4e00\u4e8c\u4e09\u56db\u4e94 six seven eight nine ten";
    const Font fonts[] = {font_, Font::systemFont(20)};
    const LineBreakMode modes[] = {LineBreakMode::WordWrap, LineBreakMode::CharacterWrap,
                                   LineBreakMode::TailTruncation};
    // The second round repeats the same 72 combinations once results for all of them may have been
    // kept, so reused lines are compared as well as fresh ones.
    for (int round = 0; round < 2; ++round) {
        for (const Font& f : fonts) {
            const double advance = f.ascender() - f.descender();
            // 60.0 and 60.5 are close on purpose: a key that rounded the width would mix up their
            // lines.
            for (const double w : {60.0, 60.5, 90.0, 400.0}) {
                for (const LineBreakMode mode : modes) {
                    // The same wrapping is asked for with room for 1, 2 and 10 lines, so lines
                    // kept for one height must not leak into the result for another.
                    for (const int count : {1, 2, 10}) {
                        SCOPED_TRACE(testing::Message() << f.cacheKey() << " width " << w << " mode "
                                                        << static_cast<int>(mode) << " lines " << count);
                        const Size box{w, count * advance};
                        EXPECT_EQ(Text::sizeOf(text, f, box, mode),
                                  gfx::TextLayout::inRect(text, f, box, mode, TextAlignment::Left)->size());
                    }
                }
            }
        }
    }
}

TEST_F(GfxTextTest, MeasurementsAreCachedByFontAndText)
{
    gfx::TextCache& cache = Text::cache();
    // Earlier tests fill this shared cache. Clearing must also reset the counters, as the exact
    // counts below start from zero; an extra measurement added in between would shift them.
    cache.clear();
    const Size first = Text::sizeOf("cached 缓存", font_);
    EXPECT_EQ(1u, cache.misses());
    EXPECT_EQ(first, Text::sizeOf("cached 缓存", font_));
    EXPECT_EQ(1u, cache.hits());
    // Another font or another constraint is another entry.
    EXPECT_NE(first, Text::sizeOf("cached 缓存", Font::systemFont(20)));
    Text::sizeOf("cached 缓存", font_, {30, 0}, LineBreakMode::WordWrap);
    // The misses are the first call, the 20 point font and the wrapped call. Wrapping counts as
    // one miss and one entry, however many lines it measures on the way.
    EXPECT_EQ(3u, cache.misses());
    EXPECT_EQ(3u, cache.size());
}
