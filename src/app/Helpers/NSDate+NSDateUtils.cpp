#include "app/Helpers/NSDate+NSDateUtils.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "CommonKits/Additions/NSDateAddtions.h"
#include "PubArith/KArith.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"

// R, the start of today in shifted form, is the shifted form of the instant of today's local
// midnight, in any zone. (The older rule, "the midnight of the shifted now, less 16 hours or plus
// 8", gives that instant only at UTC+8: elsewhere today and yesterday were off by hours.) The
// shift is made only by KArith's pair, the midnight only by dateAtMidnight.

namespace {

constexpr double kDateTextDay = 86400;

enum class DateTextCase { Today, Yesterday, DayBefore, ThisYear, Older };

// The shifted date's GMT text "yyyy-MM-dd HH:mm:ss": its ranges are the local wall-clock fields.
std::string dateTextGmt(ns::Date shifted)
{
    static const ns::DateFormatter formatter("yyyy-MM-dd HH:mm:ss", ns::TimeZone::gmt());
    return formatter.stringFromDate(shifted);
}

std::optional<ns::Date> dateTextStartOfToday()
{
    const ns::Date now = KArith::localDateToUTC(KArith::localCurrentData());
    const std::optional<ns::Date> midnight = NSDateAddtions::dateAtMidnight(now);
    if (!midnight) return std::nullopt;
    return KArith::UTCToLocalData(*midnight);
}

DateTextCase dateTextCaseOf(ns::Date date)
{
    const std::optional<ns::Date> start = dateTextStartOfToday();
    // Without a midnight (a zone the formatter cannot parse back in) every date is placed
    // by its full text, which is never wrong.
    if (!start) return DateTextCase::Older;
    const double x = date.timeIntervalSinceDate(*start);
    if (x > 0) return DateTextCase::Today;
    if (x > -kDateTextDay) return DateTextCase::Yesterday;
    if (x > -2 * kDateTextDay) return DateTextCase::DayBefore;
    if (x > -365 * kDateTextDay) return DateTextCase::ThisYear;
    return DateTextCase::Older;
}

// Characters [offset, offset + length) of the GMT text; the text's tail when it is shorter.
std::string dateTextRange(const std::string& text, std::size_t offset, std::size_t length)
{
    return offset < text.size() ? text.substr(offset, length) : std::string();
}

std::string dateTextWord(DateTextCase c)
{
    return stringWithKey(c == DateTextCase::Yesterday ? "STR_Yesterday" : "STR_The day before yesterday");
}

// The texts of one date: the forms of the table in the header, by what each shows of a date
// that is not today's or yesterday's.
struct DateTextForms {
    std::size_t todayLength;  // HH:mm or HH:mm:ss, from offset 11
    std::size_t yearOffset;   // MM-dd... from 5, yyyy-MM-dd... from 0
    std::size_t yearLength;
    std::size_t olderLength;
    bool wordAlone;           // yesterday: the word without the time
};

std::string dateTextOf(ns::Date date, const DateTextForms& forms)
{
    const DateTextCase c = dateTextCaseOf(date);
    const std::string text = dateTextGmt(date);
    switch (c) {
    case DateTextCase::Today:
        return dateTextRange(text, 11, forms.todayLength);
    case DateTextCase::Yesterday:
    case DateTextCase::DayBefore:
        if (forms.wordAlone) return dateTextWord(c);
        return fmt::format("{} {}", dateTextWord(c), dateTextRange(text, 11, forms.todayLength));
    case DateTextCase::ThisYear:
        return dateTextRange(text, forms.yearOffset, forms.yearLength);
    case DateTextCase::Older:
        break;
    }
    return dateTextRange(text, 0, forms.olderLength);
}

}  // namespace

std::string dateForList(ns::Date date) { return dateTextOf(date, {5, 5, 5, 10, true}); }

std::string dateForMsg(ns::Date date) { return dateTextOf(date, {8, 5, 11, 16, false}); }

std::string dateWithSecond(ns::Date date, bool withSecond)
{
    return withSecond ? dateTextOf(date, {8, 5, 14, 19, false}) : dateTextOf(date, {5, 5, 11, 16, false});
}

std::string dateWithString(ns::Date date) { return dateWithSecond(date, false); }

std::optional<std::string> formatWithExtension(ns::Date date, const std::optional<std::string>& extension)
{
    if (!extension || extension->empty()) return std::nullopt;
    // One formatter for the process; its own lock serialises the threads that share it.
    static const ns::DateFormatter formatter("yyyy-MM-dd HH.mm.ss", ns::TimeZone::local(),
                                             NSDateAddtions::kCurrentLocale);
    std::string lower = *extension;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const char* prefix = lower == "amr" ? "sound" : "photo";
    return fmt::format("{} {}.{}", prefix, formatter.stringFromDate(date), *extension);
}

std::string weekString(ns::Date date)
{
    const double local = date.timeIntervalSince1970() + ns::TimeZone::local().secondsFromGMTForDate(date);
    const auto days = static_cast<long long>(std::floor(local / kDateTextDay));
    // 1970-01-01 was a Thursday (5).
    const long long weekday = ((days + 4) % 7 + 7) % 7 + 1;
    return stringWithKey(fmt::format("WEEK_DAY_{}", weekday));
}
