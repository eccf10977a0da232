#include <cmath>

#include "platform/graphics/Image.h"
#include "platform/graphics/ShadowCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/UiTestFixture.h"

// How views look up close on small headless renders: borders without a fringe, and shadowed
// groups that still hold everything their view draws.

namespace {

using gfx::Color;
using gfx::Rect;

class ViewLooks : public uitest::UiTest {};

bool grey(const Color& c)
{
    return std::fabs(c.red() - c.green()) < 0.02 && std::fabs(c.green() - c.blue()) < 0.02;
}

// A red view with a black border on white, at fractional places and scales: nothing outside
// the border's inner edge shows red (the background's softened edge stays under the border),
// and pixels wholly outside the view stay white.
TEST_F(ViewLooks, BorderedViewShowsNoFringeOutsideItsBorder)
{
    struct Case {
        Rect frame;
        double border, radius, scale;
    };
    const Case cases[] = {
        {{10.3, 10.6, 40.45, 20.7}, 1, 0, 1},
        {{10.5, 10.5, 40.2, 20.2}, 1, 6, 1},
        {{10.25, 10.75, 40.3, 20.45}, 0.5, 0, 2},
        {{10.7, 10.2, 40.6, 20.1}, 2, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.origin.x << "," << c.frame.origin.y << " border " << c.border
                                        << " radius " << c.radius << " scale " << c.scale);
        auto canvas = std::make_shared<ui::View>(Rect{0, 0, 64, 44});
        canvas->setBackgroundColor(Color::whiteColor());
        auto v = std::make_shared<ui::View>(c.frame);
        v->setBackgroundColor(Color::redColor());
        v->layer().setBorderWidth(c.border);
        v->layer().setBorderColor(Color::blackColor());
        v->layer().setCornerRadius(c.radius);
        canvas->addSubview(v);
        const gfx::Image image = ui::Renderer::renderView(*canvas, c.scale);
        const Rect inner = c.frame.insetBy(c.border, c.border);
        int fringe = 0, touched = 0;
        for (int y = 0; y < image.pixelHeight(); ++y) {
            for (int x = 0; x < image.pixelWidth(); ++x) {
                const Rect pixel(x / c.scale, y / c.scale, 1 / c.scale, 1 / c.scale);
                if (pixel.intersects(inner)) continue;
                const Color p = image.pixel(x, y);
                fringe += !grey(p);
                if (!pixel.intersects(c.frame)) touched += p != Color::whiteColor();
            }
        }
        EXPECT_EQ(0, fringe) << "background colour outside the border";
        EXPECT_EQ(0, touched) << "pixels outside the view changed";
    }
}

// A white canvas holding a blue view with a shadow of `radius` moved by `offset`, and in it a
// green subview that overhangs it to (90, 90).
struct ShadowedScene {
    std::shared_ptr<ui::View> canvas, child;
};

ShadowedScene shadowedScene(double radius, gfx::Size offset)
{
    ShadowedScene scene{std::make_shared<ui::View>(Rect{0, 0, 120, 120}),
                        std::make_shared<ui::View>(Rect{30, 30, 40, 40})};
    scene.canvas->setBackgroundColor(Color::whiteColor());
    auto parent = std::make_shared<ui::View>(Rect{20, 20, 40, 40});
    parent->setBackgroundColor(Color::blueColor());
    parent->layer().setShadowOpacity(1);
    parent->layer().setShadowRadius(radius);
    parent->layer().setShadowOffset(offset);
    scene.child->setBackgroundColor(Color::greenColor());
    parent->addSubview(scene.child);
    scene.canvas->addSubview(parent);
    return scene;
}

// A view's shadow group covers what its subviews draw beyond its bounds, and the shadow's
// reach beyond that, though it no longer spans the whole screen.
TEST_F(ViewLooks, ShadowedViewKeepsItsOverhangingSubviewsAndTheirShadow)
{
    const gfx::Image image = ui::Renderer::renderView(*shadowedScene(4, {0, 12}).canvas);
    EXPECT_EQ(Color::greenColor(), image.pixel(85, 85)) << "the overhanging subview was cut off";
    EXPECT_LT(image.pixel(80, 98).red(), 0.5) << "no shadow under the overhanging subview";
    EXPECT_EQ(Color::whiteColor(), image.pixel(115, 60)) << "shadow beyond its reach";
}

// Shadows are kept from frame to frame: when what a shadowed view draws changes, the next
// frame shows the new shape's shadow, exactly as a view drawn afresh in that state.
TEST_F(ViewLooks, ShadowFollowsItsViewFromFrameToFrame)
{
    auto make = [](bool childShown) {
        ShadowedScene scene = shadowedScene(5, {0, -3});
        scene.child->setHidden(!childShown);
        return std::make_pair(scene.canvas, scene.child);
    };
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        gfx::ShadowCache::thisThread().clear();
        const gfx::Image fresh = ui::Renderer::renderView(*make(false).first, scale);
        gfx::ShadowCache::thisThread().clear();
        auto [canvas, child] = make(true);
        const gfx::Image before = ui::Renderer::renderView(*canvas, scale);
        child->setHidden(true);
        const gfx::Image after = ui::Renderer::renderView(*canvas, scale);
        int differ = 0;
        for (int y = 0; y < fresh.pixelHeight(); ++y)
            for (int x = 0; x < fresh.pixelWidth(); ++x) differ += fresh.pixel(x, y) != after.pixel(x, y);
        EXPECT_EQ(0, differ);
        EXPECT_NE(before.pixel(static_cast<int>(75 * scale), static_cast<int>(92 * scale)),
                  after.pixel(static_cast<int>(75 * scale), static_cast<int>(92 * scale)))
            << "the hidden subview's shadow stayed";
    }
    gfx::ShadowCache::thisThread().clear();
}

}  // namespace

namespace {

// A label keeps its laid-out text between frames; any change to what the layout depends on
// must show on the next frame exactly as a label made afresh with the new state draws it.
TEST_F(ViewLooks, LabelRedrawnAfterAChangeMatchesAFreshLabel)
{
    using Change = void (*)(ui::Label&);
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"text", [](ui::Label& l) { l.setText("Other words entirely 另外"); }},
        {"font", [](ui::Label& l) { l.setFont(gfx::Font::boldSystemFont(13)); }},
        {"width", [](ui::Label& l) { l.setFrame({2.5, 3, 70, 45}); }},
        {"alignment", [](ui::Label& l) { l.setTextAlignment(gfx::TextAlignment::Right); }},
        {"break mode", [](ui::Label& l) { l.setLineBreakMode(gfx::LineBreakMode::HeadTruncation); }},
        {"lines", [](ui::Label& l) { l.setNumberOfLines(0); }},
        {"shrinking", [](ui::Label& l) {
             l.setMinimumFontSize(8);
             l.setAdjustsFontSizeToFitWidth(true);
         }},
    };
    auto make = [] {
        auto l = std::make_shared<ui::Label>(Rect{2.5, 3, 150, 45});
        l->setFont(gfx::Font::systemFont(15));
        l->setText("A preview long enough to be cut 被截断的预览");
        return l;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto canvas = std::make_shared<ui::View>(Rect{0, 0, 160, 50});
        auto drawn = make();
        canvas->addSubview(drawn);
        const gfx::Image before = ui::Renderer::renderView(*canvas);
        c.change(*drawn);
        const gfx::Image after = ui::Renderer::renderView(*canvas);

        auto freshCanvas = std::make_shared<ui::View>(Rect{0, 0, 160, 50});
        auto fresh = make();
        c.change(*fresh);
        freshCanvas->addSubview(fresh);
        const gfx::Image expected = ui::Renderer::renderView(*freshCanvas);
        EXPECT_TRUE(after.pngData() == expected.pngData()) << "the change did not show";
        EXPECT_FALSE(after.pngData() == before.pngData());
    }
}

}  // namespace
