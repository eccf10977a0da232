/*
 * Checks rich text documents from markup to pixels: markup becomes a chain of nodes, a layout
 * turns the nodes into frames, and drawing paints those frames into a bitmap or places overlay
 * views on the label. Layout is lazy: asking for the height or drawing runs it, and a changed
 * parameter drops it. Tests therefore set font, width and delegate first and read frames
 * afterwards. Frame records hold raw pointers into the document's current layout, so they are
 * fetched again after a relayout. Fakes for overlay views and localized strings are created before
 * the drawing that uses them.
 */
#include <gtest/gtest.h>

#include "EIMObject/CEIMFTTask.h"
#include "app/Views/CSLabel/Stylesheet/CSDefaultStyleSheet.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSLocationFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Renderer.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"
#include "tests/support/fakes/FakeRichTextHosts.h"

using richtext_test::flatten;
using richtext_test::framesOfKind;

namespace {

// Used both for laying out and for computing expected line heights, so the two sides of a
// comparison share the same metrics.
const gfx::Font kFont = gfx::Font::systemFont(14);

// Builds the document most tests start from. The setters run before any layout, so the first
// height or draw sees the final font and width.
std::shared_ptr<CSText> document(std::string_view markup, double width = 300)
{
    // Markup without nodes gives a null pointer, which is passed on to the caller; the check below
    // keeps the setters off it.
    auto doc = CSText::textFromXHTMLlineBreaksURLs(markup, true, false);
    if (doc) {
        doc->setFont(kFont);
        doc->setWidth(width);
    }
    return doc;
}

// Whether any pixel in the rectangle holds ink of more than `alpha`.
bool hasInk(const gfx::Image& image, const gfx::Rect& r, double alpha = 0.3)
{
    // The scan truncates to whole pixels and leaves out the far edge: a rectangle from 0 to 16.7
    // covers rows 0 to 15. Coordinates outside the image are skipped before the pixel is read, so
    // the rectangle may reach past the bitmap.
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x)
            if (x >= 0 && y >= 0 && x < image.pixelWidth() && y < image.pixelHeight() && image.pixel(x, y).alpha() > alpha)
                return true;
    // An empty rectangle, or one wholly outside the image, also ends here, so a negative check
    // means something only for a rectangle that overlaps the image.
    return false;
}

TEST(CSTextDocument, MarkupWithoutNodesGivesNoDocument)
{
    // Empty markup yields null rather than a document with nothing in it, so callers have to test
    // the result before using it.
    EXPECT_FALSE(CSText::textFromXHTMLlineBreaksURLs("", true, true));
    EXPECT_TRUE(CSText::textFromXHTML("x"));
    EXPECT_TRUE(CSText::textWithURLs("see http://a.example"));
}

TEST(CSTextDocument, OnlyAChangedParameterDropsTheLayout)
{
    auto doc = document("<span>some words here</span>");
    EXPECT_TRUE(doc->needsLayout());
    // Reading the height runs the pending layout, which is what clears the flag for the next
    // check.
    const double height = doc->height();
    EXPECT_FALSE(doc->needsLayout());
    // These repeat the values already in force, so the setters must compare before they
    // invalidate; otherwise each redundant call would cost a relayout.
    doc->setWidth(300);
    doc->setFont(kFont);
    doc->setTextAlignment(0);
    EXPECT_FALSE(doc->needsLayout());
    doc->setOneLine(true);  // kept for the next layout only
    EXPECT_FALSE(doc->needsLayout());
    // The height still comes from the finished layout, although one-line mode has been switched on
    // since.
    EXPECT_EQ(height, doc->height());
    // 40 differs from 300, so this drops the layout, and the next one picks up the one-line flag
    // set earlier.
    doc->setWidth(40);
    EXPECT_TRUE(doc->needsLayout());
    // Laid out again, now in one-line mode.
    EXPECT_EQ(std::ceil(kFont.lineHeight()), doc->height());
    // Each change starts from a finished layout. Without the height call in the loop, the flag
    // would still be set from the previous change and the check would pass whatever the setter
    // did.
    for (const auto& change : std::initializer_list<std::function<void(CSText&)>>{
             [](CSText& d) { d.setFont(gfx::Font::systemFont(15)); },
             [](CSText& d) { d.setTextAlignment(2); },
         }) {
        (void)doc->height();
        change(*doc);
        EXPECT_TRUE(doc->needsLayout());
    }
}

TEST(CSTextDocument, HeightIsRoundedUpToAWholePoint)
{
    const gfx::Font font = gfx::Font::systemFont(13);
    auto doc = document("<span>a</span><br/><span>b</span><br/><span>c</span>");
    doc->setFont(font);
    // Guards the choice of font: if three lines came to a whole number, rounding up and rounding
    // down would agree and the next check could not tell them apart.
    ASSERT_NE(std::floor(3 * font.lineHeight()), 3 * font.lineHeight());
    EXPECT_EQ(std::ceil(3 * font.lineHeight()), doc->height());
}

TEST(CSTextDocument, FramesOfNodesAreFoundOnlyAfterALayout)
{
    auto doc = document("text <a href=\"http://x.example\">link</a><img width=\"10\" height=\"10\"/>");
    // The three nodes are siblings at the top level, while the link's own text hangs below the
    // link as its child.
    auto text = doc->rootNode();
    auto link = text->nextSibling();
    auto image = link->nextSibling();
    // Looking up a frame does not start a layout by itself, so the answer is null until something
    // else has run one.
    EXPECT_FALSE(doc->getFrameForNode(text));
    (void)doc->height();
    // The casts pin the kind of frame as well as its presence, since a null pointer or a frame of
    // another class both fail.
    EXPECT_TRUE(dynamic_cast<CSTextFrame*>(doc->getFrameForNode(text).get()));
    EXPECT_TRUE(dynamic_cast<CSInlineFrame*>(doc->getFrameForNode(link).get()));
    EXPECT_TRUE(dynamic_cast<CSImageFrame*>(doc->getFrameForNode(image).get()));
    // The link's text is found inside its inline frame.
    EXPECT_TRUE(dynamic_cast<CSTextFrame*>(doc->getFrameForNode(std::static_pointer_cast<CSElement>(link)->firstChild()).get()));
}

TEST(CSTextDocument, InsertingAtZeroMakesTheRootAndPastTheEndAppends)
{
    // The chain grows from b to a b, then a b z, then a b z !. Index 0 has to replace the
    // document's root, because the root is simply the first node of the chain.
    auto doc = CSText::initWithNode(CSTextNode::initWithText("b"));
    doc->insertChildatIndex(CSTextNode::initWithText("a"), 0);
    // 99 lies far beyond the two nodes present, and such an index appends instead of failing.
    doc->insertChildatIndex(CSTextNode::initWithText("z"), 99);
    doc->addText("!");
    // The dump quotes each node separately, which shows that the added text became a node of its
    // own; the description runs the texts together without separators.
    EXPECT_EQ("\"a\" \"b\" \"z\" \"!\"", richtext_test::dump(doc->rootNode()));
    EXPECT_EQ("abz!", doc->description());
}

TEST(CSTextDocument, TheLabelIsGivenToTopLevelPicturesAndToAFileInALink)
{
    kvfake::FakeTextHost host;
    auto doc = document("<img width=\"10\" height=\"10\" guid=\"g\"/><a href=\"x\"><file fileName=\"a.txt\"/></a>", 400);
    // The delegate is in place before the root frame is read, so the layout that creates the media
    // frames already knows the label.
    doc->setDelegate(&host);
    // The picture's frame is at the top level but the file's frame sits inside the link's inline
    // frame, so the tree is flattened to reach both.
    const auto frames = flatten(doc->rootFrame());
    const auto images = framesOfKind(frames, "image");
    const auto files = framesOfKind(frames, "file");
    ASSERT_EQ(1u, images.size());
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(&host, dynamic_cast<CSMediaFrame*>(images[0].frame)->label());
    EXPECT_EQ(&host, dynamic_cast<CSMediaFrame*>(files[0].frame)->label());
}

// --- Frames

TEST(CSFrames, HitTestsFindInlineAndMediaFramesNeverText)
{
    auto doc = document("ab <a href=\"x\">link</a><img width=\"20\" height=\"20\"/>");
    const auto frames = flatten(doc->rootFrame());
    const auto link = framesOfKind(frames, "inline").at(0);
    const auto image = framesOfKind(frames, "image").at(0);
    const auto text = framesOfKind(frames, "text").at(0);
    const auto centre = [](const gfx::Rect& r) { return gfx::Point{r.midX(), r.midY()}; };
    // The link's text frame covers this point too, yet the hit must report the inline frame around
    // it.
    EXPECT_EQ(link.frame, doc->hitTest(centre(link.bounds)).get());
    EXPECT_EQ(image.frame, doc->hitTest(centre(image.bounds)).get());
    // Text outside a link is not a target, so a point in the middle of it gives null, just like
    // the points outside the document below.
    EXPECT_FALSE(doc->hitTest(centre(text.bounds)));
    EXPECT_FALSE(doc->hitTest({-5, -5}));
    EXPECT_FALSE(doc->hitTest({1000, 1000}));
}

TEST(CSFrames, LinksDrawInTheLinkColourAndHighlightedOnAGreyBackground)
{
    auto doc = document("<a href=\"x\">WWWW</a>");
    const auto frames = flatten(doc->rootFrame());
    auto* link = dynamic_cast<CSInlineFrame*>(framesOfKind(frames, "inline").at(0).frame);
    // Copied before drawing; it sizes the bitmap and later locates the sampled corner.
    const gfx::Rect bounds = link->bounds();
    // Drawing at 2, 2 into a bitmap 4 larger than the link's far corner leaves a margin of 2
    // around it, so a frame coordinate maps to a pixel by adding 2.
    const auto render = [&] {
        auto ctx = gfx::Context::makeBitmap({bounds.maxX() + 4, bounds.maxY() + 4});
        doc->drawAtPoint(*ctx, {2, 2});
        return ctx->makeImage();
    };
    const auto linkColour = std::static_pointer_cast<CSDefaultStyleSheet>(CSStyleSheet::globalStyleSheet())->linkTextColor();
    const gfx::Image normal = render();
    // The ink is the link colour; the corner stays clear.
    bool linkInk = false;
    for (int x = 0; x < normal.pixelWidth(); ++x) {
        for (int y = 0; y < normal.pixelHeight(); ++y) {
            const gfx::Color c = normal.pixel(x, y);
            // Only nearly opaque pixels are compared, because the soft edges of glyphs are part
            // transparent and say little about the colour.
            if (c.alpha() > 0.9) linkInk |= std::abs(c.blue() - linkColour.blue()) < 0.05 && std::abs(c.red() - linkColour.red()) < 0.05;
        }
    }
    EXPECT_TRUE(linkInk);
    // This pixel is one point inside the link's top left corner, where a background would show if
    // the normal state had one.
    EXPECT_LT(normal.pixel(3, 3).alpha(), 0.1);
    // State 1 selects the highlighted variant of the same selector. The style is put straight on
    // the frame, and the same frame pointer and bounds serve for the second drawing.
    link->setStyle(CSStyleSheet::globalStyleSheet()->styleWithSelectorforState("linkText:", 1));
    const gfx::Image highlighted = render();
    // Each coordinate is the frame's corner plus the drawing offset of 2, then 4 points inwards
    // and 2 down, so the sample lies within the filled background.
    const gfx::Color corner = highlighted.pixel(int(bounds.minX() + 2 + 4), int(bounds.minY() + 2 + 2));
    EXPECT_GT(corner.alpha(), 0.5);
    EXPECT_NEAR(0.75, corner.red(), 0.05);
}

TEST(CSFrames, AStyledBoxWithEmptyBoundsDrawsOnlyItsChildren)
{
    // The box is given no bounds, so they stay empty while it still carries a style that would
    // fill a shape.
    auto box = CSBoxFrame::initWithElement(nullptr);
    box->setStyle(CSStyleSheet::globalStyleSheet()->styleWithSelector("linkHighlighted"));
    auto text = CSTextFrame::initWithTextelementnode("WW", nullptr, nullptr);
    text->setFont(kFont);
    // The child has real bounds of its own; an empty parent must neither clip it nor stop the
    // drawing from reaching it.
    text->setBounds({0, 0, 40, kFont.lineHeight()});
    box->setFirstChildFrame(text);
    auto ctx = gfx::Context::makeBitmap({50, 30});
    box->drawInRect(*ctx, box->bounds());
    const gfx::Image image = ctx->makeImage();
    EXPECT_TRUE(hasInk(image, {0, 0, 40, 20}));
    // No shape was filled: the text's own colour (black), nothing grey around it.
    EXPECT_LT(image.pixel(45, 25).alpha(), 0.05);
}

// A one-line frame measured as part of its run may be a hair narrower than its text measured
// alone; its last glyph must still be drawn, on the frame's one line.
TEST(CSFrames, AOneLineFrameDrawsItsLastGlyph)
{
    const std::string text = "abcdefghW";
    const double full = gfx::Text::sizeOf(text, kFont).width;
    auto frame = CSTextFrame::initWithTextelementnode(text, nullptr, nullptr);
    frame->setFont(kFont);
    // The frame is 0.02 narrower than the text measured alone. Strict wrapping would push the W to
    // a second line, which lies below this bitmap of one line's height.
    frame->setBounds({0, 0, full - 0.02, kFont.lineHeight()});
    auto ctx = gfx::Context::makeBitmap({full + 4, kFont.lineHeight()});
    frame->drawInRect(*ctx, frame->bounds());
    const gfx::Image image = ctx->makeImage();
    const double last = gfx::Text::sizeOf("W", kFont).width;
    // The window runs from 0.7 to 0.1 of the W's width before the end of the text, so it looks
    // inside the last glyph and ink from its neighbour does not count.
    EXPECT_TRUE(hasInk(image, {full - last * 0.7, 0, last * 0.6, kFont.lineHeight()}));
}

// A text frame keeps what it laid out for the next draw; drawn again in another rectangle or
// in another font it draws exactly what the text calls draw for that rectangle and font.
TEST(CSFrames, ATextFrameRedrawnInAnotherRectangleOrFontDrawsAsIfNew)
{
    const std::string text = "wrapped text frame 换行的文字 drawn again";
    // The descender is negative, so the subtraction adds the two extents and gives the height of a
    // line without extra leading.
    const double advance = kFont.ascender() - kFont.descender();
    const gfx::Font bigger = gfx::Font::systemFont(18);
    auto frame = CSTextFrame::initWithTextelementnode(text, nullptr, nullptr);
    struct Step {
        const char* name;
        gfx::Rect rect;
        const gfx::Font* font;  // given to the frame when it differs from the step before
    };
    // The order matters, because one frame goes through the steps in turn. The repeat and the move
    // can reuse the kept layout, while a new width, a one-line height and a new font each have to
    // replace it.
    const Step steps[] = {
        {"wrapped", {3, 2, 120, 4 * advance}, &kFont},
        {"the same again", {3, 2, 120, 4 * advance}, &kFont},
        {"moved", {9, 7, 120, 4 * advance}, &kFont},
        {"narrower", {3, 2, 80, 6 * advance}, &kFont},
        {"one line", {3, 2, 300, advance}, &kFont},
        {"another font", {3, 2, 120, 4 * advance}, &bigger},
    };
    const gfx::Font* current = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Comparing pointers is enough, since the steps refer to just two font objects. Setting
        // the font only on a change leaves the kept layout in play for the other steps.
        if (step.font != current) frame->setFont(*step.font);
        current = step.font;
        auto kept = gfx::Context::makeBitmap({320, 160}, 1);
        kept->setFillColor(gfx::Color::blackColor());
        frame->drawInRect(*kept, step.rect);
        auto fresh = gfx::Context::makeBitmap({320, 160}, 1);
        fresh->setFillColor(gfx::Color::blackColor());
        // A rectangle less than two lines high is the frame's one-line case and is drawn unwrapped
        // from its origin. The step one advance high goes this way; those of 4 and 6 advances
        // wrap.
        if (step.rect.height() < 2 * (step.font->ascender() - step.font->descender())) {
            gfx::Text::drawAtPoint(*fresh, text, step.rect.origin, *step.font);
        } else {
            gfx::Rect wrapped = step.rect;
            wrapped.size.width += 0.05;  // the frame's slack
            gfx::Text::drawInRect(*fresh, text, wrapped, *step.font, gfx::LineBreakMode::CharacterWrap);
        }
        const gfx::Image image = kept->makeImage();
        // Two blank bitmaps would also be equal, so ink is required before the comparison.
        EXPECT_TRUE(hasInk(image, {0, 0, 320, 160}));
        EXPECT_EQ(fresh->makeImage().pngData(), image.pngData());
    }
}

TEST(CSFrames, PicturesWithATransferIdArePlacedAsViewsOthersAreDrawnFitted)
{
    kvfake::ScopedOverlayViews views;
    kvfake::FakeTextHost host;
    host.inset = {.top = 7, .left = 3};
    auto doc = document("<span>ab</span><img width=\"40\" height=\"30\" guid=\"T1\" progress=\"0.25\"/>", 400);
    doc->setDelegate(&host);
    auto ctx = gfx::Context::makeBitmap({400, 100});
    doc->drawAtPoint(*ctx, {});
    ASSERT_EQ(1u, views.pictures.size());
    const auto& view = views.pictures[0];
    // The record is copied out of the temporary list; its bounds are in document coordinates,
    // without the label's inset.
    const auto image = framesOfKind(flatten(doc->rootFrame()), "image").at(0);
    // The document is drawn at the origin, so the view is displaced by the label's inset alone: 3
    // to the right and 7 down.
    EXPECT_EQ(image.bounds.offsetBy(3, 7), view->frame());
    EXPECT_EQ(&host, view->superview());
    EXPECT_EQ("T1", view->guid);
    EXPECT_EQ(0.25, view->progress);
    // Drawn again: the same view, still one.
    doc->drawAtPoint(*ctx, {});
    EXPECT_EQ(1u, views.pictures.size());
    EXPECT_EQ(1u, host.subviews().size());
    // A relayout drops the frame and its view with it.
    doc->setNeedsLayout();
    EXPECT_EQ(nullptr, view->superview());
    EXPECT_TRUE(host.subviews().empty());

    // Without a transfer id the picture is drawn into the context, fitted.
    auto plain = document("<img width=\"40\" height=\"20\"/>");
    auto node = std::static_pointer_cast<CSImageNode>(plain->rootNode());
    // The 10 by 10 square is doubled to 20 by 20 to fit the 40 by 20 frame and centred, covering x
    // from 10 to 30. Pixel 20, 10 is therefore inside it and pixel 2, 10 in the clear strip on the
    // left.
    node->setImage(gfx::Image::filled(10, 10, gfx::Color::redColor()));
    auto canvas = gfx::Context::makeBitmap({60, 30});
    plain->drawAtPoint(*canvas, {});
    const gfx::Image drawn = canvas->makeImage();
    EXPECT_GT(drawn.pixel(20, 10).red(), 0.9);   // the fitted square in the middle
    EXPECT_LT(drawn.pixel(2, 10).alpha(), 0.1);  // the sides stay clear
}

TEST(CSFrames, APictureWithASizeShowsItsDownloadCaption)
{
    kvfake::ScopedRichTextStrings strings([](std::string_view key) {
        return key == "STR_Public_PressToDoneload" ? std::string("K") : std::string(key);
    });
    // The size is divided by 1024 and rounded down: 5000 gives 4 and 1023 gives 0. The unit is
    // taken from the string lookup, replaced here by a plain K.
    EXPECT_EQ("4K", CSImageFrame::captionForSize(5000));
    EXPECT_EQ("0K", CSImageFrame::captionForSize(1023));
    auto doc = document("<img width=\"120\" height=\"60\" size=\"5000\"/>");
    auto ctx = gfx::Context::makeBitmap({120, 60});
    doc->drawAtPoint(*ctx, {});
    const double lh = gfx::Font::systemFont(12).lineHeight();
    // Looks at the middle third of the picture, in a strip one caption line high that ends 5
    // points above the bottom edge.
    EXPECT_TRUE(hasInk(ctx->makeImage(), {40, 60 - lh - 5, 40, lh}));
}

TEST(CSFrames, TheFileBarFollowsProgressAndTheStatusTheCellsTask)
{
    kvfake::ScopedOverlayViews views;
    kvfake::ScopedRichTextStrings texts([](std::string_view key) { return std::string(key); });
    auto cell = std::make_shared<kvfake::FakeMessageCell>();
    // The label is put inside a message cell because the file frame gets its status from that
    // cell's message.
    auto host = std::make_shared<kvfake::FakeTextHost>();
    host->inset = {.top = 4, .left = 2};
    cell->addSubview(host);
    cell->message = std::make_shared<CEIMSUCMsg>();
    // The bar is hidden at both ends of the range, 0 and 1, and visible only in between.
    for (const auto& [progress, shown] : std::array<std::pair<double, bool>, 3>{{{0, false}, {0.5, true}, {1, false}}}) {
        SCOPED_TRACE(progress);
        // A file message is a link around the file.
        auto doc = document("<a href=\"F\"><file fileName=\"report.pdf\" guid=\"F\" size=\"3 KB\" progress=\"" +
                            richtext_test::number(progress) + "\"/></a>");
        doc->setDelegate(host.get());
        auto ctx = gfx::Context::makeBitmap({200, 42});
        doc->drawAtPoint(*ctx, {});
        ASSERT_FALSE(views.bars.empty());
        // Each pass builds a new document with a bar of its own, so the last one collected belongs
        // to this pass.
        const auto& bar = views.bars.back();
        // The left edge is the inset of 2, and the top is the inset of 4 plus 38 points down the
        // frame.
        EXPECT_EQ(gfx::Rect(2, 4 + 38, 198, 3), bar->frame());
        EXPECT_EQ("F", bar->guid);
        EXPECT_EQ(!shown, bar->isHidden());
        if (shown) {
            EXPECT_EQ(progress, bar->progressValue);
        }
    }
    auto doc = document("<a href=\"F\"><file fileName=\"report.pdf\"/></a>");
    doc->setDelegate(host.get());
    auto* file = dynamic_cast<CSFileFrame*>(framesOfKind(flatten(doc->rootFrame()), "file").at(0).frame);
    EXPECT_EQ("", file->statusText());  // the message has no task
    // The task is attached after the layout, and its status changes in the loop without another
    // one. The same frame must therefore read the status anew at each call.
    auto task = std::make_shared<CEIMFTTask>();
    cell->message->setFTTask(task);
    const std::pair<int, std::string> kStatuses[] = {{0, "STR_PUBLIC_ClickToDownload"},
                                                     {1, ""},
                                                     {2, "STR_PUBLIC_Paused"},
                                                     {3, ""},
                                                     {4, "STR_PUBLIC_DownloadError"}};
    for (const auto& [status, text] : kStatuses) {
        task->setStatus(status);
        EXPECT_EQ(text, file->statusText()) << status;
    }
    // Outside a message cell there is no status.
    auto lone = std::make_shared<kvfake::FakeTextHost>();
    doc->setDelegate(lone.get());
    doc->setNeedsLayout();
    // The relayout discarded the earlier frames, so the pointer is fetched again before it is
    // used.
    file = dynamic_cast<CSFileFrame*>(framesOfKind(flatten(doc->rootFrame()), "file").at(0).frame);
    EXPECT_EQ("", file->statusText());
}

TEST(CSFrames, LocationTitlesByType)
{
    kvfake::ScopedRichTextStrings texts([](std::string_view key) { return std::string(key); });
    EXPECT_EQ("STR_PUBLIC_MyLocation", CSLocationFrame::titleKeyForType(1));
    EXPECT_EQ("STR_PUBLIC_SelectedLocation", CSLocationFrame::titleKeyForType(2));
    EXPECT_EQ("", CSLocationFrame::titleKeyForType(3));
    // Type 3: no title, the address still drawn below the title's place.
    auto doc = document("<position type=\"3\" formatedName=\"1 Main Street\"/>");
    auto ctx = gfx::Context::makeBitmap({300, 60});
    doc->drawAtPoint(*ctx, {});
    const gfx::Image image = ctx->makeImage();
    // The title's place starts 4 points down and is one line of 15 point text high. It stays
    // reserved for type 3, so the strip checked for the address begins below it.
    const double titleBottom = 4 + gfx::Font::systemFont(15).lineHeight();
    EXPECT_FALSE(hasInk(image, {48, 0, 200, titleBottom}));
    EXPECT_TRUE(hasInk(image, {48, titleBottom + 6, 200, 16}));
}

// The label places overlay views while it draws; the renderer must take views added to the
// view being drawn in its own drawRect.
class DrawingHost : public kvfake::FakeTextHost {
public:
    void drawRect(gfx::Context& context, const gfx::Rect&) override
    {
        // The document is absent until it is assigned and again after it is released, and drawing
        // then does nothing. Otherwise this call may add subviews to the very view being rendered.
        if (doc) doc->drawAtPoint(context, {});
    }
    // The host owns the document, while the document refers back through a plain delegate pointer,
    // so the two do not keep each other alive.
    std::shared_ptr<CSText> doc;
};

TEST(CSFrames, TheRendererTakesOverlaysAddedWhileALabelDraws)
{
    kvfake::ScopedOverlayViews views;
    auto host = std::make_shared<DrawingHost>();
    host->setFrame({0, 0, 200, 100});
    host->doc = document("<img width=\"40\" height=\"30\" guid=\"T\"/>");
    host->doc->setDelegate(host.get());
    (void)ui::Renderer::renderView(*host);
    ASSERT_EQ(1u, views.pictures.size());
    EXPECT_EQ(host.get(), views.pictures[0]->superview());
    (void)ui::Renderer::renderView(*host);
    // The second rendering has to find the picture's existing view and reuse it, or the host would
    // gain a subview with each draw.
    EXPECT_EQ(1u, host->subviews().size());
    // The back pointer is cleared before the document is released, so the document no longer
    // refers to the host while it goes away.
    host->doc->setDelegate(nullptr);
    host->doc.reset();
}

}  // namespace
