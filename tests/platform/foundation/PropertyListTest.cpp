/*
 * Checks that values written as XML or binary property lists read back equal, and that unsuitable
 * values and damaged input end in an error status. Most tests take a Value through dataFromValue
 * into a byte buffer and back through valueFromData or parse, and many loop over kFormats so that
 * both writers meet the same expectations. The round-trip, truncation, corruption and file tests
 * share sampleDocument, so a change there alters what they cover. For depth limits, nestedArrays
 * builds values and binaryNest lays out raw bytes, which allows shapes such as a cycle.
 */
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Object.h"
#include "tests/support/TestSupport.h"

namespace {

using ns::Array;
using ns::Bytes;
using ns::Date;
using ns::Dictionary;
using ns::PropertyList;
using ns::Value;
using Format = PropertyList::Format;
using Status = PropertyList::Status;

// A format added here runs through the looped tests, but formatName would label it "binary" unless
// extended too.
constexpr Format kFormats[] = {Format::Xml, Format::Binary};

const char* formatName(Format f) { return f == Format::Xml ? "xml" : "binary"; }

Bytes allByteValues()
{
    Bytes b;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

// Every kind of value, with the boundaries where writers switch integer widths and where
// text needs escaping or UTF-16 surrogates. Keys deliberately out of sorted order.
Value sampleDocument()
{
    Array integers{0, 1, -1, 127, 128, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                   std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    Array reals{0.1, -2.5, 1e300, -1e-300, 3.0};
    Array strings{"", "plain", "中文消息：你好", "😀👍🏻 emoji", "<tag> & \"quotes\" 'apos'",
                  "tab\tnew\nline", "Ω≈ç√ mixed ascii"};
    return Value(Dictionary{
        {"zeta", true},
        {"alpha", false},
        {"integers", integers},
        {"reals", reals},
        {"strings", strings},
        {"bytes", allByteValues()},
        {"empty bytes", Bytes{}},
        {"date", Date(1369038600)},
        {"nested", Dictionary{{"list", Array{Array{}, Dictionary{}, Array{Dictionary{{"deep", "yes"}}}}},
                              {"键", "值"}}},
        {"empty", Dictionary{}},
    });
}

TEST(PropertyListRoundTrip, EveryValueKindSurvivesBothFormats)
{
    const Value original = sampleDocument();
    for (Format f : kFormats) {
        SCOPED_TRACE(formatName(f));
        Bytes data;
        // ASSERT_ macros return from the test function, so a failure here also skips the formats
        // still to come.
        ASSERT_EQ(PropertyList::dataFromValue(original, f, data), Status::Ok);
        Value back;
        Format detected{};
        ASSERT_EQ(PropertyList::valueFromData(data, back, &detected), Status::Ok);
        EXPECT_EQ(detected, f);
        // Equality covers key order, and integers staying integers (3.0 stays a real).
        EXPECT_EQ(back, original) << back.description();
        // Value treats 1 and 1.0 as equal, so the comparison above cannot tell an integer from a
        // whole real. Index 0 holds the integer 0 and index 4 holds 3.0, the real without a
        // fraction.
        EXPECT_TRUE(back.dictionary()["integers"].array()[0].isInteger());
        EXPECT_TRUE(back.dictionary()["reals"].array()[4].isDouble());
    }
}

TEST(PropertyListRoundTrip, ScalarRootsAreAllowed)
{
    const Value roots[] = {Value(42), Value("solo"), Value(Array{}), Value(Bytes{1, 2})};
    for (Format f : kFormats) {
        for (const Value& v : roots) {
            SCOPED_TRACE(std::string(formatName(f)) + " " + v.description());
            Bytes data;
            ASSERT_EQ(PropertyList::dataFromValue(v, f, data), Status::Ok);
            // An empty parse result compares unequal to v, so a failed read is caught here without
            // a check of its own.
            EXPECT_EQ(PropertyList::parse(data), v);
        }
    }
}

// Property-list dates count from 2001-01-01; ours from 1970. The XML text shows the instant
// independently of both conversions (and of the pinned local zone).
TEST(PropertyListDates, ConvertBetweenThe2001AndThe1970Epochs)
{
    struct Case {
        const char* iso;
        double unix;
    };
    // The first row is the distance between the epochs, 978307200 seconds. Counted from 2001, the
    // 2013 row is 1369038600 - 978307200 = 390731400, and the 1990 row is 631152000 - 978307200 =
    // -347155200.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 978307200},
        {"2013-05-20T08:30:00Z", 1369038600},
        {"1990-01-01T00:00:00Z", 631152000},  // before 2001: negative offset
        {"1970-01-01T00:00:00Z", 0},
        {"2038-01-19T03:14:08Z", 2147483648.0},  // past the 32-bit Unix limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        Bytes xml;
        ASSERT_EQ(PropertyList::dataFromValue(Value(Date(c.unix)), Format::Xml, xml), Status::Ok);
        const std::string text(xml.begin(), xml.end());
        EXPECT_NE(text.find(std::string("<date>") + c.iso + "</date>"), std::string::npos) << text;

        // Reading starts from hand-written text and not from the writer's output, so an epoch
        // error made alike in both directions cannot cancel out.
        const std::string doc = std::string("<plist version=\"1.0\"><date>") + c.iso + "</date></plist>";
        Value parsed;
        ASSERT_EQ(PropertyList::valueFromData(doc, parsed), Status::Ok);
        ASSERT_TRUE(parsed.isDate());
        EXPECT_DOUBLE_EQ(parsed.dateValue().timeIntervalSince1970(), c.unix);
    }
}

TEST(PropertyListDates, BinaryKeepsFractionsOnBothSidesOf2001)
{
    // These fractions are exact in a double, so a difference comes from the conversion and not
    // from the literals. 978307100.125 lies 99.875 seconds before 2001, which gives a negative
    // offset with a fraction.
    for (double unix : {1369038600.25, 631152000.75, 978307200.5, 978307100.125}) {
        SCOPED_TRACE(unix);
        Bytes data;
        ASSERT_EQ(PropertyList::dataFromValue(Value(Date(unix)), Format::Binary, data), Status::Ok);
        const auto back = PropertyList::parse(data);
        ASSERT_TRUE(back && back->isDate());
        EXPECT_NEAR(back->dateValue().timeIntervalSince1970(), unix, 1e-6);
    }
}

TEST(PropertyListWrite, RefusesWhatAPropertyListCannotHold)
{
    struct Case {
        const char* what;
        Value value;
    };
    // The explicit length 8 keeps the bytes after the NUL, where a plain literal would end at
    // "cut". In "\xC3\x28" the first byte announces a two-byte sequence that the second does not
    // continue, and "\xED\xA0\x80" would decode to U+D800.
    const Case cases[] = {
        {"null root", Value()},
        {"null in array", Value(Array{1, Value(), 3})},
        {"null dictionary value", Value(Dictionary{{"a", 1}, {"gone", Value()}})},
        {"object reference", Value(Array{Value(std::make_shared<ns::Object>())})},
        {"NUL inside a string", Value(std::string("cut\0here", 8))},
        {"invalid UTF-8 string", Value(std::string("\xC3\x28"))},
        {"invalid UTF-8 key", Value(Dictionary{{std::string("\xFF"), 1}})},
        {"UTF-16 surrogate encoded in UTF-8", Value(std::string("\xED\xA0\x80"))},
        {"date after 2069", Value(Date(4102444800))},  // 2100-01-01
        {"date before 1933", Value(Date(-2208988800))},  // 1900-01-01
    };
    for (Format f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(formatName(f)) + ": " + c.what);
            // The buffer starts with one byte, so the emptiness check shows that a refused write
            // clears it and does not merely leave it alone.
            Bytes data{9};
            EXPECT_EQ(PropertyList::dataFromValue(c.value, f, data), Status::UnsupportedValue);
            EXPECT_TRUE(data.empty());
        }
    }
}

// Wraps an empty array depth times, so the result holds depth + 1 arrays: nestedArrays(2) is
// [[[]]], and a depth of 0 gives [].
Value nestedArrays(int depth)
{
    Value v = Array{};
    for (int i = 0; i < depth; ++i) v = Value(Array{std::move(v)});
    return v;
}

TEST(PropertyListWrite, NestingIsBoundedBothWays)
{
    for (Format f : kFormats) {
        SCOPED_TRACE(formatName(f));
        Bytes data;
        ASSERT_EQ(PropertyList::dataFromValue(nestedArrays(PropertyList::kMaxDepth), f, data), Status::Ok);
        // The deepest value the writer accepts must also be readable. kMaxDepth counts the wraps,
        // so this value has kMaxDepth + 1 arrays in it, and one more wrap must give TooDeep.
        EXPECT_EQ(PropertyList::parse(data), nestedArrays(PropertyList::kMaxDepth));
        EXPECT_EQ(PropertyList::dataFromValue(nestedArrays(PropertyList::kMaxDepth + 1), f, data), Status::TooDeep);
    }
}

// ---- hostile input ------------------------------------------------------------------------

TEST(PropertyListRead, MalformedInputIsAnErrorNotACrash)
{
    const std::string bplistHeaderOnly = "bplist00";
    // Forty NUL bytes are more than the 32 of a trailer, so length alone does not rule this input
    // out as it does for the bare header. The sizes and counts in that trailer all read as zero.
    const std::string bplistZeroTrailer = "bplist00" + std::string(40, '\0');
    const std::string cases[] = {
        "",
        "not a plist at all",
        "<plist version=\"1.0\">",
        "<plist><dict><key>a</key></plist>",
        "<plist><dict><key>a</key><string>b</string>",
        "<plist><array><string>unclosed</array></plist>",
        "<plist><string>\xC3\x28</string></plist>",  // invalid UTF-8 text
        "<plist><dict><key>\xFF</key><true/></dict></plist>",
        "<?xml version=\"1.0\"?><!-- only a comment -->",
        bplistHeaderOnly,
        bplistZeroTrailer,
        "bplist00\xD1\x01\x02",
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        // A non-null start value makes the isNull check below prove that a failed read resets the
        // output.
        Value out = Value(1);
        const Status s = PropertyList::valueFromData(input, out);
        EXPECT_NE(s, Status::Ok);
        EXPECT_TRUE(out.isNull());
    }
}

// The trailer is the last 32 bytes of a binary file, so after any cut the reader finds other bytes
// in its place. That is why each length short of the full one must fail here, while the XML test
// stops at the root's end.
TEST(PropertyListRead, EveryTruncationOfABinaryFileIsRejected)
{
    Bytes data;
    ASSERT_EQ(PropertyList::dataFromValue(sampleDocument(), Format::Binary, data), Status::Ok);
    for (std::size_t n = 0; n < data.size(); ++n) {
        SCOPED_TRACE(n);
        Value out;
        EXPECT_NE(PropertyList::valueFromData(std::span(data.data(), n), out), Status::Ok);
    }
}

TEST(PropertyListRead, TruncatedXmlIsRejectedUpToTheRootsEnd)
{
    Bytes data;
    ASSERT_EQ(PropertyList::dataFromValue(sampleDocument(), Format::Xml, data), Status::Ok);
    const std::string text(data.begin(), data.end());
    // The root of sampleDocument is a dictionary, so the last closing tag is its own, while inner
    // dictionaries close earlier. Cuts beyond this point are left out, and the test makes no
    // demand on how they are read.
    const std::size_t rootEnd = text.rfind("</dict>");
    ASSERT_NE(rootEnd, std::string::npos);
    for (std::size_t n = 0; n < rootEnd; ++n) {
        SCOPED_TRACE(n);
        Value out;
        EXPECT_NE(PropertyList::valueFromData(std::string_view(text).substr(0, n), out), Status::Ok);
    }
}

// Flipped bytes in a valid binary file: whatever the parser makes of them, no crash, no leak,
// no read outside the buffer (the sanitizers watch), and a null value on error.
TEST(PropertyListRead, CorruptedBinarySurvivesWithoutCrashing)
{
    Bytes original;
    ASSERT_EQ(PropertyList::dataFromValue(sampleDocument(), Format::Binary, original), Status::Ok);
    // The standard fixes the output of mt19937 for a given seed, so each run damages the same
    // bytes and a failing round can be repeated.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 1500; ++round) {
        Bytes data = original;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // The new byte can equal the old one, and flips can hit the same position, so a round may
        // leave the file valid. For that reason Ok is accepted below and only errors are checked
        // further.
        for (int i = 0; i < flips; ++i) data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
        Value out;
        if (PropertyList::valueFromData(data, out) != Status::Ok) {
            EXPECT_TRUE(out.isNull());
        }
    }
}

// A binary file of `depth` arrays, each holding the next; `cyclic` makes the innermost hold the
// outermost. Two-byte refs and four-byte offsets keep the builder simple.
Bytes binaryNest(int depth, bool cyclic)
{
    // The header takes 8 bytes, so the first array starts at offset 8. An array with an entry
    // takes 3 bytes, which puts the next ones at 11, 14 and so on.
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const bool last = i == depth - 1;
        if (last && !cyclic) {
            out.push_back(0xA0);
        } else {
            out.push_back(0xA1);
            out.push_back(0x00);  // ref size 2: high byte
            out.push_back(0x00);
            // A ref is an index into the offset table, not a byte position. Two bytes reach up to
            // 65535, which bounds the depth; at depth 60000 the largest ref, 59999, is stored as
            // EA 5F.
            const int next = last ? 0 : i + 1;
            out[out.size() - 2] = static_cast<std::uint8_t>(next >> 8);
            out[out.size() - 1] = static_cast<std::uint8_t>(next & 0xFF);
        }
    }
    const auto tableOffset = static_cast<std::uint64_t>(out.size());
    // Offsets are stored high byte first, so 11 becomes 00 00 00 0B. The table lists them in
    // object order, which is what makes the refs above resolve.
    for (std::uint32_t off : offsets)
        for (int b = 3; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(off >> (8 * b)));
    // Bytes 8 to 15 take the object count and 24 to 31 the table's position. Bytes 16 to 23 stay
    // zero, which names object 0, the outermost array, as the root. For binaryNest(3, false) the
    // table starts at 8 + 3 + 3 + 1 = 15, the trailer at 27, and the file is 59 bytes long.
    Bytes trailer(32, 0);
    trailer[6] = 4;  // offset size
    trailer[7] = 2;  // ref size
    for (int b = 0; b < 8; ++b) {
        // The cast to 64 bits must come before the shift, because shifting a 32-bit int by 56 is
        // undefined.
        trailer[8 + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(depth) >> (56 - 8 * b));
        trailer[24 + b] = static_cast<std::uint8_t>(tableOffset >> (56 - 8 * b));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

TEST(PropertyListRead, DeepOrCyclicNestingIsRefusedBeforeParsing)
{
    // The builder itself is right: a shallow nest parses.
    auto shallow = PropertyList::parse(binaryNest(3, false));
    ASSERT_TRUE(shallow);
    // binaryNest counts arrays and nestedArrays counts wraps around an empty one, so 3 and 2
    // describe the same value.
    EXPECT_EQ(*shallow, nestedArrays(2));

    Value out;
    EXPECT_EQ(PropertyList::valueFromData(binaryNest(60000, false), out), Status::TooDeep);
    // Five arrays are few, so the expected status is Malformed and not TooDeep: the loop itself
    // has to be noticed.
    EXPECT_EQ(PropertyList::valueFromData(binaryNest(5, true), out), Status::Malformed);

    // The second form reads as self-closing to a naive scan, but the parser opens an array.
    for (const char* open : {"<array>", "<array x=\"/>\">"}) {
        SCOPED_TRACE(open);
        std::string xml = "<plist>";
        for (int i = 0; i < 200000; ++i) xml += open;
        // The closing tags balance the opening ones, so depth is the only reason to refuse this
        // text.
        for (int i = 0; i < 200000; ++i) xml += "</array>";
        xml += "</plist>";
        EXPECT_EQ(PropertyList::valueFromData(xml, out), Status::TooDeep);
    }
}

// ---- files --------------------------------------------------------------------------------

TEST(PropertyListFile, WriteThenReadKeepsValueAndFormat)
{
    kvtest::TempDir dir;
    for (Format f : kFormats) {
        SCOPED_TRACE(formatName(f));
        const auto path = dir / (std::string(formatName(f)) + ".plist");
        ASSERT_EQ(PropertyList::writeToFile(sampleDocument(), path, f), Status::Ok);
        Value back;
        Format detected{};
        ASSERT_EQ(PropertyList::readFromFile(path, back, &detected), Status::Ok);
        EXPECT_EQ(detected, f);
        EXPECT_EQ(back, sampleDocument());
    }
    Value out;
    EXPECT_EQ(PropertyList::readFromFile(dir / "missing.plist", out), Status::NotFound);
    // A directory exists but cannot be read as a file. Keeping IoError apart from NotFound lets a
    // caller tell "nothing saved yet" from a failed read.
    EXPECT_EQ(PropertyList::readFromFile(dir.path(), out), Status::IoError);
}

TEST(PropertyListFile, FailedWriteLeavesThePreviousFileIntact)
{
    kvtest::TempDir dir;
    const auto path = dir / "prefs.plist";
    ASSERT_EQ(PropertyList::writeToFile(Value(Dictionary{{"kept", 1}}), path, Format::Xml), Status::Ok);
    // Raw bytes are kept, not the parsed value, so even a rewrite with equal content but different
    // bytes would show.
    const auto before = ns::FileManager::defaultManager().contentsAtPath(path);
    ASSERT_TRUE(before);

    EXPECT_EQ(PropertyList::writeToFile(Value(Dictionary{{"bad", Value()}}), path, Format::Xml),
              Status::UnsupportedValue);
    // The folder is a file: the temporary file cannot even be made.
    EXPECT_EQ(PropertyList::writeToFile(Value(1), path / "child.plist", Format::Binary), Status::IoError);

    EXPECT_EQ(ns::FileManager::defaultManager().contentsAtPath(path), before);
    // The listing must hold the one file and nothing else, so a temporary file left behind by a
    // failed attempt would fail the test.
    EXPECT_EQ(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(dir.path()),
              std::vector<std::string>{"prefs.plist"});
}

}  // namespace
