/*
 * Checks the helper functions of KArith against known values: digests, the device identifier,
 * base64, inflating and unzipping, text escaping and parsing, and time conversion. Most calls are
 * plain input and output, and failure shows as an empty optional, false or -1. The exceptions lean
 * on state shared by the process: the file manager's data root and space provider, the limit on
 * inflated bytes, and the time zone. A test that changes one of these puts it back or holds it in
 * a scoped object, since later tests rely on the defaults.
 */
#include "PubArith/KArith.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipTestSupport.h"

namespace {

using Bytes = KArith::Bytes;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- digests and identifiers ---------------------------------------------------------------

TEST(KArithDigest, HashesTheUtf8BytesOfTheText)
{
    EXPECT_EQ(KArith::ComputeMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(KArith::ComputeSHA("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Chinese text: all UTF-8 bytes of "中文" (e4 b8 ad e6 96 87).
    EXPECT_EQ(KArith::ComputeSHA("\xe4\xb8\xad\xe6\x96\x87"), "7be2d2d20c106eee0836c9bc2b939890a78e8fb3");
}

TEST(KArithDigest, FileMD5ReadsTheWholeFileAndFailsOnAMissingOne)
{
    kvtest::TempDir dir;
    const auto path = dir / "data.bin";
    std::string content(5000, 'x');  // more than a few read chunks
    // The different ending makes the digest wrong if a last, partly filled chunk is dropped. The
    // length is 5004 bytes.
    content += "tail";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is hashed.
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(KArith::FileMD5(path.string()), KArith::ComputeMD5(content));
    EXPECT_EQ(KArith::FileMD5((dir / "missing").string()), std::nullopt);
}

TEST(KArithDevice, DeviceIDIsCreatedOnceAndKept)
{
    kvtest::TempDir dir;
    auto& files = ns::FileManager::defaultManager();
    const auto previous = files.dataRoot();
    // A fresh root holds no stored identifier, so the first call has to create one and the second
    // has to find it again.
    files.setDataRoot(dir.path());
    const std::string first = KArith::DeviceID();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(KArith::DeviceID(), first);
    EXPECT_EQ(KArith::DeviceSystemMajorVersion(), 8);
    EXPECT_GT(KArith::freeDiskSpaceInBytes(), 0);
    files.setDataRoot(previous);
}

// The three figures 1000, 300 and 200 all differ, so the result shows which one is used: the
// second, not the smaller third. A failed reading gives -1, which cannot be mistaken for a full
// disk.
TEST(KArithDevice, FreeDiskSpaceCountsTheFreeBlocksAndIsMinusOneWhenUnreadable)
{
    auto& files = ns::FileManager::defaultManager();
    const auto previous = files.setSpaceProvider([](const std::filesystem::path&) {
        return std::optional<ns::FileManager::Space>(ns::FileManager::Space{1000, 300, 200});
    });
    EXPECT_EQ(KArith::freeDiskSpaceInBytes(), 300);
    (void)files.setSpaceProvider(previous);
    // Comes after the former provider is back in place, so this override is laid over that one and
    // not over the lambda above.
    const kvtest::ScopedFreeSpace unreadable(std::nullopt);
    EXPECT_EQ(KArith::freeDiskSpaceInBytes(), -1);
}

// ---- base64 --------------------------------------------------------------------------------

TEST(KArithBase64, Rfc4648VectorsBothWays)
{
    // The lengths cover each remainder of three: one byte left over gives two padding signs, two
    // give one, and none gives no padding. For "f" (0x66) the bits split into 011001 and 100000,
    // that is 25 and 32, or "Zg" before the padding.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [raw, encoded] : vectors) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(KArith::base64Encoding(std::string_view(raw)), encoded);
        EXPECT_EQ(KArith::dataWithBase64EncodedString(encoded), bytesOf(raw));
    }
}

TEST(KArithBase64, DecoderSkipsSpacesAndPaddingAndRefusesTheRest)
{
    EXPECT_EQ(KArith::dataWithBase64EncodedString("Zm9v\nYmFy"), bytesOf("foobar"));
    // With the padding sign skipped, six characters remain. They hold 36 bits, which make four
    // bytes, and the last four bits are dropped. A single character holds only six bits, less than
    // one byte, so the next case fails.
    EXPECT_EQ(KArith::dataWithBase64EncodedString("Zm=9vYg"), bytesOf("foob"));
    EXPECT_EQ(KArith::dataWithBase64EncodedString("Z"), std::nullopt);       // one dangling char
    EXPECT_EQ(KArith::dataWithBase64EncodedString("Zm9v!"), std::nullopt);   // outside the alphabet
    EXPECT_EQ(KArith::dataWithBase64EncodedString("Zm9v\xc3\xa9"), std::nullopt);  // not ASCII
    // Zeros at both ends would be lost if the data were handled as a C string, and 255 and 128
    // would show a mix-up of signed and unsigned bytes.
    const Bytes binary = {0, 255, 1, 128, 0};
    EXPECT_EQ(KArith::dataWithBase64EncodedString(KArith::base64Encoding(binary)), binary);
}

// ---- inflate -------------------------------------------------------------------------------

Bytes deflateWith(const Bytes& input, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, input.size()) + 32);
    // zlib declares the input pointer without const but does not write through it.
    s.next_in = const_cast<Bytes::value_type*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // Has to read total_out before deflateEnd releases the stream state, and cuts off the unused
    // end of the buffer.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST(KArithInflate, ZlibAndGzipGiveTheSameBytesAndBadStreamsFail)
{
    Bytes content;
    // The pattern repeats after 13 bytes (a, h, b, i and so on), so 20000 bytes shrink to a very
    // small stream and the output buffer has to grow many times.
    for (int i = 0; i < 20000; ++i) content.push_back(static_cast<std::uint8_t>((i * 7) % 13 + 'a'));
    const Bytes zlibStream = deflateWith(content, 15);
    const Bytes gzipStream = deflateWith(content, 31);
    EXPECT_EQ(KArith::unCompressZipData(zlibStream), content);  // grows far past 1.5x input
    EXPECT_EQ(KArith::unCompressZipData(gzipStream), content);
    // Empty input is not a failure: it gives empty output, not an empty optional.
    EXPECT_EQ(KArith::unCompressZipData(Bytes{}), Bytes{});

    // Half a stream stops before its end marker. Whatever was inflated up to there must not be
    // returned as if it were whole.
    Bytes truncated(zlibStream.begin(), zlibStream.begin() + zlibStream.size() / 2);
    EXPECT_EQ(KArith::unCompressZipData(truncated), std::nullopt);
    Bytes corrupt = gzipStream;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[corrupt.size() / 2 + 1] ^= 0xFF;
    EXPECT_EQ(KArith::unCompressZipData(corrupt), std::nullopt);
    EXPECT_EQ(KArith::unCompressZipData(bytesOf("plain text, not compressed")), std::nullopt);
}

// Output is bounded by the setting: a small stream that would expand beyond it fails as a
// corrupt one does, and at the limit it still inflates.
TEST(KArithInflate, OutputBeyondTheLimitFails)
{
    const Bytes zeros(4u << 20, 0);  // compresses about a thousandfold
    const Bytes stream = deflateWith(zeros, 15);
    ASSERT_LT(stream.size(), 16u << 10);
    // Fails if an earlier test in this process changed the limit and did not put it back.
    EXPECT_EQ(KArith::maxInflatedBytes(), KArith::kDefaultMaxInflatedBytes);
    // The limit is inclusive: 4194304 bytes of output pass at exactly that setting, and fail when
    // it is one lower.
    KArith::setMaxInflatedBytes(zeros.size());
    EXPECT_EQ(KArith::unCompressZipData(stream), zeros);
    KArith::setMaxInflatedBytes(zeros.size() - 1);
    EXPECT_EQ(KArith::unCompressZipData(stream), std::nullopt);
    KArith::setMaxInflatedBytes(KArith::kDefaultMaxInflatedBytes);
}

// ---- zip -----------------------------------------------------------------------------------

using kvtest::writeZip;

// Returns the raw bytes of the file. A file that cannot be opened gives an empty string, so
// comparing with non-empty text also proves that the file exists.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KArithUnzip, ExtractsNestedEntriesAndReplacesExistingFiles)
{
    kvtest::TempDir dir;
    // A name that ends in a slash stands for a folder, so "empty/" must come out as a directory
    // and not as an empty file.
    writeZip(dir / "icons.zip", {{"a.png", "AAA"}, {"sub/dir/b.png", "BBB"}, {"empty/", ""}});
    const auto target = dir / "out";
    std::filesystem::create_directories(target);
    // Longer than the new "AAA", so writing over it without truncating would leave old bytes
    // behind.
    std::ofstream(target / "a.png") << "old content";
    ASSERT_TRUE(KArith::unzipFiletoPath((dir / "icons.zip").string(), target.string()));
    EXPECT_EQ(readFile(target / "a.png"), "AAA");
    EXPECT_EQ(readFile(target / "sub/dir/b.png"), "BBB");
    EXPECT_TRUE(std::filesystem::is_directory(target / "empty"));
}

TEST(KArithUnzip, RefusesArchivesWithEntriesOutsideTheFolder)
{
    // The second name goes down one level and up two, so it ends outside although it starts
    // inside. The last one uses backslashes; read as slashes it would stay in the folder, and it
    // is refused all the same.
    const char* hostile[] = {"../escape.txt", "ok/../../escape.txt", "/tmp/abs.txt", "a\\..\\escape.txt"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        kvtest::TempDir dir;
        // The harmless entry comes first. If names were checked only as their turn came, it would
        // already be on disk when the bad one is met.
        writeZip(dir / "evil.zip", {{"fine.txt", "x"}, {name, "y"}});
        // Two levels down, so that an entry that did climb out by one would land in the test's own
        // folder, where the check below looks for it.
        const auto target = dir / "deep" / "out";
        EXPECT_FALSE(KArith::unzipFiletoPath((dir / "evil.zip").string(), target.string()));
        EXPECT_FALSE(std::filesystem::exists(dir / "deep" / "escape.txt"));
        EXPECT_FALSE(std::filesystem::exists(target / "fine.txt")) << "nothing is extracted";
    }
    kvtest::TempDir dir;
    std::ofstream(dir / "notzip.zip") << "garbage";
    EXPECT_FALSE(KArith::unzipFiletoPath((dir / "notzip.zip").string(), (dir / "o").string()));
}

// Archives that expand beyond the setting are refused before anything is extracted.
TEST(KArithUnzip, RefusesArchivesLargerThanTheLimit)
{
    kvtest::TempDir dir;
    // The small entry is first for the same reason: 2097153 bytes in total exceed the limit of
    // 1048576, and this must be known before small.txt is written.
    writeZip(dir / "big.zip", {{"small.txt", "x"}, {"zeros.bin", std::string(2u << 20, '\0')}});
    KArith::setMaxInflatedBytes(1u << 20);
    EXPECT_FALSE(KArith::unzipFiletoPath((dir / "big.zip").string(), (dir / "out").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "small.txt"));
    KArith::setMaxInflatedBytes(KArith::kDefaultMaxInflatedBytes);
    // The same archive passes under the default limit, so its size was the only reason for the
    // refusal. The target folder is created by the call if it is not there.
    EXPECT_TRUE(KArith::unzipFiletoPath((dir / "big.zip").string(), (dir / "out").string()));
    EXPECT_EQ(std::filesystem::file_size(dir / "out" / "zeros.bin"), 2u << 20);
}

// ---- text ----------------------------------------------------------------------------------

TEST(KArithText, XmlEscapingBothWays)
{
    EXPECT_EQ(KArith::URLEncode("a&b'<c>\"d"), "a&amp;b&apos;&lt;c&gt;&quot;d");
    EXPECT_EQ(KArith::URLDecode("a&amp;b&apos;&lt;c&gt;&quot;d"), "a&b'<c>\"d");
    // "&amp;" is replaced first, so an escaped "&lt;" comes out as a plain "<".
    EXPECT_EQ(KArith::URLDecode("&amp;lt;"), "<");
    EXPECT_EQ(KArith::URLEncode(""), "");
}

// A reader normalises a written line end ("\r\n", a lone "\r") to "\n", so a carriage return
// goes out as a character reference; "\n" itself and every other byte stay as they are.
TEST(KArithText, CarriageReturnsBecomeCharacterReferences)
{
    struct Case {
        std::string_view text, escaped;
    };
    // The ampersand of a new reference must not be escaped in turn. For "x&\r<" the text's own "&"
    // becomes "&amp;" while the one in "&#13;" stays as it is.
    constexpr Case kCases[] = {
        {"a\r\nb", "a&#13;\nb"},
        {"\r", "&#13;"},
        {"\r\r\n", "&#13;&#13;\n"},
        {"x&\r<", "x&amp;&#13;&lt;"},
        {"\n\t", "\n\t"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.escaped));
        EXPECT_EQ(KArith::URLEncode(c.text), c.escaped);
        EXPECT_EQ(KArith::URLDecode(c.escaped), c.text);
    }
}

TEST(KArithText, PercentEscaping)
{
    // The slash is escaped too, as are "=", "&" and "?", so this is for a single part of a URL.
    // Given a whole one, it would escape the separators as well.
    EXPECT_EQ(KArith::escapedURLString("a b/c~"), "a%20b%2Fc~");
    EXPECT_EQ(KArith::escapedURLString("x=1&y=?"), "x%3D1%26y%3D%3F");
    // One character of three UTF-8 bytes gives three escapes, in upper-case hex.
    EXPECT_EQ(KArith::escapedURLString("\xe4\xb8\xad"), "%E4%B8%AD");
}

TEST(KArithText, NumbersJidsAndSizes)
{
    // Blanks around the number are allowed, but a sign needs digits after it and nothing may
    // follow them.
    const std::pair<const char*, bool> ints[] = {{"12", true}, {" -3 ", true}, {"1.5", false}, {"", false}, {"12a", false}, {"+", false}};
    for (const auto& [text, expected] : ints) {
        SCOPED_TRACE(text);
        EXPECT_EQ(KArith::isPureInt(text), expected);
    }
    // An exponent or a point needs digits to go with it. "nan" is refused although the C library's
    // number parser would read it.
    const std::pair<const char*, bool> floats[] = {{"1.5", true}, {"12", true}, {".5", true}, {"1e3", true},
                                                   {"1e", false}, {"nan", false}, {"1.5.2", false}, {".", false}};
    for (const auto& [text, expected] : floats) {
        SCOPED_TRACE(text);
        EXPECT_EQ(KArith::isPureFloat(text), expected);
    }

    std::string uid, cid;
    EXPECT_TRUE(KArith::getIDFromJIDUIDCID("1001@corp.example", &uid, &cid));
    EXPECT_EQ(uid, "1001");
    EXPECT_EQ(cid, "corp.example");
    // The user part ends at the first "@", and a null pointer is allowed for a part the caller
    // does not want.
    EXPECT_TRUE(KArith::getIDFromJIDUIDCID("a@b@c", &uid, nullptr));
    EXPECT_EQ(uid, "a");
    EXPECT_FALSE(KArith::getIDFromJIDUIDCID("", &uid, &cid));

    // The unit changes at 1000 but the division is by 1024, and the digit after the point is cut,
    // not rounded: 1000 / 1024 is 0.976 and gives "0.9K", and 3000000000 bytes are 2.79 units of
    // 1024^3 and give "2.7G". A negative size counts as zero.
    const std::pair<std::int64_t, const char*> sizes[] = {{999, "999B"}, {1000, "0.9K"}, {1024, "1.0K"},
                                                          {1500000, "1.4M"}, {-5, "0B"}, {3000000000LL, "2.7G"}};
    for (const auto& [bytes, text] : sizes) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(KArith::formatedWithByte(bytes), text);
    }
}

TEST(KArithText, HanToLatinWithoutToneMarks)
{
    // Syllables are separated by a space and lose their tone marks. Latin text passes through with
    // its case unchanged.
    EXPECT_EQ(KArith::firstLatter("\xe5\xbc\xa0\xe4\xb8\x89"), "zhang san");  // 张三
    EXPECT_EQ(KArith::firstLatter("Bob"), "Bob");
}

// ---- times ---------------------------------------------------------------------------------

TEST(KArithTime, ProtocolTimesAreGmtAndExactlySeventeenCharacters)
{
    const auto date = KArith::IsoToUnixTime("20130405T08:30:00");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->timeIntervalSince1970(), 1365150600.0);
    EXPECT_EQ(KArith::LocalTimeToProtocalFormat(*date), "20130405T08:30:00");
    // These three are 16, 18 and 16 characters long, so each one breaks the length rule.
    EXPECT_EQ(KArith::IsoToUnixTime("20130405T08:30:0"), std::nullopt);
    EXPECT_EQ(KArith::IsoToUnixTime("20130405T08:30:000"), std::nullopt);
    EXPECT_EQ(KArith::IsoToUnixTime("2013-04-05T08:30"), std::nullopt);
    // Seventeen characters but not the form: the date parser alone would read some of these.
    for (const char* text : {" 0130405T08:30:00", "2013040 T08:30:00", "+0130405T08:30:00", "20130405 08:30:00",
                             "20130405T08-30:00", "20130405T08:30:0 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(KArith::IsoToUnixTime(text), std::nullopt);
    }
}

// A server's stamp: the protocol form, or the XMPP date-time form with its zone (as delays are
// stamped); every field is checked, and a form without a zone names no instant.
TEST(KArithTime, StampsAreReadInTheProtocolFormOrAsXmppDateTimesWithAZone)
{
    struct Case {
        const char* text;
        std::optional<double> instant;
    };
    constexpr double kAt = 1365150600.0;   // 2013-04-05 08:30:00 GMT
    // An offset is subtracted to get the instant: 10:30 at +02:00 and 03:00 at -05:30 are both
    // 08:30 GMT. A fraction of a second is kept.
    const Case cases[] = {
        {"20130405T08:30:00", kAt},
        {"2013-04-05T08:30:00Z", kAt},
        {"2013-04-05T10:30:00+02:00", kAt},
        {"2013-04-05T03:00:00-05:30", kAt},
        {"2013-04-05T08:30:00.250Z", kAt + 0.25},
        {"2012-02-29T00:00:00Z", 1330473600.0},     // a leap day
        {"2013-04-05T08:30:00", std::nullopt},       // no zone
        {"2013-04-05 08:30:00Z", std::nullopt},
        {"2013-13-05T08:30:00Z", std::nullopt},      // month 13
        {"2013-02-29T08:30:00Z", std::nullopt},      // no 29 February that year
        {"2013-04-31T08:30:00Z", std::nullopt},
        {"2013-04-05T24:00:00Z", std::nullopt},
        {"2013-04-05T08:60:00Z", std::nullopt},
        {"2013-04-05T08:30:00.Z", std::nullopt},     // a point without digits
        {"2013-04-05T08:30:00+2:00", std::nullopt},
        {"2013-04-05T08:30:00+02:00junk", std::nullopt},
        {"2013-04-05T08:30:00ZZ", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = KArith::StampToUnixTime(c.text);
        // Stops here on a mismatch, so the date is not dereferenced when it is missing.
        ASSERT_EQ(date.has_value(), c.instant.has_value());
        if (c.instant) {
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), *c.instant);
        }
    }
    // Compares two local results with each other instead of with a number, so it holds in whatever
    // zone the machine runs.
    EXPECT_EQ(KArith::StampToLocalTime("2013-04-05T08:30:00Z"), KArith::IsoToLocalTime("20130405T08:30:00"));
}

// A shifted date carries the offset of its own instant: a summer date read in winter (and a
// winter date read in summer) keeps its wall time, both ways, in a zone with daylight saving.
TEST(KArithTime, LocalShiftUsesTheOffsetOfTheInstantAcrossClockChanges)
{
    kvtest::ScopedTimeZone tz("America/New_York");
    struct Case {
        const char* name;
        double instant;
        double offset;
    };
    // On 2024-11-03 the wall times from 01:00 to 02:00 occur twice. The case just before the
    // change is 01:59:59 and expects the first of the two; the case after it starts an hour later,
    // at 02:00, where a wall time names one instant again.
    const Case cases[] = {
        {"summer", 1689411600, -4 * 3600},                  // 2023-07-15 09:00 UTC
        {"winter", 1705314645, -5 * 3600},                  // 2024-01-15 10:30:45 UTC
        {"just before spring change", 1710054000 - 1, -5 * 3600},  // 2024-03-10 06:59:59 UTC
        {"just after spring change", 1710054000, -4 * 3600},
        {"just before autumn change", 1730613600 - 1, -4 * 3600},  // 2024-11-03 05:59:59 UTC
        {"just after autumn change", 1730613600 + 3600, -5 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ns::Date instant(c.instant);
        // The shifted date is not a true instant: it is moved so that its GMT fields read as the
        // local wall time. For the winter case 1705314645 - 18000 gives 1705296645, and
        // localDateToUTC has to find the same 18000 to go back.
        const ns::Date shifted = KArith::UTCToLocalData(instant);
        EXPECT_EQ(shifted.timeIntervalSince1970(), c.instant + c.offset);
        EXPECT_EQ(KArith::localDateToUTC(shifted), instant);
    }
    // The wall time in the hour the spring change skips has no instant: it reads at the offset
    // after the change, and the conversion never loops or fails.
    const ns::Date skipped(1710037800);  // "02:30" local on 2024-03-10, as a shifted date
    // The result is 06:30 UTC, half an hour before the change, when the local clock shows 01:30.
    EXPECT_EQ(KArith::localDateToUTC(skipped).timeIntervalSince1970(), 1710037800 + 4 * 3600.0);
}

TEST(KArithTime, LocalShiftFollowsTheZone)
{
    struct Case {
        const char* zone;
        double offset;
    };
    const Case cases[] = {{"Asia/Shanghai", 28800}, {"UTC", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        kvtest::ScopedTimeZone tz(c.zone);
        // timeInterval() takes no date, so both zones are ones without daylight saving: the offset
        // of today is also the offset of the 2013 instant below.
        EXPECT_EQ(KArith::timeInterval(), c.offset);
        const ns::Date instant(1365150600);
        EXPECT_EQ(KArith::UTCToLocalData(instant).timeIntervalSince1970(), 1365150600 + c.offset);
        EXPECT_EQ(KArith::localDateToUTC(KArith::UTCToLocalData(instant)), instant);
        EXPECT_EQ(KArith::IsoToLocalTime("20130405T08:30:00")->timeIntervalSince1970(), 1365150600 + c.offset);
    }
    // Zero means that there is no time, not the start of 1970.
    EXPECT_EQ(KArith::UTCTimeToLocalTime(0), std::nullopt);
    kvtest::ScopedTimeZone tz("Asia/Shanghai");
    // Applies the zone itself, 08:30 plus eight hours, so it takes the true instant. A date
    // already shifted would be moved twice.
    EXPECT_EQ(KArith::TimeString(ns::Date(1365150600)), "2013-04-05 16:30:00");
}

TEST(KArithTime, MovingByCalendarDays)
{
    kvtest::ScopedTimeZone tz("America/New_York");
    const ns::Date start(1773100800);  // 2026-03-10 00:00 UTC, after the DST change of 03-08
    // The flag takes one day off a move but leaves a move of zero days alone.
    EXPECT_EQ(KArith::getPreviousDateFromDatewithDayincludeCurDay(start, 0, true), start);
    // -7 with the flag moves back six days; across the change a calendar day is 23 hours.
    const ns::Date back = KArith::getPreviousDateFromDatewithDayincludeCurDay(start, -7, true);
    // In New York the start is 20:00 on 9 March, and six days back is 20:00 on 3 March. The wall
    // time is kept, so the span is 514800 seconds and not 518400.
    EXPECT_EQ(start.timeIntervalSinceDate(back), 6 * 86400.0 - 3600.0);
    // Without the flag the full count is used, and no clock change lies within these two days.
    const ns::Date fwd = KArith::getPreviousDateFromDatewithDayincludeCurDay(start, 2, false);
    EXPECT_EQ(fwd.timeIntervalSinceDate(start), 2 * 86400.0);
}

}  // namespace
