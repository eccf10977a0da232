/*
 * Checks the date texts and conversions of NSDateAddtions against fixed instants. The fixture pins
 * one zone and one Tuesday afternoon, and the tests of relative texts derive their "now" from that
 * date through nowAt, with tables placed around the boundaries. The last two tests cover the
 * service's millisecond times, which become dates shifted by the local offset, and the way back.
 */
#include "CommonKits/Additions/NSDateAddtions.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using namespace NSDateAddtions;

// Tuesday 2024-03-05 14:07:09 in Asia/Shanghai (06:07:09 GMT).
constexpr double kTuesday = 1709618829;
constexpr double kShanghaiOffset = 8 * 3600;

class DateTexts : public testing::Test {
protected:
    // Set before a test body runs, so the formatters see UTC+8 whatever zone the machine uses.
    kvtest::ScopedTimeZone zone_{"Asia/Shanghai"};
    const ns::Date date_{kTuesday};
    ns::Date nowAt(double secondsAfterDate) const { return date_.dateByAddingTimeInterval(secondsAfterDate); }
};

TEST_F(DateTexts, FixedPatternsInTheLocalZone)
{
    EXPECT_EQ(formatTime(date_), "2:07 PM");
    EXPECT_EQ(formatDate(date_), "Tuesday, March 5, 2024");
    EXPECT_EQ(formatMonth(date_), "March");
    EXPECT_EQ(formatYear(date_), "2024");
    EXPECT_EQ(dateComponents(date_), (DateComponents{2024, 3, 5}));
}

TEST_F(DateTexts, ShortTimeAndDateTimeSwitchAtOneAndFiveDays)
{
    struct Case { double delta; std::string_view shortTime, dateTime; };
    // Under 86,400 s the time is shown, under 5 * 86,400 = 432,000 s the weekday, from there the
    // date. -86,399.9 truncates to 86,399; rounding would make it a full day and give the weekday.
    const Case cases[] = {
        {0, "2:07 PM", "2:07 PM"},
        {86'399, "2:07 PM", "2:07 PM"},
        {-86'399.9, "2:07 PM", "2:07 PM"},  // the future counts alike, truncated
        {86'400, "Tuesday", "Tue 2:07 PM"},
        {431'999, "Tuesday", "Tue 2:07 PM"},
        {432'000, "3/5/24", "Mar 5 2:07 PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(formatShortTime(date_, nowAt(c.delta)), c.shortTime);
        EXPECT_EQ(formatDateTime(date_, nowAt(c.delta)), c.dateTime);
    }
}

TEST_F(DateTexts, RelativeTimeBoundaries)
{
    struct Case { double delta; std::string_view relative, shortRelative; };
    // Minutes are cut off (3,599 s is 59m), but hours and days are rounded: 5,400 s is 1.5 hours
    // and reads 2, 129,600 s is 1.5 days and reads 2d. From one day on the long form gives the
    // formatDateTime texts, while the short form counts days up to a week.
    const Case cases[] = {
        {0, "just a moment ago", "<1m"},
        {1.9, "just a moment ago", "<1m"},
        {2, "2 seconds ago", "<1m"},
        {59, "59 seconds ago", "<1m"},
        {-59, "59 seconds ago", "<1m"},
        {60, "about a minute ago", "1m"},
        {119, "about a minute ago", "1m"},
        {120, "2 minutes ago", "2m"},
        {3599, "59 minutes ago", "59m"},
        {3600, "about an hour ago", "1h"},
        {5399, "about an hour ago", "1h"},
        {5400, "2 hours ago", "2h"},
        {86'399, "24 hours ago", "24h"},
        {86'400, "Tue 2:07 PM", "1d"},
        {129'599, "Tue 2:07 PM", "1d"},
        {129'600, "Tue 2:07 PM", "2d"},
        {604'799, "Mar 5 2:07 PM", "7d"},
        {604'800, "Mar 5 2:07 PM", "3/5/24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(formatRelativeTime(date_, nowAt(c.delta)), c.relative);
        EXPECT_EQ(formatShortRelativeTime(date_, nowAt(c.delta)), c.shortRelative);
    }
}

TEST_F(DateTexts, DayNamesTodayYesterdayOrMonthAndDay)
{
    EXPECT_EQ(formatDayyesterday(date_, {2024, 3, 5}, {2024, 3, 4}), "Today");
    EXPECT_EQ(formatDayyesterday(date_, {2024, 3, 6}, {2024, 3, 5}), "Yesterday");
    EXPECT_EQ(formatDayyesterday(date_, {2023, 3, 5}, {2023, 3, 4}), "March 5");  // another year
}

TEST_F(DateTexts, MidnightIsTheLocalDaysStart)
{
    // 14:07:09 is 50,829 s into the day, and 1709618829 - 50829 = 1709568000.
    const ns::Date shanghaiMidnight(1709568000);  // 2024-03-05 00:00 +08:00
    EXPECT_EQ(dateAtMidnight(date_), shanghaiMidnight);
    EXPECT_EQ(dateWithToday(date_), shanghaiMidnight);

    kvtest::ScopedTimeZone newYork("America/New_York");  // 01:07 the same day, UTC-5
    EXPECT_EQ(dateAtMidnight(date_), ns::Date(1709614800));
    EXPECT_EQ(formatTime(date_), "1:07 AM");
}

TEST_F(DateTexts, ServiceMillisecondsToLocalShiftedDates)
{
    // Zero stands for no date at all. Other values are cut toward zero, so -1500 gives -1 second
    // and not -2.
    EXPECT_EQ(dateSince1970(0), std::nullopt);
    EXPECT_EQ(dateSince1970(1500), ns::Date(1 + kShanghaiOffset));
    EXPECT_EQ(dateSince1970(-1500), ns::Date(-1 + kShanghaiOffset));
    EXPECT_EQ(dateSince1970(1'709'618'829'999), ns::Date(kTuesday + kShanghaiOffset));

    // The shift is the zone's offset at that instant, whatever the season is today.
    kvtest::ScopedTimeZone newYork("America/New_York");
    EXPECT_EQ(dateSince1970(1'768'435'200'000), ns::Date(1'768'435'200 - 5 * 3600));  // 2026-01-15
    EXPECT_EQ(dateSince1970(1'784'073'600'000), ns::Date(1'784'073'600 - 4 * 3600));  // 2026-07-15
}

TEST_F(DateTexts, LocalShiftedDatesToServiceMilliseconds)
{
    struct Case { std::optional<double> seconds; std::int64_t expected; };  // unshifted seconds
    // With s the unshifted seconds, h is s / 3600 - 8. Below 1,370,678,400 a positive h that is
    // not a multiple of 12 moves up to the next one, and 8 is added back: 36,000 s gives h = 2,
    // then 12 + 8 = 20 hours, or 72,000 s. The two negative rows fit h * 12 + 20 hours instead:
    // -10 gives -100 hours.
    const Case cases[] = {
        {1'370'678'400, 1'370'678'400'000},    // exact from here on
        {kTuesday + 0.7, 1'709'618'829'000},   // whole seconds
        {1'370'678'399, 1'370'678'400'000},    // h = 380735: onto the grid
        {1'000'000'000, 1'000'022'400'000},
        {28'800, 28'800'000},                  // h = 0, a multiple of 12: unchanged
        {36'000, 72'000'000},                  // h = 2
        {-7'200, -360'000'000},                // h = -10: h * 12
        {std::nullopt, -273'600'000},          // no date: s = 0, h = -8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds.value_or(-1));
        std::optional<ns::Date> local;
        if (c.seconds) local = ns::Date(*c.seconds + kShanghaiOffset);
        EXPECT_EQ(timeIntervalSince1970WithDate(local), c.expected);
    }
    // Far dates are clamped instead of overflowing.
    EXPECT_GT(timeIntervalSince1970WithDate(ns::Date(1e300)), 0);
    EXPECT_LT(timeIntervalSince1970WithDate(ns::Date(-1e300)), 0);
}

}  // namespace
