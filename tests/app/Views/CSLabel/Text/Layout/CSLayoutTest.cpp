/*
 * Checks where the layout places text, line breaks, pictures, files, locations and floating boxes,
 * by comparing frame bounds with independently computed widths and line heights. Most tests go
 * through one helper that parses markup, sets the layout parameters, and then reads the root
 * frame, which runs the layout; the document comes back with its flattened frames. Expected text
 * widths are mostly shaped the same way as in the layout, so even a line of exactly the available
 * width can be tested. Tests with named style classes replace the global style sheet before they
 * lay anything out.
 */
#include <gtest/gtest.h>

#include <array>
#include <span>

#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Style/CSTextStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "platform/graphics/ShapedText.h"
#include "platform/graphics/Text.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"

using richtext_test::FrameInfo;
using richtext_test::flatten;
using richtext_test::framesOfKind;

namespace {

// Default for both the layout helper and the width measurement; if the two used different fonts,
// the computed break positions would not match.
const gfx::Font kLayoutFont = gfx::Font::systemFont(14);

// A width measured the way the layout measures: as a slice of the run's own shaping.
double measured(std::string_view text, const gfx::Font& font = kLayoutFont)
{
    // Shapes the text as a single run, and run 0 is then the whole text. The sum follows the
    // layout's own rounding, which the exact-fit checks depend on.
    const gfx::ShapedText::Run run{text, font};
    return gfx::ShapedText::shape(std::span(&run, 1))->width(0);
}

// Keeps the document beside the records because each record points into the document's frame tree;
// the records are usable only while that layout exists.
struct Laid {
    std::shared_ptr<CSText> doc;
    std::vector<FrameInfo> frames;
    std::vector<FrameInfo> texts;
};

Laid layOut(std::string_view markup, double width, int alignment = 0, bool oneLine = false,
            const gfx::Font& font = kLayoutFont)
{
    Laid laid;
    laid.doc = CSText::textFromXHTMLlineBreaksURLs(markup, true, false);
    // Markup without nodes returns a result with a null document and empty lists.
    if (!laid.doc) return laid;
    laid.doc->setFont(font);
    laid.doc->setWidth(width);
    laid.doc->setTextAlignment(alignment);
    // The one-line flag does not drop a finished layout, so it has to be set before the root frame
    // is read below.
    laid.doc->setOneLine(oneLine);
    laid.frames = flatten(laid.doc->rootFrame());
    laid.texts = framesOfKind(laid.frames, "text");
    return laid;
}

// Puts the pieces back together in frame order, so a comparison with the source shows that no
// break lost or repeated a byte.
std::string joined(const std::vector<FrameInfo>& texts)
{
    std::string out;
    for (const auto& t : texts) out += t.text;
    return out;
}

// Whether the byte starts a grapheme continuation that must never begin a frame: a combining
// acute accent or an emoji skin-tone modifier.
bool startsWithContinuation(const std::string& text)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. An accent later in the text, after its base letter, does not count.
    return text.rfind("\u0301", 0) == 0 || text.rfind("\U0001F3FD", 0) == 0;
}

TEST(CSLayoutText, OnePlainRunIsOneWrappedFrame)
{
    const double lh = kLayoutFont.lineHeight();
    const Laid wide = layOut("hello wide world", 1000);
    // Bare text without siblings stays a single frame, whatever its width; wrapping takes place
    // inside that frame instead of producing one frame per line.
    ASSERT_EQ(1u, wide.frames.size());
    EXPECT_NEAR(gfx::Text::sizeOf("hello wide world", kLayoutFont).width, wide.texts[0].bounds.width(), 0.01);
    EXPECT_NEAR(wide.texts[0].bounds.width(), wide.doc->maxLineWidth(), 0.01);
    const Laid narrow = layOut("hello wide world and more words", 60);
    ASSERT_EQ(1u, narrow.frames.size());
    // More than two lines must have been used; the one point taken off each allows for wrapped
    // lines set slightly closer than the font's line height.
    EXPECT_GT(narrow.texts[0].bounds.height(), 2 * (lh - 1));
    EXPECT_LE(narrow.doc->maxLineWidth(), 60);
    // The frame keeps its fractional height and only the document's height is rounded up.
    EXPECT_EQ(std::ceil(narrow.texts[0].bounds.height()), narrow.doc->height());
}

TEST(CSLayoutText, BreaksByWordsAndExactWidthStillFits)
{
    const double lh = kLayoutFont.lineHeight();
    // Holds "alpha " but not "alpha beta".
    const Laid two = layOut("<span>alpha beta</span>", measured("alpha beta") - 1);
    ASSERT_EQ(2u, two.texts.size());
    // The space at the break stays with the first line, so the frame texts still add up to the
    // source.
    EXPECT_EQ("alpha ", two.texts[0].text);
    EXPECT_EQ("beta", two.texts[1].text);
    EXPECT_EQ(0, two.texts[0].bounds.minY());
    EXPECT_EQ(lh, two.texts[1].bounds.minY());
    EXPECT_EQ(std::ceil(2 * lh), two.doc->height());
    // A line exactly as wide as the layout still fits.
    const Laid exact = layOut("<span>alpha beta</span>", measured("alpha beta"));
    // The fit test has to include equality. A strict comparison, or a width measured differently
    // by a rounding error, would move the last word to a second line.
    ASSERT_EQ(1u, exact.texts.size());
    EXPECT_EQ("alpha beta", exact.texts[0].text);
    EXPECT_DOUBLE_EQ(measured("alpha beta"), exact.doc->maxLineWidth());
}

TEST(CSLayoutText, RunsWiderThanTheLineBreakBetweenGraphemeClusters)
{
    const std::string cjk = "一二三四五六七八九十";
    const double glyph = measured("一");
    // A line of 3.5 glyphs holds three whole ones, so ten characters split 3, 3, 3 and 1, which
    // makes four frames.
    const Laid laid = layOut("<span>" + cjk + "</span>", glyph * 3.5);
    ASSERT_EQ(4u, laid.texts.size());
    EXPECT_EQ(cjk, joined(laid.texts));
    for (const auto& t : laid.texts) EXPECT_LE(t.bounds.width(), glyph * 3.5);
    EXPECT_EQ("一二三", laid.texts[0].text);

    // An accent and an emoji with its skin tone stay with their base at every break.
    const std::string word = "ab\U0001F44D\U0001F3FDe\u0301cde\u0301\U0001F44D\U0001F3FDf";
    // The first width is only one point, narrower than a letter. The layout must still put at
    // least one cluster on each line, or it would make no progress. The other widths put the break
    // near or inside the accented letters and emoji.
    for (const double width : {1.0, measured("ab"), measured("ab") + 3, measured("ab\U0001F44D\U0001F3FDe")}) {
        SCOPED_TRACE(width);
        const Laid split = layOut("<span>" + word + "</span>", width);
        // Checked together with the loop below: the whole word must survive, and no piece may
        // begin with a mark torn from its base.
        EXPECT_EQ(word, joined(split.texts));
        for (const auto& t : split.texts) EXPECT_FALSE(startsWithContinuation(t.text)) << t.text;
    }
}

TEST(CSLayoutText, TwoLineBreaksLeaveOneEmptyLine)
{
    const double lh = kLayoutFont.lineHeight();
    // The first break ends the line with the text and the second ends an empty one, which has
    // height but no text frame. The second text therefore starts at two line heights and the
    // document is three high.
    const Laid laid = layOut("one<br/><br/>two", 300);
    ASSERT_EQ(2u, laid.texts.size());
    EXPECT_EQ(0, laid.texts[0].bounds.minY());
    EXPECT_DOUBLE_EQ(2 * lh, laid.texts[1].bounds.minY());
    EXPECT_EQ(std::ceil(3 * lh), laid.doc->height());
}

struct EllipsisCase {
    std::string text;
    double widthOf;  // the width: measured width of this many leading bytes of `text`
};

TEST(CSLayoutText, OneLineCutsTheLastTextWithAnEllipsisNeverInsideACluster)
{
    const std::string ellipsis = "\u2026";
    const double ellipsisWidth = gfx::Text::sizeOf(ellipsis, kLayoutFont).width;
    const std::string texts[] = {"abcdefghijklmnop", "abcd\U0001F44D\U0001F3FDe\u0301fghij", "一二三四五六七八"};
    for (const std::string& text : texts) {
        // The slices count bytes and may end inside a character: ten bytes of the Chinese text are
        // three characters and one stray byte. That does no harm, as the slice is used only to
        // obtain a width.
        for (const double width : {measured(text.substr(0, 6)), measured(text.substr(0, 10)) + 0.5}) {
            SCOPED_TRACE(text + " @" + std::to_string(width));
            const Laid laid = layOut(text, width, 0, true);
            ASSERT_EQ(1u, laid.texts.size());
            const std::string& shown = laid.texts[0].text;
            ASSERT_TRUE(shown.ends_with(ellipsis));
            // Removing the ellipsis leaves the part of the source that was kept, which must be a
            // prefix of it.
            const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
            EXPECT_TRUE(text.starts_with(kept));
            // The cut point is where the line could no longer take the ellipsis; two clusters
            // before it are dropped, and a cut that would keep nothing is not made.
            const gfx::ShapedText::Run run{text, kLayoutFont};
            const auto shaped = gfx::ShapedText::shape(std::span(&run, 1));
            const auto bounds = shaped->boundaries(0);
            // Counts forward while the text up to a boundary still leaves room for the ellipsis,
            // stopping at the last boundary at the latest.
            std::size_t cut = 0;
            while (cut + 1 < bounds.size() && shaped->width(0, 0, bounds[cut]) + ellipsisWidth <= width) ++cut;
            // Two steps back from at least 3 is index 1 or later, so something is kept even on a
            // very short line. A cut of 5 keeps the text up to boundary 3, and a cut of 1 is
            // raised to 3 and keeps it up to boundary 1.
            cut = std::max<std::size_t>(cut, 3);
            EXPECT_EQ(text.substr(0, bounds[cut - 2]), kept);
            EXPECT_NEAR(measured(kept) + ellipsisWidth, laid.texts[0].bounds.width(), 0.01);
        }
    }
    // Text that fits gets no ellipsis; nor does a text node followed by a sibling.
    EXPECT_EQ("short", layOut("short", 300, 0, true).texts.at(0).text);
    // The first text is too long for 40 points, but it is followed by a sibling and so it is
    // wrapped or cut without an ellipsis.
    const Laid followed = layOut("a long text that goes on<b>x</b>", 40, 0, true);
    for (const auto& t : followed.texts) EXPECT_FALSE(t.text.ends_with(ellipsis));
}

TEST(CSLayoutText, ALinkSplitOverTwoLinesIsTwoLinkedInlineFramesInBold)
{
    const auto sheet = CSStyleSheet::globalStyleSheet();
    const gfx::Font bold = gfx::Font::boldSystemFont(14);
    // Measured in bold because links are laid out in bold; the regular font's width would not put
    // the break reliably between the two words. One point less than the full text forces the
    // split.
    const Laid laid = layOut("<a href=\"http://x.example\">alpha beta</a>", measured("alpha beta", bold) - 1);
    const auto inlines = framesOfKind(laid.frames, "inline");
    ASSERT_EQ(2u, inlines.size());
    auto* first = dynamic_cast<CSInlineFrame*>(inlines[0].frame);
    auto* second = dynamic_cast<CSInlineFrame*>(inlines[1].frame);
    // Both frames stand for one link, and the pointers join them in both directions, so either
    // piece leads to the other.
    EXPECT_EQ(second, first->inlineNextFrame());
    EXPECT_EQ(first, second->inlinePreviousFrame());
    EXPECT_EQ(sheet->styleWithSelector("linkText:"), first->style());
    EXPECT_EQ(sheet->styleWithSelector("linkText:"), second->style());
    ASSERT_EQ(2u, laid.texts.size());
    // Depth 1 shows that the text is nested in the link's inline frame and not placed at the top
    // level.
    EXPECT_EQ(1, laid.texts[0].depth);
    EXPECT_EQ(bold, *laid.texts[0].frame->font());
    // The inline frame is as wide as the text it holds, including the trailing space.
    EXPECT_NEAR(measured("alpha ", bold), inlines[0].bounds.width(), 0.01);
    EXPECT_EQ(inlines[1].bounds.minY(), laid.texts[1].bounds.minY());
}

TEST(CSLayoutText, AlignmentMovesEachLineBySpareWidth)
{
    const double w = measured("ab");
    // The spare width is 200 minus the text. Alignment 0 leaves the line at the left, 1 moves it
    // by half the spare width and 2 by all of it: a text 20 wide would start at 0, 90 and 180.
    for (const auto& [alignment, x] : std::array<std::pair<int, double>, 3>{{{0, 0}, {1, (200 - w) / 2}, {2, 200 - w}}}) {
        SCOPED_TRACE(alignment);
        const Laid laid = layOut("<span>ab</span>", 200, alignment);
        ASSERT_EQ(1u, laid.texts.size());
        EXPECT_NEAR(x, laid.texts[0].bounds.minX(), 1e-9);
    }
}

// A style sheet with a large text class and box classes for the media and element tests.
class TestSheet : public CSStyleSheet {
protected:
    std::span<const Selector> selectors() const override
    {
        // The table is static because the returned span only refers to it and has to stay valid
        // after the call.
        static const std::array<Selector, 4> kSelectors{{
            {"big", [](const CSStyleSheet&, int) -> std::shared_ptr<CSStyle> {
                 return CSTextStyle::styleWithFontnext(gfx::Font::systemFont(28), nullptr);
             }, false},
            {"left", [](const CSStyleSheet&, int) -> std::shared_ptr<CSStyle> {
                 // The float value 2 sends a box to the left edge and 3, in the next entry, to the
                 // right edge, as the float test below confirms.
                 return CSBoxStyle::styleWithFloatsnext(2, nullptr);
             }, false},
            {"right", [](const CSStyleSheet&, int) -> std::shared_ptr<CSStyle> {
                 return CSBoxStyle::styleWithFloatsnext(3, nullptr);
             }, false},
            {"abs", [](const CSStyleSheet&, int) -> std::shared_ptr<CSStyle> {
                 // The 7 and 5 are the top and left margins, which become the box's shift down and
                 // to the right; the 1 takes it out of the flow.
                 return CSBoxStyle::styleWithMarginpaddingminSizepositionnext({7, 5, 0, 0}, {}, {}, 1, nullptr);
             }, false},
        }};
        return kSelectors;
    }
};

TEST(CSLayoutText, MixedFontSizesShareOneBaseline)
{
    // Class names are looked up in the global style sheet, so the replacement has to be in place
    // before the layout and last until the checks are done.
    richtext_test::ScopedStyleSheet sheet(std::make_shared<TestSheet>());
    const gfx::Font big = gfx::Font::systemFont(28);
    const Laid laid = layOut("<span>small </span><span class=\"big\">BIG</span>", 400);
    ASSERT_EQ(2u, laid.texts.size());
    // A frame's baseline is its top plus its font's ascender. The small text must move down by the
    // difference of the two ascenders, while the tallest text stays at the top of the line.
    const auto baseline = [](const FrameInfo& f) { return f.bounds.minY() + f.frame->font()->ascender(); };
    EXPECT_NEAR(baseline(laid.texts[1]), baseline(laid.texts[0]), 1e-9);
    EXPECT_EQ(0, laid.texts[1].bounds.minY());
    EXPECT_EQ(std::ceil(big.lineHeight()), laid.doc->height());
    // A line of a single frame is not moved.
    EXPECT_EQ(0, layOut("<span>small</span>", 400).texts.at(0).bounds.minY());
}

// --- Media

struct PictureCase {
    // The size given in the markup, then the size expected after layout.
    double width, height, laidWidth, laidHeight;
};

TEST(CSLayoutMedia, PicturesAreScaledToTheirLimits)
{
    // The limits are 192 wide and 288 high. Up to a ratio of 1.5 the width decides: 400 by 300
    // becomes 192 by 300 * 192 / 400 = 144. Above it the height does: 300 by 1000 becomes 288 high
    // and 300 * 288 / 1000 = 86.4 wide. A width of zero gives no ratio, so even a height of 500
    // passes unchanged.
    constexpr PictureCase kCases[] = {
        {600, 900, 192, 288},   // ratio 1.5: width limit applies to tall pictures too
        {300, 1000, 86.4, 288}, // taller than 1.5: height capped
        {400, 300, 192, 144},
        {18, 18, 18, 18},       // an emoticon
        {144, 288, 144, 288},   // ratio 2, exactly 288 high
        {192, 192, 192, 192},
        {0, 0, 0, 0},           // no size: no ratio, kept
        {0, 500, 0, 500},
    };
    for (const PictureCase& c : kCases) {
        SCOPED_TRACE(richtext_test::number(c.width) + "x" + richtext_test::number(c.height));
        // The line is 1000 wide, so only the picture limits can change the size.
        const Laid laid = layOut("<img width=\"" + richtext_test::number(c.width) + "\" height=\"" +
                                     richtext_test::number(c.height) + "\"/>",
                                 1000);
        const auto images = framesOfKind(laid.frames, "image");
        ASSERT_EQ(1u, images.size());
        EXPECT_NEAR(c.laidWidth, images[0].bounds.width(), 1e-9);
        EXPECT_NEAR(c.laidHeight, images[0].bounds.height(), 1e-9);
    }
}

TEST(CSLayoutMedia, APictureWiderThanTheLineWidensItOrMovesToANewLine)
{
    const double lh = kLayoutFont.lineHeight();
    const Laid alone = layOut("<img width=\"150\" height=\"100\"/>", 100);
    // At the start of a line there is nowhere better to go, so the picture keeps its size and the
    // reported line width grows to 150, beyond the 100 that was set.
    EXPECT_EQ(gfx::Rect(0, 0, 150, 100), framesOfKind(alone.frames, "image").at(0).bounds);
    EXPECT_EQ(150, alone.doc->maxLineWidth());
    const Laid after = layOut("<span>ab</span><img width=\"150\" height=\"100\"/>", 100);
    // With text before it the picture moves down one line and starts at the left edge, where it
    // again exceeds the width.
    EXPECT_EQ(gfx::Rect(0, lh, 150, 100), framesOfKind(after.frames, "image").at(0).bounds);
}

TEST(CSLayoutMedia, PicturesWaitingForTheirFileAreListedOncePerLayout)
{
    // Only the first picture names a file, and that file does not exist; the second has no source
    // and so has nothing to wait for.
    const Laid laid = layOut("<img src=\"/nonexistent/picture.png\"/>x<img width=\"5\" height=\"5\"/>", 300);
    ASSERT_TRUE(laid.doc->invalidImages());
    EXPECT_EQ(1u, laid.doc->invalidImages()->size());
    // Another layout must start the list afresh; appending to the old one would give two entries
    // for the same picture.
    laid.doc->setNeedsLayout();
    (void)laid.doc->height();
    ASSERT_TRUE(laid.doc->invalidImages());
    ASSERT_EQ(1u, laid.doc->invalidImages()->size());
    // The list does not keep its nodes alive.
    const std::weak_ptr<CSImageNode> listed = laid.doc->invalidImages()->at(0);
    // The node tree and the layout are both let go before the check, so a node still alive would
    // point to a reference held elsewhere, such as in the list.
    laid.doc->setRootNode(nullptr);
    laid.doc->setNeedsLayout();
    EXPECT_TRUE(listed.expired());
}

struct AudioCase {
    std::string attributes;
    // The width the clip counts for when the layout decides whether it still fits on the line.
    double testedWidth;
};

TEST(CSLayoutMedia, VoiceClipsOnlyTakePartInTheWrapTest)
{
    const double lh = kLayoutFont.lineHeight();
    // A received clip counts as 42. The others use length * 2.533 + 15, plus any width given:
    // length 10 with width 25 makes about 40.33 + 25 = 65.33, and length 4 about 25.13. The cast
    // rounds to single precision before the width is added, since the exact-fit case leaves no
    // room for a different rounding.
    const AudioCase kCases[] = {
        {"recv=\"1\"", 42},
        {"lenght=\"10\" width=\"25\"", static_cast<float>(10 * 2.533333333333333 + 15) + 25.0},
        {"recv=\"0\" lenght=\"4\"", static_cast<float>(4 * 2.533333333333333 + 15)},
    };
    const double before = measured("ab");
    for (const AudioCase& c : kCases) {
        SCOPED_TRACE(c.attributes);
        for (const bool fits : {true, false}) {
            // Either exactly enough room or 0.01 too little, so the two passes sit on both sides
            // of the wrap decision.
            const double width = before + c.testedWidth + (fits ? 0 : -0.01);
            // The line is at least wide enough for both texts together. If the second text moves
            // down, the clip caused it and not the text's own width.
            const Laid laid = layOut("<span>ab</span><audio " + c.attributes + "/><span>cd</span>", std::max(width, measured("abcd")));
            ASSERT_EQ(2u, laid.texts.size());
            EXPECT_EQ(laid.frames.size(), laid.texts.size());  // no frame of its own
            // When the clip fits, the text after it stays on the first line although the clip was
            // counted as filling it, so the clip takes up no width itself.
            EXPECT_EQ(fits ? 0 : lh, laid.texts[1].bounds.minY());
        }
    }
}

TEST(CSLayoutMedia, LocationsGrowByTheirAddressLines)
{
    const gfx::Font address = gfx::Font::systemFont(13);
    const double lh = address.lineHeight();
    const std::string addresses[] = {"1 Main Street", "12 Long Avenue Name Street, Riverside District, Harbour City",
                                     "12 Long Avenue Name Street, Riverside District, Harbour City, Province of "
                                     "Eastern Mountains, Country of Many Words"};
    for (std::size_t lines = 1; lines <= 3; ++lines) {
        const std::string& text = addresses[lines - 1];
        SCOPED_TRACE(lines);
        // The address wraps in the width left after 53 points, 247 here, and at most three lines
        // of it are measured.
        const gfx::Size size = gfx::Text::sizeOf(text, address, {300 - 53, 3 * lh}, gfx::LineBreakMode::WordWrap);
        // Confirms that the sample addresses really take one, two and three lines with this font,
        // on which the expected heights below rest.
        ASSERT_EQ(lines, static_cast<std::size_t>(std::lround(size.height / (address.ascender() - address.descender()))));
        const Laid laid = layOut("<position formatedName=\"" + text + "\" type=\"1\"/>", 300);
        const auto frames = framesOfKind(laid.frames, "location");
        ASSERT_EQ(1u, frames.size());
        // One line fits the basic height of 50, and each further line adds one line height, so
        // three lines make 50 plus two. The width is that of the text plus 53, capped at the
        // line's 300.
        EXPECT_NEAR(50 + double(lines - 1) * lh, frames[0].bounds.height(), 1e-9);
        EXPECT_NEAR(std::min(300.0, size.width + 53), frames[0].bounds.width(), 1e-9);
    }
}

TEST(CSLayoutMedia, AFileIs198By40AndStartsANewLineWhenShort)
{
    const double lh = kLayoutFont.lineHeight();
    // The width is exactly the text plus the file's 198, so the file still fits beside the text;
    // one point less, as below, sends it to the next line at its full size.
    const Laid fits = layOut("<span>ab</span><file fileName=\"a.txt\"/>", measured("ab") + 198);
    EXPECT_EQ(gfx::Rect(measured("ab"), 0, 198, 40), framesOfKind(fits.frames, "file").at(0).bounds);
    const Laid wraps = layOut("<span>ab</span><file fileName=\"a.txt\"/>", measured("ab") + 197);
    EXPECT_EQ(gfx::Rect(0, lh, 198, 40), framesOfKind(wraps.frames, "file").at(0).bounds);
}

TEST(CSLayoutMedia, FloatsAndAbsoluteBoxesFromTheStyleSheet)
{
    richtext_test::ScopedStyleSheet sheet(std::make_shared<TestSheet>());
    // Builds the nodes directly, with a size below the picture limits, so the bounds checked later
    // contain no scaling.
    const auto picture = [](const char* className) {
        auto node = CSImageNode::init();
        node->setWidth(50);
        node->setHeight(40);
        node->setClassName(className);
        return node;
    };
    // A left float, a right float, an absolute picture, then text that flows beside them.
    auto root = picture("left");
    auto right = picture("right");
    auto absolute = picture("abs");
    auto text = CSTextNode::initWithText("xy");
    // Siblings are laid out in chain order, so both floats are placed before the text that has to
    // flow beside them.
    root->setNextSibling(right);
    right->setNextSibling(absolute);
    absolute->setNextSibling(text);
    auto doc = CSText::initWithNode(root);
    doc->setFont(kLayoutFont);
    doc->setWidth(300);
    const auto frames = flatten(doc->rootFrame());
    const auto images = framesOfKind(frames, "image");
    ASSERT_EQ(3u, images.size());
    EXPECT_EQ(gfx::Rect(0, 0, 50, 40), images[0].bounds);
    // The right float ends at the layout's edge: 300 - 50 = 250.
    EXPECT_EQ(gfx::Rect(250, 0, 50, 40), images[1].bounds);
    // The absolute one sits at the flow position shifted by its margins, and takes no space.
    EXPECT_EQ(gfx::Rect(50 + 5, 7, 50, 40), images[2].bounds);
    const auto texts = framesOfKind(frames, "text");
    ASSERT_EQ(1u, texts.size());
    // The text begins right after the left float. Had the absolute picture taken up space, it
    // would start further to the right.
    EXPECT_EQ(50, texts[0].bounds.minX());
}

}  // namespace
