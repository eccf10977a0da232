#include "DatabaseMan/DBDateConvert.h"

#include "PubArith/KArith.h"
#include "platform/foundation/DateFormatter.h"

namespace {

constexpr std::string_view kStoredPattern = "yyyy-MM-dd HH:mm:ss Z";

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
    // The local zone is resolved at each call; the text carries its own offset anyway.
    static const ns::DateFormatter kParser(kStoredPattern, ns::TimeZone::local());
    const ns::Date instant = kParser.dateFromString(*text).value_or(ns::Date(0));
    return KArith::UTCToLocalData(instant);
}
