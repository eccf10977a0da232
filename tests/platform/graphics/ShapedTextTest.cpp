#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ShapedText.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/TextCache.h"
#include "tests/support/TestSupport.h"

using gfx::Font;
using gfx::ShapedText;
using gfx::Text;

namespace {

class ShapedTextTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ns::Bundle::setMainBundlePath(kvtest::sourceDir() / "resources"); }
    static void TearDownTestSuite() { ns::Bundle::setMainBundlePath({}); }

    static std::shared_ptr<const ShapedText> shape(std::vector<ShapedText::Run> runs) { return ShapedText::shape(runs); }
    static std::vector<std::uint32_t> boundaries(const ShapedText& s, std::size_t r)
    {
        const auto b = s.boundaries(r);
        return {b.begin(), b.end()};
    }
};

// The engine measures words, characters and lines as slices of one shaped run: each slice must
// agree with the same text measured alone, in the run's own font.
TEST_F(ShapedTextTest, SlicesMeasureAsTheirTextAloneInTheRunsFont)
{
    const std::string latin = "Hello wide world";
    const std::string cjk = "你好，世界";
    const Font regular = Font::systemFont(16);
    const Font bold = Font::boldSystemFont(20);
    const auto shaped = shape({{latin, regular}, {cjk, bold}, {latin, bold}});
    ASSERT_EQ(3u, shaped->runCount());
    EXPECT_NEAR(Text::sizeOf(latin, regular).width, shaped->width(0), 0.5);
    EXPECT_NEAR(Text::sizeOf("wide ", regular).width, shaped->width(0, 6, 11), 0.5);
    EXPECT_NEAR(Text::sizeOf(cjk, bold).width, shaped->width(1), 0.5);
    EXPECT_NEAR(Text::sizeOf("世", bold).width, shaped->width(1, 9, 12), 0.2);
    // The same text in another font is another run with other widths.
    EXPECT_GT(shaped->width(2), shaped->width(0) + 5);
    // Parts add up to the whole.
    EXPECT_DOUBLE_EQ(shaped->width(0), shaped->width(0, 0, 6) + shaped->width(0, 6, latin.size()));
}

TEST_F(ShapedTextTest, BoundariesNeverSplitAGraphemeCluster)
{
    // e + combining acute (3 bytes), x, thumbs-up with a skin tone (8 bytes), y.
    const std::string text = "e\u0301x\U0001F44D\U0001F3FDy";
    const auto shaped = shape({{text, Font::systemFont(14)}});
    EXPECT_EQ((std::vector<std::uint32_t>{0, 3, 4, 12, 13}), boundaries(*shaped, 0));
    // An offset inside a cluster counts from the cluster's end.
    EXPECT_GT(shaped->width(0, 4, 12), 0);
    EXPECT_EQ(0, shaped->width(0, 5, 12));
}

TEST_F(ShapedTextTest, LineBreaksMeasureAsSpacesAndBrokenBytesKeepTheirOffsets)
{
    const Font font = Font::systemFont(14);
    const auto shaped = shape({{"a\nb", font}, {"a b", font}, {std::string("a\xff\0b", 4), font}, {"", font}});
    EXPECT_DOUBLE_EQ(shaped->width(1), shaped->width(0));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 3}), boundaries(*shaped, 1));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 3, 4}), boundaries(*shaped, 2));
    EXPECT_GT(shaped->width(2), 0);
    EXPECT_EQ((std::vector<std::uint32_t>{0}), boundaries(*shaped, 3));
    EXPECT_EQ(0, shaped->width(3));
}

TEST_F(ShapedTextTest, TheCacheReturnsTheSameShapingAndKeepsItsBudget)
{
    ShapedText::clearCache();
    const Font font = Font::systemFont(15);
    const auto first = shape({{"cached body", font}});
    EXPECT_EQ(first, shape({{"cached body", font}}));
    EXPECT_NE(first, shape({{"cached body", font.withSize(16)}}));
    EXPECT_GT(ShapedText::cacheBytes(), 0u);
    const std::size_t budget = ShapedText::cacheByteBudget();
    ShapedText::setCacheByteBudget(0);
    EXPECT_EQ(0u, ShapedText::cacheBytes());
    EXPECT_NE(first, shape({{"cached body", font}}));
    ShapedText::setCacheByteBudget(budget);
}

// The measuring cache keeps the entries used last when its byte budget runs out, instead of
// forgetting everything at once.
TEST(TextCacheEviction, EvictsTheLeastRecentlyUsedWithinItsBudget)
{
    gfx::TextCache cache;
    const std::string text(100, 'x');
    cache.store("f", "line", text + "1", {1, 1});
    const std::size_t oneEntry = cache.bytes();
    cache.setByteBudget(oneEntry * 3);
    cache.store("f", "line", text + "2", {2, 2});
    cache.store("f", "line", text + "3", {3, 3});
    ASSERT_TRUE(cache.find("f", "line", text + "1"));  // now the most recent
    cache.store("f", "line", text + "4", {4, 4});       // evicts "2", the least recent
    EXPECT_TRUE(cache.find("f", "line", text + "1"));
    EXPECT_FALSE(cache.find("f", "line", text + "2"));
    EXPECT_TRUE(cache.find("f", "line", text + "3"));
    EXPECT_TRUE(cache.find("f", "line", text + "4"));
    EXPECT_LE(cache.bytes(), cache.byteBudget());
    cache.setByteBudget(oneEntry);
    EXPECT_EQ(1u, cache.size());
}

}  // namespace
