#include "DatabaseMan/DBDateConvert.h"

#include "PubArith/KArith.h"
#include "platform/foundation/DateFormatter.h"

namespace {

constexpr std::string_view kStoredPattern = "yyyy-MM-dd HH:mm:ss Z";

// Reads `n` decimal digits at `pos`; false when any is missing or not a digit.
bool readDigits(std::string_view s, std::size_t pos, std::size_t n, int& out)
{
    out = 0;
    if (pos + n > s.size()) return false;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097LL + static_cast<long long>(doe) - 719468;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The stored form, "yyyy-MM-dd HH:mm:ss +hhmm", read without the general date parser: message
// lists read two dates per row, and this is the hot path of every page. nullopt for any text
// not exactly in that form (the general parser then decides).
std::optional<ns::Date> parseStoredText(std::string_view s)
{
    if (s.size() != 25 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':' ||
        s[19] != ' ' || (s[20] != '+' && s[20] != '-'))
        return std::nullopt;
    int y, mo, d, h, mi, se, oh, om;
    if (!readDigits(s, 0, 4, y) || !readDigits(s, 5, 2, mo) || !readDigits(s, 8, 2, d) ||
        !readDigits(s, 11, 2, h) || !readDigits(s, 14, 2, mi) || !readDigits(s, 17, 2, se) ||
        !readDigits(s, 21, 2, oh) || !readDigits(s, 23, 2, om))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || se > 59 || om > 59)
        return std::nullopt;
    const long long offset = (s[20] == '-' ? -1 : 1) * (oh * 3600LL + om * 60LL);
    const long long seconds = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400LL +
                              h * 3600LL + mi * 60LL + se - offset;
    return ns::Date(static_cast<double>(seconds));
}

}  // namespace

std::string DBStoredTextOfInstant(ns::Date instant)
{
    static const ns::DateFormatter kFormatter(kStoredPattern, ns::TimeZone::gmt());
    return kFormatter.stringFromDate(instant);
}

std::optional<std::string> LocalDateToUTC(std::optional<ns::Date> date)
{
    if (!date) return std::nullopt;
    return DBStoredTextOfInstant(KArith::localDateToUTC(*date));
}

std::optional<ns::Date> UTCToLocalDate(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    if (auto instant = parseStoredText(*text)) return KArith::UTCToLocalData(*instant);
    // The local zone is resolved at each call; the text carries its own offset anyway.
    static const ns::DateFormatter kParser(kStoredPattern, ns::TimeZone::local());
    const ns::Date instant = kParser.dateFromString(*text).value_or(ns::Date(0));
    return KArith::UTCToLocalData(instant);
}
