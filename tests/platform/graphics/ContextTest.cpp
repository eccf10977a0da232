#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ShadowCache.h"

using gfx::AffineTransform;
using gfx::BlendMode;
using gfx::Color;
using gfx::Context;
using gfx::FillRule;
using gfx::Gradient;
using gfx::Image;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

struct Sample {
    const char* what;
    int x, y;
    Color expected;
    double tolerance = 0.02;
};

void checkSamples(const Image& image, std::initializer_list<Sample> samples)
{
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << s.what << " at " << s.x << "," << s.y);
        const Color c = image.pixel(s.x, s.y);
        EXPECT_NEAR(s.expected.red(), c.red(), s.tolerance);
        EXPECT_NEAR(s.expected.green(), c.green(), s.tolerance);
        EXPECT_NEAR(s.expected.blue(), c.blue(), s.tolerance);
        EXPECT_NEAR(s.expected.alpha(), c.alpha(), s.tolerance);
    }
}

}  // namespace

// One scene exercising state, transforms, paths, clipping and blending, checked by sampling.
TEST(GfxContextTest, SceneDrawsWhereExpected)
{
    auto ctx = Context::makeBitmap({100, 100}, 1, /*opaque=*/true);
    ASSERT_TRUE(ctx);

    // Translated and scaled red square: user (0,0,10,10) → device (10,10,20,20); the state is
    // restored afterwards, so the next fill is untransformed.
    ctx->save();
    ctx->translate(10, 10);
    ctx->scaleBy(2, 2);
    ctx->setFillColor(Color::redColor());
    ctx->fillRect(Rect(0, 0, 10, 10));
    ctx->restore();
    ctx->setFillColor(Color::blueColor());
    ctx->fillRect(Rect(0, 40, 10, 10));
    EXPECT_TRUE(ctx->ctm().isIdentity());

    // Even-odd clip of a ring: the middle of the inner square stays untouched.
    ctx->save();
    ctx->addRect(Rect(50, 0, 40, 40));
    ctx->addRect(Rect(60, 10, 20, 20));
    ctx->clip(FillRule::EvenOdd);
    ctx->setFillColor(Color::greenColor());
    ctx->fillRect(Rect(0, 0, 100, 100));
    ctx->restore();

    // Rounded rect: the corner stays white, the inside is filled.
    ctx->setFillColor(Color::blackColor());
    ctx->addRoundedRect(Rect(0, 60, 40, 40), 15);
    ctx->fillPath();

    // Stroke of a line 4 wide along y = 55 from x 50 to 90.
    ctx->setStrokeColor(Color::blueColor());
    ctx->setLineWidth(4);
    ctx->moveTo({50, 55});
    ctx->lineTo({90, 55});
    ctx->strokePath();
    EXPECT_TRUE(ctx->isPathEmpty());

    // Half alpha, then multiply blending onto a yellow square.
    ctx->setFillColor(Color::yellowColor());
    ctx->fillRect(Rect(50, 70, 20, 20));
    ctx->save();
    ctx->setBlendMode(BlendMode::Multiply);
    ctx->setFillColor(Color::cyanColor());
    ctx->fillRect(Rect(50, 70, 10, 20));  // yellow × cyan = green
    ctx->restore();
    ctx->save();
    ctx->setAlpha(0.5);
    ctx->setFillColor(Color::blackColor());
    ctx->fillRect(Rect(60, 70, 10, 20));  // half black over yellow
    ctx->restore();

    const Image image = ctx->makeImage();
    checkSamples(image, {
                            {"scaled square", 25, 25, Color::redColor()},
                            {"beyond the scaled square", 32, 32, Color::whiteColor()},
                            {"after restore", 5, 45, Color::blueColor()},
                            {"clip ring", 55, 5, Color::greenColor()},
                            {"even-odd hole", 70, 20, Color::whiteColor()},
                            {"outside the clip", 95, 5, Color::whiteColor()},
                            {"rounded corner", 1, 61, Color::whiteColor()},
                            {"rounded inside", 20, 80, Color::blackColor()},
                            {"rounded edge middle", 0, 80, Color::blackColor()},
                            {"stroke", 70, 54, Color::blueColor()},
                            {"stroke width", 70, 58, Color::whiteColor()},
                            {"multiply", 55, 80, Color::greenColor()},
                            {"half alpha", 65, 80, Color::rgb(0.5, 0.5, 0)},
                        });
}

TEST(GfxContextTest, TangentArcsAndArcDirection)
{
    auto ctx = Context::makeBitmap({60, 60});
    // A square with its top-right corner rounded by a tangent arc of radius 20.
    ctx->moveTo({0, 0});
    ctx->addArcToPoint({40, 0}, {40, 40}, 20);
    ctx->lineTo({40, 40});
    ctx->lineTo({0, 40});
    ctx->closePath();
    ctx->setFillColor(Color::redColor());
    ctx->fillPath();
    // A half disc: from angle 0 to pi, not clockwise in the toolkit's sense, runs through
    // the bottom on the screen (y down).
    ctx->moveTo({50, 50});
    ctx->addArc({50, 50}, 8, 0, M_PI, false);
    ctx->closePath();
    ctx->setFillColor(Color::blueColor());
    ctx->fillPath();

    const Image image = ctx->makeImage();
    checkSamples(image, {
                            {"rounded away", 38, 2, Color::clearColor()},
                            {"arc inside", 30, 8, Color::redColor()},
                            {"tangent start", 10, 1, Color::redColor()},
                            {"below the arc", 39, 30, Color::redColor()},
                            {"half disc below", 50, 55, Color::blueColor()},
                            {"no half disc above", 50, 45, Color::clearColor()},
                        });
}

TEST(GfxContextTest, GradientsShadowsLayersAndScale)
{
    auto ctx = Context::makeBitmap({100, 40}, 2);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(200, ctx->makeImage().pixelWidth());

    // Linear gradient black → white across x 0...40, clipped to its band.
    ctx->save();
    ctx->clipToRect(Rect(0, 0, 40, 10));
    ctx->drawLinearGradient(Gradient::evenly({Color::blackColor(), Color::whiteColor()}), {0, 0}, {40, 0});
    ctx->restore();

    // Radial gradient red centre → clear rim.
    ctx->save();
    ctx->clipToRect(Rect(40, 0, 20, 20));
    ctx->drawRadialGradient(Gradient::evenly({Color::redColor(), Color::redColor().withAlpha(0)}), {50, 10}, 0,
                            {50, 10}, 10);
    ctx->restore();

    // A hard shadow offset by (5, 5) under a green square.
    ctx->save();
    ctx->setShadow({5, 5}, 0, Color::blackColor());
    ctx->setFillColor(Color::greenColor());
    ctx->fillRect(Rect(65, 5, 10, 10));
    ctx->restore();

    // A transparency layer at half alpha: overlapping fills inside do not double up.
    ctx->save();
    ctx->setAlpha(0.5);
    ctx->beginTransparencyLayer();
    ctx->setFillColor(Color::blueColor());
    ctx->fillRect(Rect(0, 20, 20, 20));
    ctx->fillRect(Rect(10, 20, 20, 20));
    ctx->endTransparencyLayer();
    ctx->restore();

    const Image image = ctx->makeImage();
    // Pixel coordinates are twice the points.
    checkSamples(image, {
                            {"gradient start", 1, 10, Color::blackColor(), 0.05},
                            {"gradient middle", 40, 10, Color::white(0.5), 0.05},
                            {"gradient end", 79, 10, Color::whiteColor(), 0.05},
                            {"below the clip", 40, 24, Color::clearColor()},
                            {"radial centre", 100, 20, Color::redColor(), 0.05},
                            {"radial rim", 100, 39, Color::redColor().withAlpha(0), 0.1},
                            {"shadowed shape", 140, 20, Color::greenColor()},
                            {"shadow", 158, 38, Color::blackColor()},
                            {"shadow not left of its offset", 132, 38, Color::clearColor()},
                            {"layer overlap", 30, 60, Color::blueColor().withAlpha(0.5)},
                            {"layer single", 10, 60, Color::blueColor().withAlpha(0.5)},
                        });
}

TEST(GfxContextTest, BlurredShadowSpreadsAndFades)
{
    auto ctx = Context::makeBitmap({60, 60});
    ctx->setShadow({0, 0}, 10, Color::blackColor());
    ctx->setFillColor(Color::whiteColor());
    ctx->fillRect(Rect(20, 20, 20, 20));
    const Image image = ctx->makeImage();
    const double near = image.pixel(18, 30).alpha();
    const double far = image.pixel(10, 30).alpha();
    EXPECT_GT(near, 0.1);
    EXPECT_LT(far, near);
    EXPECT_LT(image.pixel(1, 30).alpha(), 0.02);
    EXPECT_EQ(Color::whiteColor(), image.pixel(30, 30));
}

// A group told the extent of what it holds is composed (and its shadow blurred) at that size
// only; the picture is the same as with a group of the whole clip, the shadow's reach included.
TEST(GfxContextTest, GroupsLimitedToTheirExtentLookTheSame)
{
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto draw = [&](bool limited) {
            auto ctx = Context::makeBitmap({120, 90}, scale, true);
            ctx->translate(10.5, 20.25);
            ctx->setShadow({2, 5}, 8, Color::blackColor().withAlpha(0.6));
            ctx->setAlpha(0.9);
            const Rect box(20, 10, 40, 30);
            ctx->beginTransparencyLayer(limited ? &box : nullptr);
            ctx->setFillColor(Color::redColor());
            ctx->beginPath();
            ctx->addRoundedRect(box, 6);
            ctx->fillPath();
            ctx->endTransparencyLayer();
            // A translucent fill and stroke with a shadow of their own, each kept to its path's
            // box; the reference draws them opaque in a group of the whole clip.
            ctx->setAlpha(0.5);
            ctx->setShadow({-3, 0}, 4, Color::blueColor());
            if (!limited) ctx->beginTransparencyLayer();
            ctx->setFillColor(Color::greenColor());
            ctx->fillEllipseInRect(Rect(70, 5, 20, 20));
            if (!limited) ctx->endTransparencyLayer();
            if (!limited) ctx->beginTransparencyLayer();
            ctx->setStrokeColor(Color::blackColor());
            ctx->setLineWidth(3);
            ctx->strokeRect(Rect(5, 45, 30, 10));
            if (!limited) ctx->endTransparencyLayer();
            return ctx->makeImage();
        };
        const Image whole = draw(false), limited = draw(true);
        int differ = 0;
        for (int y = 0; y < whole.pixelHeight(); ++y)
            for (int x = 0; x < whole.pixelWidth(); ++x) differ += whole.pixel(x, y) != limited.pixel(x, y);
        EXPECT_EQ(0, differ);
    }
}

namespace {

// One shadowed group as a view draws it: a rounded box (white on white, so that what shows is
// the shadow) in a group told its extent.
struct ShadowedBox {
    Rect box{20, 15, 50, 30};
    double radius = 6;
    double blur = 6;
    Size offset{0, 3};
    double scale = 2;
    Color color = Color::blackColor().withAlpha(0.5);
};

Image drawShadowed(const ShadowedBox& s)
{
    auto ctx = Context::makeBitmap({100, 70}, s.scale, true);
    ctx->setShadow(s.offset, s.blur, s.color);
    ctx->beginTransparencyLayer(&s.box);
    ctx->setFillColor(Color::whiteColor());
    ctx->beginPath();
    ctx->addRoundedRect(s.box, s.radius);
    ctx->fillPath();
    ctx->endTransparencyLayer();
    return ctx->makeImage();
}

int differingPixels(const Image& a, const Image& b)
{
    int differ = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

}  // namespace

// Shadows are kept from one frame to the next. A second drawing after another one must look
// exactly as it does when drawn with nothing kept: a kept shadow is reused only for the same
// shape, blur and fraction of a pixel, wherever on the whole grid the group has moved.
TEST(GfxContextTest, KeptShadowsFollowWhatTheGroupDraws)
{
    auto moved = [](ShadowedBox s, double dx, double dy) {
        s.box = s.box.offsetBy(dx, dy);
        return s;
    };
    const ShadowedBox first;
    struct Case {
        const char* what;
        ShadowedBox second;
    };
    const Case cases[] = {
        {"the same group again", first},
        {"a rounder box of the same size", [] { ShadowedBox s; s.radius = 14; return s; }()},
        {"a box one pixel taller", [] { ShadowedBox s; s.box.size.height += 0.5; return s; }()},
        {"moved by whole cells of the blur grid", moved(first, 4, -2)},
        {"moved by half a pixel", moved(first, 0.25, 0)},
        {"moved by whole cells until the context's edge cuts its shadow", moved(first, -24, 0)},
        {"a wider blur", [] { ShadowedBox s; s.blur = 9; return s; }()},
        {"an offset with another fraction of a pixel", [] { ShadowedBox s; s.offset = {0.25, 3.25}; return s; }()},
        {"at scale 1", [] { ShadowedBox s; s.scale = 1; return s; }()},
        {"another colour and opacity", [] { ShadowedBox s; s.color = Color::blueColor().withAlpha(0.8); return s; }()},
    };
    auto& shadows = gfx::ShadowCache::thisThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shadows.clear();
        const Image fresh = drawShadowed(c.second);
        shadows.clear();
        const Image before = drawShadowed(first);
        const Image after = drawShadowed(c.second);
        EXPECT_EQ(0, differingPixels(fresh, after));
        EXPECT_EQ(0, differingPixels(before, drawShadowed(first))) << "the first group drawn again";
    }
    shadows.clear();
}

// The shadow is left out only where an opaque group covers it: it still shows through a
// translucent part of the group and under a translucent group.
TEST(GfxContextTest, ShadowShowsWhereverTheGroupIsNotOpaque)
{
    for (double alpha : {1.0, 0.8}) {
        SCOPED_TRACE(alpha);
        auto draw = [&](bool shadow) {
            auto ctx = Context::makeBitmap({100, 80}, 2, true);
            const Rect box(10, 10, 80, 60);
            if (shadow) ctx->setShadow({0, 0}, 8, Color::blackColor());
            ctx->setAlpha(alpha);
            ctx->beginTransparencyLayer(&box);
            ctx->setFillColor(Color::whiteColor());
            ctx->beginPath();  // an opaque frame around a translucent window
            ctx->addRect(box);
            ctx->addRect(Rect(40, 30, 20, 20));
            ctx->fillPath(FillRule::EvenOdd);
            ctx->setFillColor(Color::whiteColor().withAlpha(0.5));
            ctx->fillRect(Rect(40, 30, 20, 20));
            ctx->endTransparencyLayer();
            return ctx->makeImage();
        };
        const Image with = draw(true), without = draw(false);
        EXPECT_LT(with.pixel(100, 80).red(), without.pixel(100, 80).red() - 0.1) << "no shadow in the window";
        if (alpha < 1)
            EXPECT_LT(with.pixel(40, 40).red(), without.pixel(40, 40).red() - 0.02) << "no shadow under the frame";
        else
            EXPECT_EQ(without.pixel(40, 40), with.pixel(40, 40)) << "shadow over the opaque frame";
    }
    gfx::ShadowCache::thisThread().clear();
}

TEST(GfxContextTest, PathSurvivesRectFillsAndBadCallsAreHarmless)
{
    auto ctx = Context::makeBitmap({20, 20});
    ctx->moveTo({0, 0});
    ctx->lineTo({10, 0});
    ctx->fillRect(Rect(15, 15, 2, 2));  // does not consume the path being built
    EXPECT_FALSE(ctx->isPathEmpty());
    EXPECT_EQ((Point{10, 0}), ctx->currentPoint());
    ctx->restore();                      // unmatched: ignored
    ctx->endTransparencyLayer();         // unmatched: ignored
    ctx->concat(AffineTransform::makeScale(0, 0));  // singular: ignored
    EXPECT_TRUE(ctx->ctm().isIdentity());
    ctx->drawImage(Image(), Rect(0, 0, 5, 5));
    EXPECT_FALSE(Context::makeBitmap({0, 10}));
    EXPECT_FALSE(Context::makeBitmap({1e9, 10}));
}
