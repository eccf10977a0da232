/*
 * Checks where each content mode places an image in a target, and what the drawing, rounding,
 * greying and turning helpers leave in the pixels. Placement is tested as plain arithmetic from a
 * table. The other tests use small images of flat colour and read single pixels well away from
 * soft edges, so most colours can be compared exactly.
 */
#include <gtest/gtest.h>

#include "platform/ui/categories/UIImageAdditions.h"

namespace {

using gfx::Color;
using gfx::Rect;
using ui::ContentMode;

// A row pairs a mode and an image size with the rect the image should take up. That rect may reach
// outside the target, as it does when the image fills it.
struct PlacementCase {
    ContentMode mode;
    gfx::Size image;
    Rect expected;
};

// Into (0, 0, 100, 100) unless noted; the floors show on the odd sizes.
const PlacementCase kPlacements[] = {
    {ContentMode::ScaleAspectFit, {200, 100}, {0, 25, 100, 50}},
    {ContentMode::ScaleAspectFit, {100, 300}, {33, 0, 33, 100}},
    {ContentMode::ScaleAspectFill, {200, 100}, {-50, 0, 200, 100}},
    {ContentMode::ScaleAspectFill, {30, 70}, {0, -67, 100, 233}},
    {ContentMode::Center, {33, 33}, {33, 33, 33, 33}},
    {ContentMode::Top, {33, 33}, {33, 0, 33, 33}},
    {ContentMode::Bottom, {33, 33}, {33, 67, 33, 33}},
    {ContentMode::Left, {33, 33}, {0, 33, 33, 33}},
    {ContentMode::Right, {33, 33}, {67, 33, 33, 33}},
    {ContentMode::TopLeft, {33, 33}, {0, 0, 33, 33}},
    {ContentMode::TopRight, {33, 33}, {67, 0, 33, 33}},
    {ContentMode::BottomLeft, {33, 33}, {0, 67, 33, 33}},
    {ContentMode::BottomRight, {33, 33}, {67, 67, 33, 33}},
    {ContentMode::ScaleToFill, {33, 33}, {0, 0, 100, 100}},
    {ContentMode::Redraw, {33, 33}, {0, 0, 100, 100}},
    {ContentMode::Center, {100, 100}, {0, 0, 100, 100}},  // same size: the target itself
};

TEST(UIImageAdditions, ContentModesPlaceTheImageWithFloors)
{
    for (const auto& c : kPlacements) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " image " << c.image.width << "x"
                                        << c.image.height);
        // Fitting 100 x 300 scales by 1/3, so the width 33.3 floors to 33. Filling with 30 x 70
        // scales by 10/3: the height 233.3 floors to 233, and y, between -67 and -66, floors to
        // -67, where cutting off the fraction would give -66. A centred 33 starts at 33.5, floored
        // to 33. Whole results allow the exact comparison.
        EXPECT_EQ(UIImageAdditions::convertRect(c.image, {0, 0, 100, 100}, c.mode), c.expected);
    }
}

TEST(UIImageAdditions, DrawingClipsToTheTargetForEdgeModesOnly)
{
    const gfx::Image red = gfx::Image::filled(40, 40, Color::redColor());
    for (auto [mode, outsideRed] : {std::pair{ContentMode::TopLeft, false}, {ContentMode::Center, true}}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto context = gfx::Context::makeBitmap({60, 60});
        // The 40 x 40 image is twice as wide as the target. Centred, it starts at 20 + (20 - 40) /
        // 2 = 10 and so paints (15, 15); at the top left it starts at (20, 20).
        UIImageAdditions::drawInRect(*context, red, {20, 20, 20, 20}, mode);
        const gfx::Image out = context->makeImage();
        EXPECT_EQ(out.pixel(25, 25), Color::redColor());
        EXPECT_EQ(out.pixel(15, 15).alpha() > 0, outsideRed);  // (15, 15) is outside the target
    }
}

TEST(UIImageAdditions, RoundedImagesLoseTheirCorners)
{
    const gfx::Image red = gfx::Image::filled(40, 40, Color::redColor());
    // The result takes the size asked for, 40 x 30, and not that of the 40 x 40 source.
    const gfx::Image round = UIImageAdditions::imageWithRadius(red, 10, 40, 30);
    ASSERT_EQ(round.pixelWidth(), 40);
    ASSERT_EQ(round.pixelHeight(), 30);
    // The middle of this pixel is 9.5 from the arc's centre in each direction, about 13.4 in all,
    // so it lies outside the radius of 10.
    EXPECT_EQ(round.pixel(0, 0).alpha(), 0);
    EXPECT_EQ(round.pixel(39, 29).alpha(), 0);
    EXPECT_EQ(round.pixel(20, 15), Color::redColor());
    EXPECT_EQ(round.pixel(20, 0), Color::redColor());  // straight edges stay

    auto context = gfx::Context::makeBitmap({40, 40});
    // The last argument is a corner radius here, where the clipping test passes a content mode;
    // its type selects the overload.
    UIImageAdditions::drawInRect(*context, red, {0, 0, 40, 40}, 8.0);
    EXPECT_EQ(context->makeImage().pixel(0, 0).alpha(), 0);
    // A null source gives a null image, not an empty one of 10 x 10.
    EXPECT_TRUE(UIImageAdditions::imageWithRadius(gfx::Image(), 4, 10, 10).isNull());
}

TEST(UIImageAdditions, GreyCopyAveragesTheChannels)
{
    // The sum 181 does not divide by three, so the tolerance below can tell a truncated 60 from
    // 60.33.
    const gfx::Image image = gfx::Image::filled(4, 3, Color::rgb(90 / 255.0, 30 / 255.0, 61 / 255.0));
    const gfx::Image grey = UIImageAdditions::blackImage(image);
    ASSERT_EQ(grey.pixelWidth(), 4);
    const Color c = grey.pixel(2, 1);
    EXPECT_NEAR(c.red() * 255, 60, 0.01);  // (90 + 30 + 61) / 3 = 60, truncated
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    const auto pixels = UIImageAdditions::RequestImagePixelData(image);
    // Four bytes for each of the 4 x 3 pixels, in the order red, green, blue, alpha. They are read
    // from the coloured image, not from its grey copy.
    ASSERT_EQ(pixels.size(), 4u * 3 * 4);
    EXPECT_EQ(pixels[0], 90);
    EXPECT_EQ(pixels[1], 30);
    EXPECT_EQ(pixels[2], 61);
    EXPECT_EQ(pixels[3], 255);
}

TEST(UIImageAdditions, TransformResizesAndTurns)
{
    // Left half red, right half blue.
    auto context = gfx::Context::makeBitmap({20, 10});
    context->setFillColor(Color::redColor());
    context->fillRect({0, 0, 10, 10});
    context->setFillColor(Color::blueColor());
    context->fillRect({10, 0, 10, 10});
    const gfx::Image source = context->makeImage();

    // Doubling the size moves the seam between the colours from x = 10 to x = 20. The samples at 5
    // and 35 keep clear of it, so any blending there does not matter.
    const gfx::Image resized = UIImageAdditions::transformWidth(source, 40, 20, false);
    EXPECT_EQ(resized.pixelWidth(), 40);
    EXPECT_EQ(resized.pixel(5, 10), Color::redColor());
    EXPECT_EQ(resized.pixel(35, 10), Color::blueColor());
    const gfx::Image down = UIImageAdditions::transformWidth(source, 20, 10, true, UIImageAdditions::ImageOrientation::Down);
    EXPECT_EQ(down.pixel(2, 5), Color::blueColor());  // half a turn swaps the sides
    // A quarter turn swaps the sides, so the size asked for is 10 x 20 and the seam lies across at
    // y = 10, between the two samples.
    const gfx::Image left = UIImageAdditions::transformWidth(source, 10, 20, true, UIImageAdditions::ImageOrientation::Left);
    EXPECT_EQ(left.pixelWidth(), 10);
    EXPECT_EQ(left.pixel(5, 2), Color::redColor());   // a quarter turn: left half on top
    EXPECT_EQ(left.pixel(5, 17), Color::blueColor());
}

TEST(UIImageAdditions, RoundedRectPathUsesUnitArcsInAScaledSpace)
{
    auto context = gfx::Context::makeBitmap({40, 40});
    // Adds the outline without painting; the fill below does that with the colour set in between.
    UIImageAdditions::addRoundedRectToPath(*context, {0, 0, 40, 40}, 10);
    context->setFillColor(Color::redColor());
    context->fillPath();
    const gfx::Image out = context->makeImage();
    EXPECT_EQ(out.pixel(0, 0).alpha(), 0);
    EXPECT_EQ(out.pixel(20, 20), Color::redColor());
    // With a radius of 10 the left edge is straight from y = 10 to y = 30, so its middle is filled
    // right up to the border.
    EXPECT_EQ(out.pixel(0, 20), Color::redColor());
    // A radius of 0 gives a plain rectangle. It is drawn in the same context with the same fill
    // colour, and the corner that was empty before is now red.
    UIImageAdditions::addRoundedRectToPath(*context, {0, 0, 40, 40}, 0);
    context->fillPath();
    EXPECT_EQ(context->makeImage().pixel(0, 0), Color::redColor());
}

}  // namespace
