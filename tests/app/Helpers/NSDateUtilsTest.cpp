// The date texts of lists, bubbles and headers, under zones east and west of GMT and at GMT:
// "today" and "yesterday" begin at the local midnight wherever the device is.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "app/Helpers/NSDate+NSDateUtils.h"
#include "platform/foundation/Date.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/TestSupport.h"

namespace {

std::string table(const char* key) { return apptest::tableText("31", key); }

// Today's local midnight in the shifted form (its wall-clock fields read as GMT), worked out
// with the C library alone.
double shiftedMidnightToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    return static_cast<double>(timegm(&local));
}

// The GMT fields of a shifted date, "yyyy-MM-dd HH:mm:ss".
std::string fields(double shifted)
{
    const auto t = static_cast<std::time_t>(shifted);
    std::tm gmt{};
    gmtime_r(&t, &gmt);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &gmt);
    return buf;
}

struct DateCase {
    const char* name;
    double fromMidnight;  // seconds from the start of today, shifted
    // Which of the texts: 0 today, 1 yesterday, 2 the day before, 3 within a year, 4 older.
    int kind;
};

const DateCase kDateCases[] = {
    {"an hour into today", 3723, 0},
    {"in three days", 3 * 86400 + 60, 0},
    {"exactly at midnight", 0, 1},
    {"a second before midnight", -1, 1},
    {"a day before midnight", -86400, 2},
    {"two days before midnight", -172800, 3},
    {"a day short of a year", -31536000 + 86400, 3},
    {"365 days before midnight", -31536000, 4},
};

struct Expected {
    std::string list, msg, noSecond, withSecond;
};

Expected expected(const DateCase& c, double shifted)
{
    const std::string f = fields(shifted);
    const std::string hm = f.substr(11, 5), hms = f.substr(11, 8);
    switch (c.kind) {
    case 0: return {hm, hms, hm, hms};
    case 1:
    case 2: {
        const std::string word = table(c.kind == 1 ? "STR_Yesterday" : "STR_The day before yesterday");
        return {word, word + " " + hms, word + " " + hm, word + " " + hms};
    }
    case 3: return {f.substr(5, 5), f.substr(5, 11), f.substr(5, 11), f.substr(5, 14)};
    default: return {f.substr(0, 10), f.substr(0, 16), f.substr(0, 16), f.substr(0, 19)};
    }
}

}  // namespace

// Every text form of every case, in a zone east of GMT (where the older rule was right), at GMT
// and west of it (where "today" began hours off).
TEST(DateTexts, EveryFormFollowsTheLocalMidnight)
{
    for (const char* zone : {"Asia/Shanghai", "UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        kvtest::ScopedTimeZone tz(zone);
        for (const DateCase& c : kDateCases) {
            SCOPED_TRACE(c.name);
            // A run across midnight would compare two different days: measure again.
            for (int attempt = 0; attempt < 3; ++attempt) {
                const double midnight = shiftedMidnightToday();
                const double shifted = midnight + c.fromMidnight;
                const ns::Date date(shifted);
                const Expected e = expected(c, shifted);
                const std::string list = dateForList(date), msg = dateForMsg(date);
                const std::string noSecond = dateWithSecond(date, false), withSecond = dateWithSecond(date, true);
                const std::string header = dateWithString(date);
                if (shiftedMidnightToday() != midnight) continue;
                EXPECT_EQ(list, e.list);
                EXPECT_EQ(msg, e.msg);
                EXPECT_EQ(noSecond, e.noSecond);
                EXPECT_EQ(withSecond, e.withSecond);
                EXPECT_EQ(header, e.noSecond);
                break;
            }
        }
    }
}

// Picture and voice file names: the prefix by the extension in any case, the extension as
// given, the time in the local zone; none without an extension. The weekday is the local one.
TEST(DateTexts, FileNamesAndWeekdays)
{
    const ns::Date instant(1700000000);  // Tuesday 2023-11-14 22:13:20 GMT
    struct Case {
        const char* zone;
        const char* extension;
        std::optional<std::string> name;
        const char* weekKey;
    };
    const Case cases[] = {
        {"Asia/Shanghai", "AMR", "sound 2023-11-15 06.13.20.AMR", "WEEK_DAY_4"},
        {"Asia/Shanghai", "jpg", "photo 2023-11-15 06.13.20.jpg", "WEEK_DAY_4"},
        {"UTC", "amr", "sound 2023-11-14 22.13.20.amr", "WEEK_DAY_3"},
        {"America/New_York", "png", "photo 2023-11-14 17.13.20.png", "WEEK_DAY_3"},
        {"UTC", "", std::nullopt, "WEEK_DAY_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.extension);
        kvtest::ScopedTimeZone tz(c.zone);
        EXPECT_EQ(formatWithExtension(instant, std::string(c.extension)), c.name);
        EXPECT_EQ(weekString(instant), table(c.weekKey));
    }
    EXPECT_EQ(formatWithExtension(instant, std::nullopt), std::nullopt);
}
