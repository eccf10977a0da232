/*
 * Turns dates into display text and calendar parts, and converts between dates and epoch
 * milliseconds. Formatting goes through one mutex-guarded map of formatters shared by pattern. The
 * relative wordings measure the distance to now and hand long distances on: formatRelativeTime to
 * formatDateTime, formatShortRelativeTime to formatShortTime.
 */
#include "CommonKits/Additions/NSDateAddtions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "PubArith/KArith.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"

namespace NSDateAddtions {

namespace {

constexpr double kOneDay = 86'399;      // "within a day": up to this many seconds
constexpr double kFiveDays = 431'999;   // beyond this many seconds: the full date
constexpr double kOneWeek = 604'799;
constexpr std::int64_t kExactFrom = 1'370'678'400;
// Leaves room for the factor 1000 to milliseconds and for the grid step in
// timeIntervalSince1970WithDate, which can make a negative time about 12 times larger.
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000 / 13;

// The kept formatter of a pattern (local zone, kCurrentLocale). The map only grows; formatters
// serialise their own calls, so a reference stays usable from any thread.
const ns::DateFormatter& formatter(std::string_view pattern)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ns::DateFormatter>, std::less<>> formatters;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = formatters.find(pattern);
    if (it == formatters.end()) {
        auto made = std::make_unique<ns::DateFormatter>(pattern, ns::TimeZone::local(), kCurrentLocale);
        it = formatters.emplace(std::string(pattern), std::move(made)).first;
    }
    return *it->second;
}

std::string format(std::string_view pattern, ns::Date date) { return formatter(pattern).stringFromDate(date); }

// Whole seconds between the two instants, truncated toward zero, without sign. Kept as a
// double so that a far or non-finite date cannot overflow an integer.
double distance(ns::Date date, ns::Date now) { return std::fabs(std::trunc(date.timeIntervalSinceDate(now))); }

std::optional<ns::Date> reparse(std::string_view pattern, ns::Date date)
{
    // Writing and reading with one pattern drops whatever the pattern does not name; with
    // yyyy-MM-dd that is the time of day.
    const ns::DateFormatter& f = formatter(pattern);
    return f.dateFromString(f.stringFromDate(date));
}

}  // namespace

DateComponents dateComponents(ns::Date date)
{
    const std::string text = format("yyyy-M-d", date);
    DateComponents c;
    // Unless all three numbers are read, a default value goes back, not a partly filled one.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &c.year, &c.month, &c.day) != 3) return {};
    return c;
}

std::optional<ns::Date> dateWithToday(ns::Date now) { return reparse("yyyy-d-M", now); }

std::optional<ns::Date> dateAtMidnight(ns::Date date) { return reparse("yyyy-MM-dd", date); }

std::string formatTime(ns::Date date) { return format("h:mm a", date); }

std::string formatDate(ns::Date date) { return format("EEEE, LLLL d, YYYY", date); }

std::string formatMonth(ns::Date date) { return format("MMMM", date); }

std::string formatYear(ns::Date date) { return format("yyyy", date); }

std::string formatShortTime(ns::Date date, ns::Date now)
{
    const double s = distance(date, now);
    // The bands count elapsed seconds, not calendar days: up to 86,399 the time, up to 431,999 the
    // weekday, beyond that the date. Yesterday evening can therefore still show as a bare time.
    if (s <= kOneDay) return formatTime(date);
    if (s > kFiveDays) return format("M/d/yy", date);
    return format("EEEE", date);
}

std::string formatDateTime(ns::Date date, ns::Date now)
{
    const double s = distance(date, now);
    if (s <= kOneDay) return formatTime(date);
    if (s > kFiveDays) return format("MMM d h:mm a", date);
    return format("EEE h:mm a", date);
}

std::string formatRelativeTime(ns::Date date, ns::Date now)
{
    const double d = distance(date, now);
    // This must precede the cast, because converting a NaN or an out-of-range double to int is
    // undefined. NaN passes the comparison, hence the separate finite test.
    if (d > kOneDay || !std::isfinite(d)) return formatDateTime(date, now);
    const auto s = static_cast<int>(d);
    if (s < 2) return "just a moment ago";
    if (s <= 59) return fmt::format("{} seconds ago", s);
    if (s < 120) return "about a minute ago";
    if (s <= 3599) return fmt::format("{} minutes ago", s / 60);
    if (s < 5400) return "about an hour ago";
    // Rounds to the nearest hour: 5,400 seconds give 7,200 / 3,600 = 2, so the plural always fits,
    // and 86,399 give 24.
    return fmt::format("{} hours ago", (s + 1800) / 3600);
}

std::string formatShortRelativeTime(ns::Date date, ns::Date now)
{
    const double d = distance(date, now);
    if (d > kOneWeek || !std::isfinite(d)) return formatShortTime(date, now);
    const auto s = static_cast<int>(d);
    if (s < 60) return "<1m";
    if (s < 3600) return fmt::format("{}m", s / 60);
    // Minutes are cut off, but hours and days round to the nearest: 5,400 seconds read 2h, and
    // 129,600 (a day and a half) read 2d.
    if (s <= kOneDay) return fmt::format("{}h", (s + 1800) / 3600);
    return fmt::format("{}d", (s + 43'200) / 86'400);
}

std::string formatDayyesterday(ns::Date date, const DateComponents& today, const DateComponents& yesterday)
{
    const DateComponents day = dateComponents(date);
    // Calendar parts are compared, so a minute before midnight is already Yesterday a minute after
    // it. The caller must derive both arguments from the same moment.
    if (day == today) return "Today";
    if (day == yesterday) return "Yesterday";
    return format("MMMM d", date);
}

std::optional<ns::Date> dateSince1970(std::int64_t milliseconds)
{
    if (milliseconds == 0) return std::nullopt;
    // Shifted by the zone's offset at that instant (not today's), so a time from the other
    // side of a daylight-saving change keeps its wall-clock reading.
    const ns::Date instant(static_cast<double>(milliseconds / 1000));
    return instant.dateByAddingTimeInterval(ns::TimeZone::local().secondsFromGMTForDate(instant));
}

std::int64_t timeIntervalSince1970WithDate(std::optional<ns::Date> date)
{
    std::int64_t s = 0;
    if (date) {
        const double seconds = std::trunc(KArith::localDateToUTC(*date).timeIntervalSince1970());
        // The clamp below tames infinities but not NaN, whose cast to an integer would be
        // undefined.
        if (std::isnan(seconds)) return 0;
        s = static_cast<std::int64_t>(std::clamp(seconds, -static_cast<double>(kMaxSeconds),
                                                 static_cast<double>(kMaxSeconds)));
    }
    if (s >= kExactFrom) return s * 1000;
    const std::int64_t h = s / 3600 - 8;
    if (h % 12 != 0) {
        // For h of 0 or more the time moves up to the next grid hour: hour 100 gives h = 92 and
        // grid 84, and the 72,000 seconds (20 hours) make it hour 104. Those 20 hours are the 8
        // subtracted above plus one 12-hour step.
        const std::int64_t grid = h >= 0 ? h - h % 12 : h * 12;
        s = grid * 3600 + 72'000;
    }
    return s * 1000;
}

}  // namespace NSDateAddtions
