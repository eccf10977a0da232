#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/TestSupport.h"

using gfx::Color;
using gfx::Context;
using gfx::Image;
using gfx::ImageError;
using gfx::Rect;
using gfx::Size;

namespace {

// A 16 x 12 image: four coloured quadrants, a half-transparent band and fully clear corner.
Image makeQuadrants()
{
    auto ctx = Context::makeBitmap({16, 12});
    ctx->setFillColor(Color::redColor());
    ctx->fillRect(Rect(0, 0, 8, 6));
    ctx->setFillColor(Color::greenColor());
    ctx->fillRect(Rect(8, 0, 8, 6));
    ctx->setFillColor(Color::blueColor());
    ctx->fillRect(Rect(0, 6, 8, 6));
    ctx->setFillColor(Color::rgb(0.2, 0.4, 0.6, 0.5));
    ctx->fillRect(Rect(8, 6, 8, 3));
    return ctx->makeImage();
}

void expectColorNear(Color expected, Color actual, double tolerance)
{
    EXPECT_NEAR(expected.red(), actual.red(), tolerance);
    EXPECT_NEAR(expected.green(), actual.green(), tolerance);
    EXPECT_NEAR(expected.blue(), actual.blue(), tolerance);
    EXPECT_NEAR(expected.alpha(), actual.alpha(), tolerance);
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(GfxImageTest, PngRoundTripIsExact)
{
    const Image original = makeQuadrants();
    const std::vector<std::uint8_t> png = original.pngData();
    ASSERT_FALSE(png.empty());
    ImageError error = ImageError::Corrupt;
    const Image decoded = Image::decode(png, &error);
    ASSERT_EQ(ImageError::None, error);
    ASSERT_EQ(16, decoded.pixelWidth());
    ASSERT_EQ(12, decoded.pixelHeight());
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(original.pixel(x, y), decoded.pixel(x, y));
        }
    EXPECT_EQ(0.0, decoded.pixel(15, 11).alpha());
    EXPECT_NEAR(0.5, decoded.pixel(12, 7).alpha(), 1.0 / 255);
}

TEST(GfxImageTest, JpegRoundTripStaysWithinToleranceAndQualityShrinksData)
{
    const Image original = makeQuadrants().cropped(Rect(0, 0, 16, 6));  // opaque part only
    const std::vector<std::uint8_t> high = original.jpegData(0.95);
    const std::vector<std::uint8_t> low = original.jpegData(0.1);
    ASSERT_FALSE(high.empty());
    EXPECT_LT(low.size(), high.size());
    ImageError error = ImageError::Corrupt;
    const Image decoded = Image::decode(high, &error);
    ASSERT_EQ(ImageError::None, error);
    ASSERT_EQ(original.pixelWidth(), decoded.pixelWidth());
    // Away from the colour edge (JPEG smears across 8 x 8 blocks and subsampled chroma).
    expectColorNear(Color::redColor(), decoded.pixel(2, 3), 0.12);
    expectColorNear(Color::greenColor(), decoded.pixel(13, 3), 0.12);
}

TEST(GfxImageTest, BadDataGivesAnErrorAndANullImage)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImageError error;
    };
    std::vector<std::uint8_t> truncatedPng = makeQuadrants().pngData();
    truncatedPng.resize(40);
    std::vector<std::uint8_t> truncatedJpeg = makeQuadrants().jpegData(0.8);
    truncatedJpeg.resize(30);
    const Case cases[] = {
        {"empty", {}, ImageError::Unsupported},
        {"text", {'h', 'e', 'l', 'l', 'o'}, ImageError::Unsupported},
        {"truncated png", truncatedPng, ImageError::Corrupt},
        {"truncated jpeg", truncatedJpeg, ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageError error = ImageError::None;
        const Image image = Image::decode(c.bytes, &error);
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(c.error, error);
        EXPECT_TRUE(image.pngData().empty());
        EXPECT_EQ((Size{0, 0}), image.size());
    }
}

// Pictures from peers that would hold the decoder for seconds or make it allocate hundreds of
// megabytes from a small file are refused, each for its own reason; an honest progressive
// picture of the same size still decodes.
TEST(GfxImageTest, HostilePicturesAreRefusedAndHonestOnesDecode)
{
    const std::vector<std::uint8_t> honest = kvtest::progressiveJpeg(1000, 1000);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImageError error;
    };
    const Case cases[] = {
        // Each repeat walks every block again; the codec warns of the broken progression.
        {"progressive, last scan repeated", kvtest::withRepeatedLastScan(honest, 3), ImageError::Corrupt},
        // A valid progression, but 190 scans: refused by the scan limit alone.
        {"a scan per coefficient", kvtest::progressiveJpeg(64, 64, kvtest::JpegPattern::Busy, kvtest::JpegScans::PerCoefficient), ImageError::TooManyScans},
        // A few hundred bytes whose header claims 36 million pixels, within the budget: the data
        // runs out at once.
        {"jpeg claiming 6000 x 6000", kvtest::jpegClaiming(6000, 6000), ImageError::Corrupt},
        {"jpeg claiming 8000 x 8000", kvtest::jpegClaiming(8000, 8000), ImageError::TooLarge},
        {"png claiming 8000 x 8000", kvtest::pngClaiming(8000, 8000), ImageError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageError error = ImageError::None;
        EXPECT_TRUE(Image::decode(c.bytes, &error).isNull());
        EXPECT_EQ(c.error, error);
    }

    ImageError error = ImageError::TooLarge;
    const Image decoded = Image::decode(honest, &error);
    EXPECT_EQ(ImageError::None, error);
    EXPECT_EQ(1000, decoded.pixelWidth());
    EXPECT_EQ(1000, decoded.pixelHeight());

    // The budget is a setting: a lower one refuses what the default lets through.
    const std::vector<std::uint8_t> small = makeQuadrants().pngData();
    Image::setPixelBudget(16 * 12 - 1);
    EXPECT_TRUE(Image::decode(small, &error).isNull());
    EXPECT_EQ(ImageError::TooLarge, error);
    Image::setPixelBudget(Image::kDefaultPixelBudget);
    EXPECT_FALSE(Image::decode(small, &error).isNull());
}

TEST(GfxImageTest, CropAndScale)
{
    const Image image = makeQuadrants();
    const Image green = image.cropped(Rect(8, 0, 8, 6));
    ASSERT_EQ(8, green.pixelWidth());
    ASSERT_EQ(6, green.pixelHeight());
    EXPECT_EQ(Color::greenColor(), green.pixel(0, 0));
    EXPECT_EQ(Color::greenColor(), green.pixel(7, 5));
    // Cropping is clipped to the image; nothing left gives a null image.
    EXPECT_EQ(4, image.cropped(Rect(12, 0, 100, 1)).pixelWidth());
    EXPECT_TRUE(image.cropped(Rect(50, 50, 4, 4)).isNull());

    const Image big = image.scaledTo({32, 24});
    ASSERT_EQ(32, big.pixelWidth());
    ASSERT_EQ(24, big.pixelHeight());
    expectColorNear(Color::redColor(), big.pixel(4, 4), 0.02);
    expectColorNear(Color::blueColor(), big.pixel(4, 20), 0.02);
    EXPECT_TRUE(image.scaledTo({0, 10}).isNull());

    // A 2x image keeps its scale: 10 x 10 points is 20 x 20 pixels.
    const Image retina = Image::filled(8, 8, Color::redColor(), 2).scaledTo({10, 10});
    EXPECT_EQ(20, retina.pixelWidth());
    EXPECT_EQ((Size{10, 10}), retina.size());
}

TEST(GfxImageTest, StretchableKeepsCapsAndStretchesTheMiddle)
{
    // 5 x 1 pixels: red cap, two black columns, a white column, a blue cap. With left cap 1 the
    // stretched column is the first black one and the right cap is the last 3 columns.
    auto src = Context::makeBitmap({5, 1});
    src->setFillColor(Color::redColor());
    src->fillRect(Rect(0, 0, 1, 1));
    src->setFillColor(Color::blackColor());
    src->fillRect(Rect(1, 0, 2, 1));
    src->setFillColor(Color::whiteColor());
    src->fillRect(Rect(3, 0, 1, 1));
    src->setFillColor(Color::blueColor());
    src->fillRect(Rect(4, 0, 1, 1));
    const Image stretchable = src->makeImage().stretchable(1, 0);
    EXPECT_EQ((gfx::EdgeInsets{0, 1, 0, 3}), stretchable.capInsets());

    auto dst = Context::makeBitmap({40, 4});
    stretchable.drawInRect(*dst, Rect(0, 0, 40, 4));
    const Image out = dst->makeImage();
    expectColorNear(Color::redColor(), out.pixel(0, 2), 0.01);
    expectColorNear(Color::blackColor(), out.pixel(20, 2), 0.01);
    expectColorNear(Color::blackColor(), out.pixel(37, 2), 0.01);
    expectColorNear(Color::whiteColor(), out.pixel(38, 2), 0.01);
    expectColorNear(Color::blueColor(), out.pixel(39, 2), 0.01);
}

// Bubble sizes come from text measurement and are rarely whole: a stretched image drawn at a
// fractional place and size shows no seam where its nine pieces meet, at either scale.
TEST(GfxImageTest, StretchedImageHasNoSeamsAtFractionalSizes)
{
    const Image white = Image::filled(9, 9, Color::whiteColor()).stretchable(4, 4);
    const Rect rects[] = {{10.3, 10.6, 50.45, 30.7}, {5.5, 5.5, 40.25, 20.75}, {7.8, 3.1, 13.3, 11.9}};
    for (double scale : {1.0, 2.0}) {
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << r.origin.x << "," << r.origin.y << " " << r.size.width << "x"
                                            << r.size.height << " at scale " << scale);
            auto ctx = Context::makeBitmap({80, 50}, scale);
            ctx->setFillColor(Color::blackColor());
            ctx->fillRect(Rect(0, 0, 80, 50));
            white.drawInRect(*ctx, r);
            const Image out = ctx->makeImage();
            int darker = 0;
            // Every pixel wholly inside the rectangle.
            for (int y = static_cast<int>(std::ceil(r.minY() * scale)); y < std::floor(r.maxY() * scale); ++y)
                for (int x = static_cast<int>(std::ceil(r.minX() * scale)); x < std::floor(r.maxX() * scale); ++x)
                    darker += out.pixel(x, y).red() < 0.99;
            EXPECT_EQ(0, darker) << "seam pixels inside the stretched image";
        }
    }
}

TEST(GfxImageTest, NamedImagesComeFromTheBundleAndPreferTheRetinaVariant)
{
    kvtest::TempDir dir;
    writeFile(dir / "Resource/Skins/dot.png", Image::filled(3, 3, Color::redColor()).pngData());
    writeFile(dir / "Resource/Skins/dot@2x.png", Image::filled(6, 6, Color::blueColor()).pngData());
    writeFile(dir / "Resource/Skins/plain.png", Image::filled(4, 2, Color::greenColor()).pngData());
    writeFile(dir / "Resource/Skins/broken.png", {'n', 'o', 'p', 'e'});
    const ns::Bundle bundle(dir.path());

    struct Case {
        const char* name;
        double screenScale;
        ImageError error;
        Size size;
        double scale;
        Color color;
    };
    const Case cases[] = {
        {"Resource/Skins/dot.png", 1, ImageError::None, {3, 3}, 1, Color::redColor()},
        {"Resource/Skins/dot.png", 2, ImageError::None, {3, 3}, 2, Color::blueColor()},
        {"Resource/Skins/dot", 2, ImageError::None, {3, 3}, 2, Color::blueColor()},
        {"Resource/Skins/plain.png", 2, ImageError::None, {4, 2}, 1, Color::greenColor()},
        {"Resource/Skins/missing.png", 1, ImageError::NotFound, {0, 0}, 1, Color::clearColor()},
        {"Resource/Skins/broken.png", 1, ImageError::Unsupported, {0, 0}, 1, Color::clearColor()},
        {"../escape.png", 1, ImageError::NotFound, {0, 0}, 1, Color::clearColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " @" << c.screenScale);
        ImageError error = ImageError::None;
        const Image image = Image::named(c.name, bundle, c.screenScale, &error);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.size, image.size());
        if (image) {
            EXPECT_EQ(c.scale, image.scale());
            EXPECT_EQ(c.color, image.pixel(0, 0));
        }
    }
}

// A miss is remembered, but a picture added afterwards is found at once: into a folder that had
// not changed for long, into a folder that did not exist, and as the retina variant of a
// picture missed on a 2x screen.
TEST(GfxImageTest, NamedImageAddedAfterAMissIsFound)
{
    kvtest::TempDir dir;
    const ns::Bundle bundle(dir.path());
    const auto skins = dir / "Resource/Skins";
    std::filesystem::create_directories(skins);
    std::filesystem::last_write_time(skins, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    struct Case {
        const char* name;
        const char* file;
        double screenScale;
    };
    const Case cases[] = {
        {"Resource/Skins/late.png", "Resource/Skins/late.png", 1},
        {"Resource/Later/late.png", "Resource/Later/late.png", 1},
        {"Resource/Skins/sharp", "Resource/Skins/sharp@2x.png", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageError error = ImageError::None;
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(Image::named(c.name, bundle, c.screenScale, &error).isNull());
        EXPECT_EQ(ImageError::NotFound, error);
        writeFile(dir / c.file, Image::filled(2, 2, Color::redColor()).pngData());
        const Image image = Image::named(c.name, bundle, c.screenScale, &error);
        EXPECT_EQ(ImageError::None, error);
        EXPECT_EQ(Size(2 / c.screenScale, 2 / c.screenScale), image.size());
        std::filesystem::last_write_time(skins, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
}
