/*
 * Wraps an ICU SimpleDateFormat that turns dates into text and back. The constructor leaves
 * Impl::format null when a step fails, and isValid() tests that pointer, so both conversions check
 * it before they touch ICU. Each one then holds the Impl mutex across syncZone() and the ICU call,
 * so no other thread can change the formatter's zone or state between the two. Date counts seconds
 * and ICU milliseconds, hence the factor of 1000 in each direction.
 */
#include "platform/foundation/DateFormatter.h"

#include <cmath>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ns {

namespace {

icu::UnicodeString toUnicode(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

const std::string& emptyString()
{
    static const std::string kEmpty;
    return kEmpty;
}

}  // namespace

struct DateFormatter::Impl {
    std::string pattern;
    TimeZone zone;
    std::mutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> format;  // null when the pattern did not compile
    std::string appliedZoneId;                       // the zone `format` is set to

    Impl(std::string_view pattern, TimeZone zone) : pattern(pattern), zone(std::move(zone)) {}

    // Points the ICU formatter at the zone in effect now (the local zone may have changed
    // since the last call). Caller holds `mutex`.
    void syncZone()
    {
        std::string id = zone.name();
        // A new ICU zone is built only when the identifier differs from the one last applied.
        if (id == appliedZoneId) return;
        // adoptTimeZone takes ownership of the new zone, so it is not deleted here.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(id)));
        appliedZoneId = std::move(id);
    }
};

DateFormatter::DateFormatter(std::string_view pattern, TimeZone zone, std::string_view locale)
    : impl_(std::make_unique<Impl>(pattern, std::move(zone)))
{
    const icu::Locale icuLocale(std::string(locale).c_str());
    if (icuLocale.isBogus()) return;
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), icuLocale, status);
    if (U_FAILURE(status)) return;
    // Lenient parsing would roll "2026-02-30" over to 2 March instead of refusing it.
    format->setLenient(false);
    // ICU reports letters that are not pattern fields only when formatting: try once.
    icu::UnicodeString probe;
    format->format(0.0, probe, nullptr, status);
    if (U_FAILURE(status)) return;
    impl_->format = std::move(format);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

bool DateFormatter::isValid() const
{
    // impl_ is null in a moved-from formatter, which therefore counts as invalid; pattern() and
    // timeZone() return references to static fallbacks in that case.
    return impl_ && impl_->format;
}

const std::string& DateFormatter::pattern() const
{
    return impl_ ? impl_->pattern : emptyString();
}

const TimeZone& DateFormatter::timeZone() const
{
    static const TimeZone kLocal = TimeZone::local();
    return impl_ ? impl_->zone : kLocal;
}

std::string DateFormatter::stringFromDate(Date date) const
{
    const double seconds = date.timeIntervalSince1970();
    if (!isValid() || !std::isfinite(seconds)) return {};
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->syncZone();
        impl_->format->format(seconds * 1000.0, text, nullptr, status);
    }
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const
{
    // The limit counts UTF-8 bytes, and a text of exactly 1024 still passes.
    if (!isValid() || text.empty() || text.size() > 1024) return std::nullopt;
    // Invalid UTF-8 turns into U+FFFD, which no date field accepts.
    const icu::UnicodeString utext = toUnicode(text);
    icu::ParsePosition position(0);
    UDate millis = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->syncZone();
        millis = impl_->format->parse(utext, position);
    }
    // ICU's parse succeeds even when text is left over, so the end position is compared too. With
    // "HH:mm", the text "12:30x" stops at index 5 of 6 and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != utext.length()) return std::nullopt;
    return Date(millis / 1000.0);
}

}  // namespace ns
