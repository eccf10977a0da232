#include "platform/foundation/Utf16.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
const std::string kFFFD = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct Utf16Case {
    std::string_view text;
    std::size_t units;
    std::size_t start, length;
    std::string_view substring;
};

// "😀" (U+1F600) and "👍" (U+1F44D) are surrogate pairs, 2 units each.
const Utf16Case kCases[] = {
    {"hello", 5, 1, 3, "ell"},
    {"hello", 5, 1, kAll, "ello"},                     // start + length must not overflow
    {"hello", 5, 5, 1, ""},                            // start at the end
    {"hello", 5, 9, 2, ""},                            // start past the end
    {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 3, 1, 1, "\xE6\x96\x87"},  // 中文字 -> 文
    {"a\xF0\x9F\x98\x80" "b", 4, 1, 2, "\xF0\x9F\x98\x80"},  // the whole pair
    {"a\xF0\x9F\x98\x80" "b", 4, 0, 2, "a"},                 // end inside the pair
    {"a\xF0\x9F\x98\x80" "b", 4, 2, 2, "b"},                 // start inside the pair
    {"\xF0\x9F\x98\x80", 2, 0, 1, ""},                      // only half a pair fits
    {std::string_view("a\0b", 3), 3, 1, 2, std::string_view("\0b", 2)},  // embedded NUL
    {"a\xFF" "b", 3, 1, 1, kFFFD},                          // stray byte
    {"a\xE4\xB8", 2, 1, 1, kFFFD},                          // sequence cut short at the end
    {"\xC0\xAF" "x", 3, 2, 1, "x"},                         // overlong encoding of '/'
    {"\xED\xA0\x80" "x", 4, 3, 1, "x"},                     // an encoded surrogate
};

TEST(Utf16, LengthsAndSubstringsCountUtf16Units)
{
    for (const Utf16Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " from " +
                     std::to_string(c.start) + " length " + std::to_string(c.length));
        EXPECT_EQ(ns::utf16Length(c.text), c.units);
        EXPECT_EQ(ns::toUtf16(c.text).size(), c.units);
        EXPECT_EQ(ns::utf16Substring(c.text, c.start, c.length), c.substring);
    }
}

TEST(Utf16, TruncationKeepsWholeCharacters)
{
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D";  // 👍👍, 4 units
    EXPECT_EQ(ns::utf16Truncate(thumbs, 3), "\xF0\x9F\x91\x8D");
    EXPECT_EQ(ns::utf16Truncate(thumbs, 4), thumbs);
    EXPECT_EQ(ns::utf16Truncate(thumbs, 1), "");
    EXPECT_EQ(ns::utf16Truncate("abc", 10), "abc");
    EXPECT_EQ(ns::utf16Truncate("abc", 0), "");
    // A 500-unit limit on CJK text: 500 characters of 3 bytes each.
    std::string cjk;
    for (int i = 0; i < 600; ++i) cjk += "\xE5\xAD\x97";
    EXPECT_EQ(ns::utf16Truncate(cjk, 500).size(), 1500u);
}

TEST(Utf16, ConversionsRoundTripAndReplaceUnpairedSurrogates)
{
    const std::string text = "K\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // Ké中😀
    const std::u16string units = ns::toUtf16(text);
    EXPECT_EQ(units, u"K\u00E9\u4E2D\U0001F600");
    EXPECT_EQ(ns::fromUtf16(units), text);
    EXPECT_EQ(ns::fromUtf16(std::u16string(u"\xD83D") + u"x"), kFFFD + "x");  // lone lead
    EXPECT_EQ(ns::fromUtf16(std::u16string(u"x") + u"\xDE00"), "x" + kFFFD);  // lone trail
    EXPECT_EQ(ns::toUtf16(""), u"");
    EXPECT_EQ(ns::fromUtf16(u""), "");
}

}  // namespace
