/*
 * Writes encoded pictures and damaged files to a temporary directory, then checks the size and
 * scale read from their headers, and the error given when there is no usable header.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The header gives the size that decoding the whole file would give, without decoding it.
TEST(ImageHeader, ReadsPngAndJpegDimensions)
{
    kvtest::TempDir dir;
    const gfx::Image picture = gfx::Image::filled(37, 21, gfx::Color::redColor());
    const std::vector<std::uint8_t> png = picture.pngData();
    write(dir / "a.png", png);
    write(dir / "b@2x.jpg", picture.jpegData(0.8));
    // Twelve bytes hold the 8-byte PNG signature and a chunk length, but no dimensions: recognised
    // as PNG, yet corrupt.
    write(dir / "cut.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 12));
    write(dir / "text.png", {'h', 'e', 'l', 'l', 'o'});

    const auto header = gfx::Image::headerOfFile(dir / "a.png");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pixelWidth, 37);
    EXPECT_EQ(header->pixelHeight, 21);
    EXPECT_EQ(header->scale, 1);

    const auto jpeg = gfx::Image::headerOfFile(dir / "b@2x.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelCount(), 37u * 21u);
    // The @2x in the file name sets scale 2, so 37 x 21 pixels measure 18.5 x 10.5 points.
    EXPECT_EQ(jpeg->size(), (gfx::Size{18.5, 10.5}));

    struct Bad {
        const char* name;
        gfx::ImageError error;
    };
    // The empty name leads to the directory itself, which is reported as not found.
    for (const Bad& bad : {Bad{"cut.png", gfx::ImageError::Corrupt}, Bad{"text.png", gfx::ImageError::Unsupported},
                           Bad{"missing.png", gfx::ImageError::NotFound}, Bad{"", gfx::ImageError::NotFound}}) {
        SCOPED_TRACE(bad.name);
        gfx::ImageError error = gfx::ImageError::None;
        EXPECT_FALSE(gfx::Image::headerOfFile(dir / bad.name, &error));
        EXPECT_EQ(error, bad.error);
    }
}

}  // namespace
