#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

namespace ns {

// Formats dates as text and parses them back with a fixed pattern ("yyyy-MM-dd HH:mm:ss.SSS",
// "yyyyMMdd'T'HH:mm:ss", "HH:mm", ...), in a time zone and a locale.
//
// The default locale, en_US_POSIX, gives ASCII digits and English names whatever the user's
// settings, as text for peers and files needs. With the local zone, every call uses the zone
// in effect at that moment (see TimeZone::local). Parsing is strict: the whole text must match
// the pattern and every field must be in range ("2026-02-30" fails); fields the pattern lacks
// take their values from 1970-01-01 00:00:00 in the formatter's zone.
//
// Thread-safe: calls on one formatter from several threads are serialised by its own lock.
class DateFormatter {
public:
    static constexpr std::string_view kDefaultLocale = "en_US_POSIX";

    // A pattern that cannot be compiled (a letter that names no field, say) gives a formatter whose
    // isValid() is false; it formats every date as "" and parses nothing.
    explicit DateFormatter(std::string_view pattern, TimeZone zone = TimeZone::local(),
                           std::string_view locale = kDefaultLocale);
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    bool isValid() const;
    const std::string& pattern() const;
    const TimeZone& timeZone() const;

    // The date as text; "" for a non-finite date or an invalid formatter.
    std::string stringFromDate(Date date) const;
    // The instant the text denotes; nullopt when the text does not match the pattern in full.
    // Invalid UTF-8 in the text never matches.
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ns
