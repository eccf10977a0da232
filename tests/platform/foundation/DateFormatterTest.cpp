#include "platform/foundation/DateFormatter.h"

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/TimeZone.h"
#include "tests/support/TestSupport.h"

namespace {

// New York leaves standard time (-5 h) for daylight time (-4 h) at this instant:
// 2026-03-08 07:00:00 GMT, 02:00 local becoming 03:00.
constexpr double kNewYorkDstStart = 1772953200;
constexpr double kBeforeDst = 1772951400.25;  // 2026-03-08 06:30:00.250 GMT
constexpr double kAfterDst = 1772955000;      // 2026-03-08 07:30:00 GMT
constexpr double kLateUtc = 1772913600;       // 2026-03-07 20:00:00 GMT, already the 8th east
constexpr double kNewYear = 1767236400;       // 2026-01-01 03:00:00 GMT, still 2025 west

ns::TimeZone zoneNamed(const std::string& id)
{
    if (id.empty()) return ns::TimeZone::local();
    auto zone = ns::TimeZone::named(id);
    EXPECT_TRUE(zone.has_value()) << id;
    return zone.value_or(ns::TimeZone::gmt());
}

struct FormatCase {
    const char* zone;  // "" for the local zone (Asia/Shanghai, pinned by the test main)
    const char* pattern;
    double date;
    const char* text;
    double parsedBack;  // what the text parses to; fields the pattern lacks come from 1970-01-01
};

// West and east of GMT, both sides of New York's daylight-saving change, and day and year
// boundaries that fall on different dates in different zones.
const FormatCase kFormatCases[] = {
    {"America/New_York", "yyyy-MM-dd HH:mm:ss.SSS", kBeforeDst, "2026-03-08 01:30:00.250",
     kBeforeDst},
    {"America/New_York", "yyyy-MM-dd HH:mm:ss.SSS", kAfterDst, "2026-03-08 03:30:00.000",
     kAfterDst},
    {"Asia/Shanghai", "yyyyMMdd'T'HH:mm:ss", kAfterDst, "20260308T15:30:00", kAfterDst},
    {"", "yyyy-MM-dd HH:mm:ss.SSS", kBeforeDst, "2026-03-08 14:30:00.250", kBeforeDst},
    {"GMT", "yyyy-MM-dd HH:mm:ss.SSS", kBeforeDst, "2026-03-08 06:30:00.250", kBeforeDst},
    {"GMT", "HH:mm", kBeforeDst, "06:30", 6.5 * 3600},
    {"Asia/Shanghai", "MM-dd", kLateUtc, "03-08", 66 * 86400.0 - 8 * 3600},
    {"America/New_York", "MM-dd", kLateUtc, "03-07", 65 * 86400.0 + 5 * 3600},
    {"America/New_York", "yyyy-MM-dd", kNewYear, "2025-12-31", kNewYear - 22 * 3600},
    {"Asia/Shanghai", "yyyy-MM-dd", kNewYear, "2026-01-01", kNewYear - 11 * 3600},
};

TEST(DateFormatter, FormatsAndParsesPatternsInEachZone)
{
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.pattern + " " + c.text);
        const ns::DateFormatter formatter(c.pattern, zoneNamed(c.zone));
        ASSERT_TRUE(formatter.isValid());
        EXPECT_EQ(formatter.stringFromDate(ns::Date(c.date)), c.text);
        const auto parsed = formatter.dateFromString(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), c.parsedBack);
    }
}

TEST(DateFormatter, RejectsTextThatDoesNotMatchInFull)
{
    const ns::DateFormatter formatter("yyyy-MM-dd HH:mm:ss.SSS", ns::TimeZone::gmt());
    const std::string kBad[] = {
        "",
        "garbage",
        "2026-03-08",                        // stops short
        "2026-03-08 14:30:00.250 trailing",  // text left over
        "2026-02-30 10:00:00.000",           // no such day
        "2026-13-01 10:00:00.000",           // no such month
        "2026-03-08 25:00:00.000",           // no such hour
        "2026/03/08 14:30:00.250",           // wrong separators
        "2026-03-08 14:30:00.25\xff",        // invalid UTF-8
    };
    for (const std::string& text : kBad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(formatter.dateFromString(text).has_value());
    }
}

TEST(DateFormatter, BadPatternOrDateGivesEmptyResultsNotACrash)
{
    const ns::DateFormatter unknownField("yyyy-MM-dd p", ns::TimeZone::gmt());
    EXPECT_FALSE(unknownField.isValid());
    EXPECT_EQ(unknownField.stringFromDate(ns::Date(kBeforeDst)), "");
    EXPECT_FALSE(unknownField.dateFromString("2026-03-08 p").has_value());

    const ns::DateFormatter formatter("yyyy-MM-dd", ns::TimeZone::gmt());
    EXPECT_EQ(formatter.stringFromDate(ns::Date(std::nan(""))), "");
    EXPECT_EQ(formatter.stringFromDate(ns::Date(INFINITY)), "");
}

TEST(DateFormatter, DefaultLocaleIsFixedAndLocaleCanBeChosen)
{
    const ns::DateFormatter english("MMMM d", ns::TimeZone::gmt());
    const ns::DateFormatter french("MMMM d", ns::TimeZone::gmt(), "fr_FR");
    EXPECT_EQ(english.stringFromDate(ns::Date(kBeforeDst)), "March 8");
    EXPECT_EQ(french.stringFromDate(ns::Date(kBeforeDst)), "mars 8");
}

// A formatter made before TZ changes must follow the change (the zone is not captured).
TEST(DateFormatter, LocalZoneFollowsTzChanges)
{
    const ns::DateFormatter formatter("HH:mm", ns::TimeZone::local());
    EXPECT_EQ(formatter.stringFromDate(ns::Date(kBeforeDst)), "14:30");
    {
        kvtest::ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(formatter.stringFromDate(ns::Date(kBeforeDst)), "01:30");
        EXPECT_EQ(ns::TimeZone::local().name(), "America/New_York");
    }
    {
        // A POSIX rule the zone database has no name for: the C library's offset is used.
        kvtest::ScopedTimeZone zone("XYZ-3");
        EXPECT_EQ(formatter.stringFromDate(ns::Date(kBeforeDst)), "09:30");
        EXPECT_EQ(ns::TimeZone::local().secondsFromGMT(), 3 * 3600);
    }
    EXPECT_EQ(formatter.stringFromDate(ns::Date(kBeforeDst)), "14:30");
}

TEST(DateFormatter, SharedFormatterGivesRightResultsFromManyThreads)
{
    const ns::DateFormatter formatter("yyyy-MM-dd HH:mm:ss.SSS", ns::TimeZone::gmt());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const ns::Date date(kNewYear + t * 86400.0 * 40 + i * 3607.125);
                const auto back = formatter.dateFromString(formatter.stringFromDate(date));
                if (!back || *back != date) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TimeZone, OffsetsAcrossDaylightSavingChange)
{
    const auto newYork = ns::TimeZone::named("America/New_York");
    ASSERT_TRUE(newYork.has_value());
    EXPECT_EQ(newYork->secondsFromGMTForDate(ns::Date(kNewYorkDstStart - 1)), -5 * 3600);
    EXPECT_EQ(newYork->secondsFromGMTForDate(ns::Date(kNewYorkDstStart)), -4 * 3600);

    kvtest::ScopedTimeZone zone("America/New_York");
    const ns::TimeZone local = ns::TimeZone::local();
    EXPECT_EQ(local.secondsFromGMTForDate(ns::Date(kNewYorkDstStart - 1)), -5 * 3600);
    EXPECT_EQ(local.secondsFromGMTForDate(ns::Date(kNewYorkDstStart)), -4 * 3600);
}

TEST(TimeZone, ShanghaiGmtAndUnknownNames)
{
    // The test main pins TZ to Asia/Shanghai.
    EXPECT_EQ(ns::TimeZone::local().name(), "Asia/Shanghai");
    EXPECT_EQ(ns::TimeZone::local().secondsFromGMT(), 28800);
    EXPECT_EQ(ns::TimeZone::named("Asia/Shanghai")->secondsFromGMT(), 28800);
    EXPECT_EQ(ns::TimeZone::gmt().secondsFromGMTForDate(ns::Date(kAfterDst)), 0);
    EXPECT_EQ(ns::TimeZone::gmt().name(), "GMT");
    EXPECT_FALSE(ns::TimeZone::named("Mars/Olympus_Mons").has_value());
    EXPECT_FALSE(ns::TimeZone::named("").has_value());
}

}  // namespace
