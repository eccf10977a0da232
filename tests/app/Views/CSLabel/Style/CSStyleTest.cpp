/*
 * Checks how chains of styles find, measure and draw their parts, and how shapes build their
 * outlines. Styles are linked through their next argument, and a call on the first link works its
 * way along the chain. The drawing tests run a chain or a path against a small in-memory bitmap,
 * with CSStyleContext carrying the frames and the delegate, and then read single pixels back
 * through alphaAt. Expected text sizes are measured with the same font instead of written down, so
 * those tests do not depend on a font's exact metrics.
 */
#include "app/Views/CSLabel/Style/CSStyle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/Views/CSLabel/Shape/CSRectangleShape.h"
#include "app/Views/CSLabel/Shape/CSRoundedRectangleShape.h"
#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Style/CSImageStyle.h"
#include "app/Views/CSLabel/Style/CSInsetStyle.h"
#include "app/Views/CSLabel/Style/CSPartStyle.h"
#include "app/Views/CSLabel/Style/CSShapeStyle.h"
#include "app/Views/CSLabel/Style/CSSolidFillStyle.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "app/Views/CSLabel/Style/CSTextStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSDefaultStyleSheet.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"

namespace {

// The alpha of a pixel of the image drawn so far, 0...255.
int alphaAt(const gfx::Context& context, int x, int y)
{
    // Each call takes a new image of the context, so it sees everything drawn up to that moment.
    // An alpha of 0.5 is 127.5 and rounds to 128.
    return static_cast<int>(std::lround(context.makeImage().pixel(x, y).alpha() * 255));
}

std::unique_ptr<gfx::Context> bitmap(double width, double height)
{
    auto context = gfx::Context::makeBitmap({width, height});
    // EXPECT and not ASSERT, because ASSERT uses a bare return and would not compile in a function
    // that returns a value.
    EXPECT_NE(context, nullptr);
    return context;
}

// A frame that offers a text to its styles.
class TextDelegate : public CSStyleDelegate {
public:
    // Without a text (nullopt) the text style turns to drawLayerwithStyle instead, as the drawing
    // test below shows.
    explicit TextDelegate(std::optional<std::string> text) : text_(std::move(text)) {}
    std::optional<std::string> textForLayerWithStyle(CSStyle&) override { return text_; }
    bool drawLayerwithStyle(CSStyleContext&, CSStyle&) override
    {
        // Counts the requests, also the declined ones. The returned flag tells the style whether
        // the delegate has drawn the content.
        ++drawn;
        return drawsItself;
    }
    int drawn = 0;
    bool drawsItself = false;

private:
    std::optional<std::string> text_;
};

TEST(CSTextStyle, PlacesTextByItsAlignments)
{
    // Horizontal 0, 1, 2 mean left, centre, right; vertical 0, 1, 2, 3 mean centre, top, bottom,
    // fill. For a 40 x 14 text in 100 x 20, centring gives x = (100 - 40) / 2 = 30 and y = (20 -
    // 14) / 2 = 3, while right and bottom give 60 and 6. A height of 15 leaves 2.5, which rounds
    // to 3. A text 140 wide would centre at -20, but is kept at 0 so that its beginning shows.
    struct Case {
        int horizontal, vertical;
        gfx::Size text, area;
        gfx::Rect expected;
    };
    const Case cases[] = {
        {1, 0, {40, 14}, {100, 20}, {30, 3, 40, 14}},   // centre, centre
        {2, 2, {40, 14}, {100, 20}, {60, 6, 40, 14}},   // right, bottom
        {0, 0, {40, 14}, {100, 20}, {0, 3, 40, 14}},    // left, centre
        {1, 1, {40, 14}, {100, 20}, {30, 0, 40, 14}},   // centre, top
        {0, 3, {40, 14}, {100, 20}, {0, 0, 40, 14}},    // fill places at the top
        {1, 0, {140, 14}, {100, 20}, {0, 3, 140, 14}},  // wider than the area: from its left
        {2, 0, {41, 15}, {100, 20}, {59, 3, 41, 15}},   // centring rounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.horizontal << "/" << c.vertical);
        CSTextStyle style;
        style.setTextAlignment(c.horizontal);
        style.setVerticalAlignment(c.vertical);
        EXPECT_EQ(style.placeTextOfSizeinArea(c.text, c.area), c.expected);
    }
    // Left and top: the whole area, without measuring.
    CSTextStyle topLeft;
    topLeft.setTextAlignment(0);
    topLeft.setVerticalAlignment(1);
    EXPECT_EQ(topLeft.rectForTextforSizewithFont("any text at all", {100, 20}, gfx::Font()), (gfx::Rect{0, 0, 100, 20}));
    // Otherwise the measured text is placed.
    CSTextStyle centred;
    const gfx::Font font = gfx::Font::systemFont(14);
    // The expected rectangle is built from the measured size, so the check is that measuring and
    // placing are joined correctly, whatever the font yields.
    const gfx::Size measured = gfx::Text::sizeOf("Hello", font);
    EXPECT_EQ(centred.rectForTextforSizewithFont("Hello", {100, 20}, font), centred.placeTextOfSizeinArea(measured, {100, 20}));
}

TEST(CSTextStyle, SizeOfTextIsCappedAtItsLines)
{
    const gfx::Font font = gfx::Font::systemFont(14);
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    CSTextStyle style;
    style.setLineBreakMode(0);
    style.setNumberOfLines(2);
    // At 60 points wide this text needs more than two lines, and the height of 10000 never limits
    // it. Only the line count can cap the result, at exactly two line heights.
    const gfx::Size two = style.sizeOfTextwithFontsize(text, font, {60, 10000});
    EXPECT_DOUBLE_EQ(two.height, 2 * font.lineHeight());
    // Zero lifts the limit, so the text takes all the lines it needs: more than four, with 4
    // points of slack in the comparison.
    style.setNumberOfLines(0);
    EXPECT_GT(style.sizeOfTextwithFontsize(text, font, {60, 10000}).height, 4 * font.lineHeight() - 4);
    // A single line is not wrapped: the result is the full width of the text, even beyond the 60
    // points offered.
    style.setNumberOfLines(1);
    EXPECT_EQ(style.sizeOfTextwithFontsize(text, font, {60, 10000}), gfx::Text::sizeOf(text, font));
}

TEST(CSStyleChain, FindsStylesAndParts)
{
    auto text = CSTextStyle::styleWithColornext(gfx::Color::redColor(), nullptr);
    // The links in order are inset 1, shape, fill, inset 2, text. Two insets in one chain let the
    // test tell the first match from a later one.
    auto chain = CSInsetStyle::styleWithInsetnext(
        {1, 1, 1, 1},
        CSShapeStyle::styleWithShapenext(
            CSRectangleShape::shape(),
            CSSolidFillStyle::styleWithColornext(gfx::Color::blueColor(),
                                                 CSInsetStyle::styleWithInsetnext({2, 2, 2, 2}, text))));
    EXPECT_EQ(chain->firstStyleOfClass<CSTextStyle>(), text);
    // The search starts with the link it is called on, so the outer inset is found and not the
    // inner one.
    EXPECT_EQ(chain->firstStyleOfClass<CSInsetStyle>(), chain);
    EXPECT_EQ(chain->firstStyleOfClass<CSBoxStyle>(), nullptr);
    // Insets add up along the chain.
    EXPECT_EQ(chain->addToInsetsforSize({}, {10, 10}), (gfx::EdgeInsets{3, 3, 3, 3}));

    auto part = CSPartStyle::styleWithNamestylenext("thumb", CSSolidFillStyle::styleWithColornext(gfx::Color::redColor(), nullptr), nullptr);
    // Once added, the part is found by its name from the head of the chain; a name no part carries
    // gives null.
    chain->addStyle(part);
    EXPECT_EQ(chain->styleForPart("thumb"), part);
    EXPECT_EQ(chain->styleForPart("other"), nullptr);
    // Two calls return the same object, so plain rectangles can be compared by pointer.
    EXPECT_EQ(CSRectangleShape::shape(), CSRectangleShape::shape());
    EXPECT_EQ(CSRoundedRectangleShape::shapeWithRadius(3)->insetsForSize({50, 50}), gfx::EdgeInsets{});
}

TEST(CSStyleChain, SizesAddUp)
{
    auto box = CSBoxStyle::styleWithPaddingnext({1, 2, 3, 4}, CSImageStyle::styleWithImageURLdefaultImagecontentModesizenext(
                                                                  "", {}, 0, {10, 10}, nullptr));
    // The padding is top 1, left 2, bottom 3, right 4. Around the 10 x 10 image that makes 10 + 2
    // + 4 = 16 wide and 10 + 1 + 3 = 14 high.
    EXPECT_EQ(box->addToSizecontext({}, nullptr), (gfx::Size{16, 14}));
    // A shape as the last link adds nothing but its insets (none).
    EXPECT_EQ(CSShapeStyle::styleWithShapenext(CSRectangleShape::shape(), nullptr)->addToSizecontext({5, 5}, nullptr),
              (gfx::Size{0, 0}));
    // A picture of its own size for the unscaled content modes.
    auto picture = CSImageStyle::styleWithImagedefaultImagecontentModesizenext(
        gfx::Image::filled(7, 9, gfx::Color::redColor()), {}, 4, {}, nullptr);
    // No size was given, so the picture's own 7 x 9 is added to the incoming 1 x 1, which makes 8
    // x 10.
    EXPECT_EQ(picture->addToSizecontext({1, 1}, nullptr), (gfx::Size{8, 10}));
    // The delegate's text, measured.
    auto g = bitmap(10, 10);
    CSStyleContext context(*g);
    TextDelegate delegate("Hello");
    // The context refers to the delegate by address, so the delegate has to live as long as the
    // context is used. Measuring needs the context here because the text comes from the delegate.
    context.delegate = &delegate;
    const gfx::Font font = gfx::Font::systemFont(14);
    auto text = CSTextStyle::styleWithFontnext(font, nullptr);
    EXPECT_EQ(text->addToSizecontext({}, &context), gfx::Text::sizeOf("Hello", font));
}

TEST(CSStyleChain, SolidFillNeedsAShape)
{
    auto g = bitmap(20, 20);
    CSStyleContext context(*g);
    context.frame = context.contentFrame = {0, 0, 20, 20};
    // A fill paints the area of a shape set earlier in the chain. Without one it leaves the bitmap
    // transparent, which also lets the second half of the test start clean.
    CSSolidFillStyle::styleWithColornext(gfx::Color::blackColor(), nullptr)->draw(context);
    EXPECT_EQ(alphaAt(*g, 10, 10), 0);

    CSShapeStyle::styleWithShapenext(CSRectangleShape::shape(),
                                     CSSolidFillStyle::styleWithColornext(gfx::Color::blackColor(), nullptr))
        ->draw(context);
    EXPECT_EQ(alphaAt(*g, 10, 10), 255);
    // The corner is covered as well, since a plain rectangle rounds nothing off.
    EXPECT_EQ(alphaAt(*g, 0, 0), 255);
}

TEST(CSStyleChain, TextStyleDrawsTheDelegatesTextOrLetsItDraw)
{
    // The three blocks share this bitmap but each has its own context, because draw changes
    // didDrawContent and contentFrame. The red fill has no shape and so leaves no ink, which means
    // the pixels counted in the last block come from the text.
    auto g = bitmap(100, 30);
    auto chain = CSTextStyle::styleWithFontcolornext(gfx::Font::systemFont(14), gfx::Color::blackColor(),
                                                     CSSolidFillStyle::styleWithColornext(gfx::Color::redColor(), nullptr));
    {
        CSStyleContext context(*g);
        context.frame = context.contentFrame = {0, 0, 100, 30};
        TextDelegate silent(std::nullopt);
        context.delegate = &silent;
        chain->draw(context);
        EXPECT_FALSE(context.didDrawContent);
        EXPECT_EQ(silent.drawn, 1);  // asked, declined; the next link still ran
    }
    {
        CSStyleContext context(*g);
        context.frame = context.contentFrame = {0, 0, 100, 30};
        TextDelegate drawer(std::nullopt);
        drawer.drawsItself = true;
        context.delegate = &drawer;
        chain->draw(context);
        EXPECT_TRUE(context.didDrawContent);
    }
    {
        CSStyleContext context(*g);
        context.frame = context.contentFrame = {0, 0, 100, 30};
        TextDelegate speaker("WWW");
        context.delegate = &speaker;
        chain->draw(context);
        EXPECT_TRUE(context.didDrawContent);
        // A delegate that supplies a text is not asked to draw as well.
        EXPECT_EQ(speaker.drawn, 0);
        // The content frame became the area drawn, centred in the frame.
        const gfx::Size size = gfx::Text::sizeOf("WWW", gfx::Font::systemFont(14));
        EXPECT_NEAR(context.contentFrame.size.width, size.width, 0.5);
        EXPECT_NEAR(context.contentFrame.origin.x, std::round(50 - size.width / 2), 0.5);
        int inked = 0;
        // Row 15 is the middle of the 30 point high frame, where the centred letters must cross
        // it.
        for (int x = 0; x < 100; ++x) inked += alphaAt(*g, x, 15) > 0;
        EXPECT_GT(inked, 3);
    }
}

TEST(CSShapes, PillCornersUseHalfTheHeightRounded)
{
    EXPECT_EQ(CSRoundedRectangleShape::effectiveRadius(CSRoundedRectangleShape::kRound, 30), 15);
    // Half of 25 is 12.5, which rounds up to 13. An explicit radius such as 4.5 is passed through
    // unrounded.
    EXPECT_EQ(CSRoundedRectangleShape::effectiveRadius(CSRoundedRectangleShape::kRound, 25), 13);
    EXPECT_EQ(CSRoundedRectangleShape::effectiveRadius(4.5, 25), 4.5);
    for (const double height : {30.0, 25.0}) {
        SCOPED_TRACE(height);
        auto g = bitmap(100, 40);
        g->setFillColor(gfx::Color::blackColor());
        CSRoundedRectangleShape::shapeWithRadius(CSRoundedRectangleShape::kRound)->addToPath(*g, {0, 0, 100, height});
        g->fillPath();
        const int h = static_cast<int>(height);
        // For height 30 the corner's centre is (15, 15). The middle of this pixel, (2.5, 2.5),
        // lies about 17.7 away, beyond the radius of 15. For height 25 it is about 14.8 against
        // 13.
        EXPECT_EQ(alphaAt(*g, 2, 2), 0);           // outside the round corner
        EXPECT_EQ(alphaAt(*g, 97, h - 3), 0);
        EXPECT_GT(alphaAt(*g, 0, h / 2), 200);      // the middle of the round sides (antialiased)
        EXPECT_GT(alphaAt(*g, 99, h / 2), 200);
        EXPECT_EQ(alphaAt(*g, 50, 0), 255);
        // The bitmap is 40 high, taller than both rectangles, so this row exists and can be
        // checked.
        EXPECT_EQ(alphaAt(*g, 50, h), 0);           // nothing below the rectangle
    }
}

TEST(CSShapes, OutlineStartsAndEndsAtTheMiddleOfTheRightSide)
{
    auto g = bitmap(60, 40);
    const gfx::Rect rect{10, 5, 40, 21};
    CSRoundedRectangleShape::shapeWithRadius(4)->addToPath(*g, rect);
    // The closed path's current point is where it started, in the rectangle's place.
    EXPECT_EQ(g->currentPoint(), (gfx::Point{50, 5 + 10}));
    g->setStrokeColor(gfx::Color::blackColor());
    g->setLineWidth(2);
    g->strokePath();
    // A closed outline has no gap where it starts.
    for (int y = 10; y <= 20; ++y) EXPECT_GT(alphaAt(*g, 49, y), 0) << y;

    // The inverse outline covers the surroundings under an even-odd fill.
    auto inverse = bitmap(60, 40);
    inverse->setFillColor(gfx::Color::blackColor());
    CSRectangleShape::shape()->addInverseToPath(*inverse, rect);
    inverse->fillPath(gfx::FillRule::EvenOdd);
    // Inside the rectangle the two outlines cancel out under even-odd and nothing is painted. At x
    // = 7, just left of the rectangle's edge at 10, there is paint; x = 3 already lies outside the
    // outer border.
    EXPECT_EQ(alphaAt(*inverse, 30, 15), 0);
    EXPECT_EQ(alphaAt(*inverse, 7, 15), 255);
    EXPECT_EQ(alphaAt(*inverse, 3, 15), 0);
}

TEST(CSShapes, TopAndLeftEdgesDrawTheCornerOnce)
{
    for (const double light : {45.0, 135.0}) {
        SCOPED_TRACE(light);
        auto g = bitmap(40, 40);
        const auto shape = CSRoundedRectangleShape::shapeWithRadius(10);
        g->translate(5, 5);
        // Both edges go into one path and are stroked together. The light angle is varied so that
        // the corner is checked for both directions.
        shape->addTopEdgeToPathlightSource(*g, {0, 0, 30, 30}, light);
        shape->addLeftEdgeToPathlightSource(*g, {0, 0, 30, 30}, light);
        g->setStrokeColor(gfx::Color::blackColor().withAlpha(0.5));
        g->setLineWidth(2);
        g->strokePath();
        // The corner arc passes near (5 + 2.93, 5 + 2.93) once: half-transparent ink, not doubled.
        const int a = alphaAt(*g, 8, 8);
        EXPECT_GT(a, 0);
        // One coat of half-transparent black gives at most 128; a second coat over it would reach
        // about 191.
        EXPECT_LE(a, 128);
    }
}

TEST(CSStyleChain, HighlightedLinkPaintsItsGreyOnePointBeyondTheFrame)
{
    CSDefaultStyleSheet sheet;
    // State 1 selects the highlighted look of the link; the same selector without a state gives a
    // different chain.
    auto chain = sheet.styleWithSelectorforState("linkText:", 1);
    ASSERT_NE(chain, nullptr);
    auto g = bitmap(60, 30);
    CSStyleContext context(*g);
    // The frame covers x 10 to 50 and y 10 to 20. One point more on each side is 9 to 51 and 9 to
    // 21, so columns 9 and 50 and rows 9 and 20 are the last with ink, and 8, 51, 8 and 21 must
    // stay clear.
    context.frame = context.contentFrame = {10, 10, 40, 10};
    chain->draw(context);
    const gfx::Color grey = g->makeImage().pixel(9, 15);
    EXPECT_EQ(alphaAt(*g, 9, 15), 255);
    EXPECT_NEAR(grey.red(), 0.75, 0.01);
    EXPECT_EQ(alphaAt(*g, 8, 15), 0);
    EXPECT_EQ(alphaAt(*g, 50, 15), 255);
    EXPECT_EQ(alphaAt(*g, 51, 15), 0);
    EXPECT_EQ(alphaAt(*g, 30, 9), 255);
    EXPECT_EQ(alphaAt(*g, 30, 8), 0);
    EXPECT_EQ(alphaAt(*g, 30, 20), 255);
    EXPECT_EQ(alphaAt(*g, 30, 21), 0);
    EXPECT_EQ(context.frame, (gfx::Rect{10, 10, 40, 10}));  // shrunk back
}

TEST(CSStyleChain, GradientsFromColours)
{
    const gfx::Color colors[] = {gfx::Color::white(0.5, 1), gfx::Color::redColor(), gfx::Color::blueColor()};
    const double at[] = {0, 0.2, 1};
    const gfx::Gradient even = CSStyle::newGradientWithColorscount(colors, 3);
    ASSERT_EQ(even.stops.size(), 3u);
    // Without locations the colours are spread evenly: three of them land at 0, 0.5 and 1.
    EXPECT_DOUBLE_EQ(even.stops[1].location, 0.5);
    // A grey given as white 0.5 is stored with equal red, green and blue parts, so it can be
    // blended with the other colours.
    EXPECT_EQ(even.stops[0].color, gfx::Color::rgb(0.5, 0.5, 0.5, 1));
    const gfx::Gradient placed = CSStyle::newGradientWithColorslocationscount(colors, at, 3);
    EXPECT_DOUBLE_EQ(placed.stops[1].location, 0.2);
}

}  // namespace
