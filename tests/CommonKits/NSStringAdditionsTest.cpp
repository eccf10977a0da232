/*
 * Pins down the text helpers by example: digests, blank tests, URL queries, version order, HTML
 * entities, free file names and store links. The table-driven tests trace the row that fails. The
 * query tests belong together, as what stringByAddingQueryDictionary writes must be read back
 * unchanged by queryDictionaryUsingEncoding. The file name test works on real files in a temporary
 * folder.
 */
#include "CommonKits/Additions/NSStringAdditions.h"

#include <fstream>

#include <gtest/gtest.h>

#include "CommonKits/Additions/AppLinks.h"
#include "CommonKits/Additions/NSDataAdditions.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace NSStringAdditions;

TEST(StringDigests, MatchPublishedVectorsForTextAndBytes)
{
    EXPECT_EQ(md5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Three bytes without a terminator: a string literal here would add a fourth, zero byte and
    // miss the text digests.
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(NSDataAdditions::md5Hash(bytes), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(NSDataAdditions::sha1Hash(bytes), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(StringBlankTests, LineBreaksCountOnlyForTheNewlineForm)
{
    struct Case { std::string_view text; bool blankOrNewlines, blank; };
    // The first flag is for isWhitespaceAndNewlines, the second for isEmptyOrWhitespace. They
    // differ just where an otherwise blank text holds a line break, U+2028 included.
    const Case cases[] = {
        {"", true, true},
        {" \t ", true, true},
        {"\xE3\x80\x80\xC2\xA0", true, true},  // ideographic space, no-break space
        {"\n", true, false},
        {" \r\n ", true, false},
        {"\xE2\x80\xA8", true, false},  // line separator
        {" x ", false, false},
        {"\xFF", false, false},  // invalid UTF-8 is content
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(isWhitespaceAndNewlines(c.text), c.blankOrNewlines);
        EXPECT_EQ(isEmptyOrWhitespace(c.text), c.blank);
    }
}

TEST(QueryParsing, DictionaryKeepsWellFormedPairsOnly)
{
    struct Case { std::string_view query; StringEncoding encoding; ns::Dictionary expected; };
    // Pairs split at & or ;, and a pair counts when splitting it at = gives exactly two parts:
    // x==y gives three and is dropped, =v keeps an empty key. A bad escape drops its own pair
    // alone, and + stays a plus. The lone byte E9 is a letter in Latin-1 but an unfinished
    // sequence in UTF-8, hence the two results for %E9.
    const Case cases[] = {
        {"a=1&b=2;c=3", StringEncoding::UTF8, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a=1&a=2", StringEncoding::UTF8, {{"a", "2"}}},  // a later key replaces
        {"k=%E4%B8%AD&x%20y=%41+", StringEncoding::UTF8, {{"k", "\xE4\xB8\xAD"}, {"x y", "A+"}}},
        {"novalue&x==y&=v&&y=", StringEncoding::UTF8, {{"", "v"}, {"y", ""}}},
        {"bad=%zz&cut=%4&ok=1", StringEncoding::UTF8, {{"ok", "1"}}},     // malformed escapes
        {"half=%E4%B8&ok=1", StringEncoding::UTF8, {{"ok", "1"}}},        // not UTF-8
        {"n=%E9", StringEncoding::ISOLatin1, {{"n", "\xC3\xA9"}}},        // e-acute
        {"n=%E9", StringEncoding::UTF8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query));
        EXPECT_EQ(ns::Value(queryDictionaryUsingEncoding(c.query, c.encoding)), ns::Value(c.expected));
    }
}

TEST(QueryParsing, ContentsCollectEveryValueAndNullForBareKeys)
{
    const ns::Dictionary contents = queryContentsUsingEncoding("a=1&b&a=2;c=x=y&b&d=%41", StringEncoding::UTF8);
    // Values keep their query order. c=x=y has three parts and is left out here too, while a bare
    // b adds one null per occurrence.
    const ns::Dictionary expected{{"a", ns::Array{"1", "2"}}, {"b", ns::Array{nullptr, nullptr}}, {"d", ns::Array{"A"}}};
    EXPECT_EQ(ns::Value(contents), ns::Value(expected));
}

TEST(QueryBuilding, AppendsAfterQuestionMarkOrAmpersandAndSurvivesAParse)
{
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", {{"q", "a?b=c"}, {"n", 1}}), "http://h/p?q=a%3Fb%3Dc&n=1");
    // A question mark already in the address makes the helper join with &. An empty dictionary
    // adds nothing, not even the question mark.
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p?x=1", {{"k", "v"}}), "http://h/p?x=1&k=v");
    EXPECT_EQ(stringByAddingQueryDictionary("http://h/p", {}), "http://h/p");

    // Separators and escapes inside values must come back unchanged, not split the query.
    const ns::Dictionary hostile{{"a&b", "x&y=z;w#f%20\xE4\xB8\xAD"}, {"k", ""}};
    // The literal %20 in the value has to go out as %2520, or the parse would read it back as a
    // space.
    const std::string url = stringByAddingQueryDictionary("http://h/p", hostile);
    EXPECT_EQ(ns::Value(queryDictionaryUsingEncoding(url.substr(url.find('?') + 1), StringEncoding::UTF8)),
              ns::Value(hostile));
}

TEST(VersionCompare, ReleasesAsTextAlphasAsNumbers)
{
    struct Case { std::string_view a, b; ComparisonResult expected; };
    // The part before the "a" is compared first, as text, so "1.10" is below "1.9" because '1' <
    // '9'. Alpha numbers decide when the releases are equal, and there 10 is above 9.
    const Case cases[] = {
        {"1.0", "1.0a1", OrderedDescending},  // the release comes after its alphas
        {"1.0a1", "1.0", OrderedAscending},
        {"1.0a10", "1.0a9", OrderedDescending},
        {"1.0a2", "1.0a2", OrderedSame},
        {"1.10", "1.9", OrderedAscending},  // plain text comparison of releases
        {"1.1a1", "1.0", OrderedDescending},
        {"2.0", "2.0", OrderedSame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(versionStringCompare(c.a, c.b), c.expected);
    }
}

TEST(VersionCompare, NumericComparesDigitRunsAsNumbers)
{
    struct Case { std::string_view a, b; ComparisonResult expected; };
    const Case cases[] = {
        {"2.1.0", "2.1.1", OrderedAscending},
        {"2.1.10", "2.1.9", OrderedDescending},  // text order would say the opposite
        {"2.0.0", "2.1.1", OrderedAscending},
        {"1.0.0", "2.1.1", OrderedAscending},
        {"2.1.1", "2.1.1", OrderedSame},
        {"2.01.1", "2.1.1", OrderedSame},  // leading zeros do not count
        {"2.1", "2.1.0", OrderedAscending},  // a prefix comes first
        {"", "2.1.1", OrderedAscending},
        {"10.0", "9.9.9", OrderedDescending},
        {"2.1.1b", "2.1.1a", OrderedDescending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(numericVersionCompare(c.a, c.b), c.expected);
        // Swapping the arguments must reverse the answer. The minus sign relies on ascending and
        // descending being opposite numbers and same being 0.
        EXPECT_EQ(numericVersionCompare(c.b, c.a), -c.expected);
    }
}

TEST(HtmlEntities, EscapeRoundTripsAndUnknownEntitiesStay)
{
    const std::string text = "<a href=\"x\">&amp; &lt;</a> & 'q'";
    EXPECT_EQ(escapeHTML(text), "&lt;a href=&quot;x&quot;&gt;&amp;amp; &amp;lt;&lt;/a&gt; &amp; 'q'");
    EXPECT_EQ(unescapeHTML(escapeHTML(text)), text);
    // Decoding is a single pass: the & that comes out of &amp; must not join the following lt; to
    // be decoded again.
    EXPECT_EQ(unescapeHTML("&apos; & &amp;lt; &quot;&gt;&"), "&apos; & &lt; \"\x3e&");
}

TEST(FreeFileName, CountsUpPastExistingFiles)
{
    kvtest::TempDir dir;
    const std::string photo = (dir / "photo.jpg").string();
    EXPECT_EQ(relativePathWithPathName(photo), photo);
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call looks for it.
    std::ofstream(dir / "photo.jpg") << "x";
    EXPECT_EQ(relativePathWithPathName(photo), (dir / "photo(1).jpg").string());
    std::ofstream(dir / "photo(1).jpg") << "x";
    EXPECT_EQ(relativePathWithPathName(photo), (dir / "photo(2).jpg").string());
    std::ofstream(dir / "notes") << "x";
    EXPECT_EQ(relativePathWithPathName((dir / "notes").string()), (dir / "notes(1)").string());
}

TEST(AppStoreLinks, BuildOnTheStoreAddressAndEscapeTheIdentifier)
{
    EXPECT_EQ(AppLinks::appStoreURLforApplicationIdentifier("123456"),
              std::string(AppLinks::kAppStoreBaseURL) + "/app/id123456");
    EXPECT_EQ(AppLinks::appStoreReviewURLForApplicationIdentifier("123456"),
              std::string(AppLinks::kAppStoreBaseURL) + "/app/id123456?action=write-review");
    // Escaping / and ? keeps the identifier a single path segment; unescaped, it would add path
    // steps and start a query.
    EXPECT_EQ(AppLinks::appStoreURLforApplicationIdentifier("1/../x?y"),
              std::string(AppLinks::kAppStoreBaseURL) + "/app/id1%2F..%2Fx%3Fy");
    EXPECT_EQ(AppLinks::appStoreURLforApplicationIdentifier(""), std::nullopt);
}

}  // namespace
