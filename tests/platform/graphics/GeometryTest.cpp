/*
 * Checks the arithmetic of rectangles, affine transforms and colours against values worked out by
 * hand. Most tests walk a table of cases, naming the failing row through a scoped trace, and then
 * check a few properties that do not fit the table. Results that may carry rounding error are
 * compared within 1e-9, the rest exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

using gfx::AffineTransform;
using gfx::Color;
using gfx::EdgeInsets;
using gfx::Point;
using gfx::Rect;
using gfx::RectEdge;
using gfx::Size;

namespace {

// Compares origin and size field by field with a small tolerance, because a quarter turn built
// from M_PI leaves tiny remainders where exact zeros are expected. The actual rectangle is printed
// on failure.
void expectRectNear(const Rect& expected, const Rect& actual)
{
    EXPECT_NEAR(expected.origin.x, actual.origin.x, 1e-9) << actual.description();
    EXPECT_NEAR(expected.origin.y, actual.origin.y, 1e-9) << actual.description();
    EXPECT_NEAR(expected.size.width, actual.size.width, 1e-9) << actual.description();
    EXPECT_NEAR(expected.size.height, actual.size.height, 1e-9) << actual.description();
}

}  // namespace

TEST(GfxGeometryTest, RectHelpers)
{
    struct Case {
        const char* name;
        Rect actual;
        Rect expected;
    };
    const Rect r(10, 20, 30, 40);
    const Rect flipped(40, 60, -30, -40);  // the same area given from the far corner
    // The edge insets run top, left, bottom, right: {1, 2, 3, 4} moves the origin from (10, 20) to
    // (12, 21) and leaves 30 - 2 - 4 = 24 by 40 - 1 - 3 = 36. An inset of 16 on both sides would
    // need 32 of the 30 points, hence null. Integral rounds the edges outward, not the size: x
    // from 0.5 to 2.5 becomes 0 to 3, and y from 1.2 to 4.1 becomes 1 to 5, so the height is 4.
    const Case cases[] = {
        {"standardized", flipped.standardized(), r},
        {"inset", r.insetBy(5, 10), Rect(15, 30, 20, 20)},
        {"inset of a flipped rect", flipped.insetBy(5, 10), Rect(15, 30, 20, 20)},
        {"negative inset grows", r.insetBy(-1, -2), Rect(9, 18, 32, 44)},
        {"inset past the middle is null", r.insetBy(16, 0), Rect::null()},
        {"edge insets", r.insetBy(EdgeInsets{1, 2, 3, 4}), Rect(12, 21, 24, 36)},
        {"offset", r.offsetBy(-10, 5), Rect(0, 25, 30, 40)},
        {"union", r.unionWith(Rect(0, 0, 5, 5)), Rect(0, 0, 40, 60)},
        {"union ignores null", r.unionWith(Rect::null()), r},
        {"intersection", r.intersection(Rect(30, 50, 100, 100)), Rect(30, 50, 10, 10)},
        {"touching edges give an empty rect", r.intersection(Rect(40, 20, 5, 5)), Rect(40, 20, 0, 5)},
        {"disjoint is null", r.intersection(Rect(100, 100, 1, 1)), Rect::null()},
        {"integral", Rect(0.5, 1.2, 2.0, 2.9).integral(), Rect(0, 1, 3, 4)},
        {"integral of negative origin", Rect(-0.5, -1.5, 1, 1).integral(), Rect(-1, -2, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null result is judged by isNull alone, so the test does not depend on the numbers a
        // null rectangle holds.
        if (c.expected.isNull()) EXPECT_TRUE(c.actual.isNull()) << c.actual.description();
        else expectRectNear(c.expected, c.actual);
    }

    // The edge accessors work on the standardized area: origin 40 with width -30 gives 10, 25 and
    // 40, just as the unflipped rectangle would.
    EXPECT_EQ(10, flipped.minX());
    EXPECT_EQ(25, flipped.midX());
    EXPECT_EQ(40, flipped.maxX());
    EXPECT_EQ(20, flipped.minY());
    EXPECT_EQ(40, flipped.midY());
    EXPECT_EQ(60, flipped.maxY());

    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_TRUE(Rect(1, 1, 0, 5).isEmpty());
    // Empty and null differ: a rectangle without width still has a place, while null stands for no
    // rectangle and counts as empty too.
    EXPECT_FALSE(Rect(1, 1, 0, 5).isNull());
    // The rectangle ends at x = 40, where the other begins. Sharing an edge is no intersection
    // here, although intersection() returns a zero-width rectangle for the same pair. The next one
    // overlaps by a single point at the far corner (40, 60).
    EXPECT_FALSE(r.intersects(Rect(40, 20, 5, 5)));
    EXPECT_TRUE(r.intersects(Rect(39, 59, 5, 5)));
}

TEST(GfxGeometryTest, ContainsIncludesMinEdgesAndExcludesMaxEdges)
{
    const Rect r(0, 0, 10, 10);
    struct Case {
        Point p;
        bool inside;
    };
    const Case cases[] = {{{0, 0}, true},    {{9.99, 9.99}, true}, {{10, 5}, false},
                          {{5, 10}, false},  {{-0.01, 5}, false},  {{5, 5}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(c.inside, r.contains(c.p));
    }
    // For a rectangle the far edges may coincide, unlike for a point lying on them. The next one
    // reaches x = 11 and so sticks out.
    EXPECT_TRUE(r.contains(Rect(0, 0, 10, 10)));
    EXPECT_FALSE(r.contains(Rect(1, 1, 10, 1)));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
}

TEST(GfxGeometryTest, DivideSlicesFromEachEdgeAndClampsTheAmount)
{
    const Rect r(0, 0, 100, 50);
    struct Case {
        RectEdge edge;
        double amount;
        Rect slice;
        Rect remainder;
    };
    // A slice from a far edge starts at the extent less the amount: 100 - 30 = 70 for MaxX, and
    // the remainder keeps the origin. The amount 500 is cut to the width of 100, which leaves a
    // remainder of no width at x = 100, not a null one.
    const Case cases[] = {
        {RectEdge::MinX, 30, Rect(0, 0, 30, 50), Rect(30, 0, 70, 50)},
        {RectEdge::MaxX, 30, Rect(70, 0, 30, 50), Rect(0, 0, 70, 50)},
        {RectEdge::MinY, 10, Rect(0, 0, 100, 10), Rect(0, 10, 100, 40)},
        {RectEdge::MaxY, 10, Rect(0, 40, 100, 10), Rect(0, 0, 100, 40)},
        {RectEdge::MinX, 500, Rect(0, 0, 100, 50), Rect(100, 0, 0, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        Rect slice, rest;
        r.divide(c.amount, c.edge, &slice, &rest);
        expectRectNear(c.slice, slice);
        expectRectNear(c.remainder, rest);
    }
}

TEST(GfxGeometryTest, TransformsComposeInTheToolkitsOrder)
{
    const double q = M_PI / 2;
    struct Case {
        const char* name;
        AffineTransform t;
        Point in;
        Point out;
    };
    // The order shows in the numbers for the point (1, 1): scaling first gives 1 * 2 + 10 = 12,
    // moving first gives (1 + 10) * 2 = 22. In the last case the inverse runs first and the
    // original transform after it, so the point must return to where it began.
    const Case cases[] = {
        {"translation", AffineTransform::makeTranslation(5, -3), {1, 1}, {6, -2}},
        {"scale", AffineTransform::makeScale(2, 3), {1, 1}, {2, 3}},
        // With y down, a quarter turn takes the x axis onto the y axis.
        {"rotation", AffineTransform::makeRotation(q), {1, 0}, {0, 1}},
        // concat(t, u) applies t first: scale, then move.
        {"scale then translate", AffineTransform::makeScale(2, 2).concat(AffineTransform::makeTranslation(10, 0)),
         {1, 1}, {12, 2}},
        // translated() on an existing transform moves first, then applies the original.
        {"translate inside a scale", AffineTransform::makeScale(2, 2).translated(10, 0), {1, 1}, {22, 2}},
        {"rotate inside a translation", AffineTransform::makeTranslation(100, 0).rotated(q), {1, 0}, {100, 1}},
        {"inverse undoes", AffineTransform::makeRotation(0.3).scaled(2, 5).translated(7, 1).inverted().concat(
                               AffineTransform::makeRotation(0.3).scaled(2, 5).translated(7, 1)),
         {3, 4}, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point p = c.t.apply(c.in);
        EXPECT_NEAR(c.out.x, p.x, 1e-9);
        EXPECT_NEAR(c.out.y, p.y, 1e-9);
    }

    // A rectangle maps to the bounding box of its turned corners.
    expectRectNear(Rect(-20, 0, 20, 10), AffineTransform::makeRotation(q).apply(Rect(0, 0, 10, 20)));
    // Sizes ignore translation.
    EXPECT_EQ((Size{4, 6}), AffineTransform::makeScale(2, 3).translated(9, 9).apply(Size{2, 2}));
    // A singular transform has no inverse and comes back unchanged.
    const AffineTransform flat = AffineTransform::makeScale(0, 1);
    // A zero x scale flattens the plane onto a line, so nothing can undo it. As inverted() then
    // returns its input, only isInvertible() tells a caller that no inverse was found.
    EXPECT_FALSE(flat.isInvertible());
    EXPECT_EQ(flat, flat.inverted());
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(GfxColorTest, HexAndComponents)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t rgb;
        double alpha;
    };
    // Six digits with or without a leading # are opaque; eight digits carry alpha last, so 80 is
    // 128 / 255. Other lengths, a non-hex digit, an empty string and a 0x prefix give no colour.
    const Case cases[] = {
        {"333333", true, 0x333333, 1},   {"#CACACA", true, 0xcacaca, 1}, {"#ff000080", true, 0xff0000, 128 / 255.0},
        {"12345", false, 0, 0},          {"#12345g", false, 0, 0},       {"", false, 0, 0},
        {"0x123456", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto color = Color::fromHexString(c.text);
        // Must be an assertion that stops the test: the lines below dereference the optional.
        ASSERT_EQ(c.valid, color.has_value());
        if (!c.valid) continue;
        // hex() leaves alpha out, so #ff000080 still reads 0xff0000 and alpha is compared on its
        // own.
        EXPECT_EQ(c.rgb, color->hex());
        EXPECT_NEAR(c.alpha, color->alpha(), 1e-9);
    }
    EXPECT_EQ(Color::fromHex(0x336699), Color::rgb(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
    EXPECT_EQ(Color::white(0.5, 0.25), Color::grayColor().withAlpha(0.25));
    EXPECT_EQ(0.0, Color::clearColor().alpha());
    // Components are clamped, NaN included.
    const Color c = Color::rgb(2, -1, NAN, 7);
    // Red 2 is cut to 1, green -1 to 0, the NaN blue becomes 0 and alpha 7 becomes 1.
    EXPECT_EQ(1, c.red());
    EXPECT_EQ(0, c.green());
    EXPECT_EQ(0, c.blue());
    EXPECT_EQ(1, c.alpha());
}
