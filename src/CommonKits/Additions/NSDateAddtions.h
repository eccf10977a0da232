#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

// Date texts for lists and message times, and the management service's millisecond times.
//
// Every text is formatted in the local zone with the locale kCurrentLocale. Formatters are made
// on first use and kept for the life of the process; every function may be called from any
// thread. The relative forms take "now" as an argument (the current time by default) and
// measure the distance in whole seconds, truncated toward zero, ignoring its sign.
namespace NSDateAddtions {

// The locale of every date text here, standing in for the user's current locale until the
// interface layer supplies one.
inline constexpr std::string_view kCurrentLocale = "en_US_POSIX";

// A calendar day in the local zone.
struct DateComponents {
    int year = 0;
    int month = 0;  // 1...12
    int day = 0;    // 1...31
    bool operator==(const DateComponents&) const = default;
};

// The day of `date` in the local zone.
DateComponents dateComponents(ns::Date date);

// Today at 00:00 in the local zone; nullopt if the day's text does not parse back.
std::optional<ns::Date> dateWithToday(ns::Date now = ns::Date::now());
// The date's day at 00:00 in the local zone; nullopt as above.
std::optional<ns::Date> dateAtMidnight(ns::Date date);

std::string formatTime(ns::Date date);   // "h:mm a"
std::string formatDate(ns::Date date);   // "EEEE, LLLL d, YYYY"
std::string formatMonth(ns::Date date);  // "MMMM"
std::string formatYear(ns::Date date);   // "yyyy"

// Up to 86,399 s away: formatTime; beyond 431,999 s: "M/d/yy"; otherwise the weekday "EEEE".
std::string formatShortTime(ns::Date date, ns::Date now = ns::Date::now());
// Up to 86,399 s away: formatTime; beyond 431,999 s: "MMM d h:mm a"; otherwise "EEE h:mm a".
std::string formatDateTime(ns::Date date, ns::Date now = ns::Date::now());
// "just a moment ago", "N seconds ago", "about a minute ago", "N minutes ago", "about an hour
// ago", "N hours ago" up to 86,399 s, then formatDateTime.
std::string formatRelativeTime(ns::Date date, ns::Date now = ns::Date::now());
// "<1m", "Nm", "Nh" up to 86,399 s, "Nd" up to 604,799 s, then formatShortTime.
std::string formatShortRelativeTime(ns::Date date, ns::Date now = ns::Date::now());
// "Today" when the date's day is `today`, "Yesterday" when it is `yesterday`, else "MMMM d".
std::string formatDayyesterday(ns::Date date, const DateComponents& today, const DateComponents& yesterday);

// A management-service time (milliseconds since 1970 GMT) as a local-shifted date of its whole
// seconds; nullopt for 0.
std::optional<ns::Date> dateSince1970(std::int64_t milliseconds);

// A local-shifted date as the management service's milliseconds: s = the date less the local
// offset, in whole seconds (0 for a missing date). From s = 1,370,678,400 on the result is
// s * 1000. Below it, with h = s / 3600 - 8, when h is not a multiple of 12 s becomes
// h' * 3600 + 72,000, h' being h rounded down to a multiple of 12 (h >= 0) or h * 12 (h < 0);
// the result is s * 1000. Dates beyond about 20 million years either way are clamped.
std::int64_t timeIntervalSince1970WithDate(std::optional<ns::Date> date);

}  // namespace NSDateAddtions
