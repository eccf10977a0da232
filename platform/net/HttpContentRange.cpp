/*
 * Parses a Content-Range value strictly from left to right. The helpers each consume their piece
 * from the front of one shared view, so the order of the calls is the grammar, and the first
 * mismatch ends the parse with nothing.
 */
#include "platform/net/HttpContentRange.h"

#include <charconv>

namespace net {

namespace {

// Reads a decimal number at the front of `text` and drops it; nothing when there is none.
std::optional<std::uint64_t> takeNumber(std::string_view& text)
{
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // A sign or a leading blank is not accepted here, and a number too large for 64 bits comes
    // back as an error, so it is refused rather than wrapped.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return n;
}

bool takeChar(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<HttpContentRange> HttpContentRange::parse(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    constexpr std::string_view kUnit = "bytes ";
    if (value.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    value.remove_prefix(kUnit.size());

    HttpContentRange range;
    const auto first = takeNumber(value);
    if (!first || !takeChar(value, '-')) return std::nullopt;
    const auto last = takeNumber(value);
    if (!last || !takeChar(value, '/') || *last < *first) return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (value == "*") return range;
    const auto total = takeNumber(value);
    // last is inclusive, so it must stay below the total: 0-99/100 passes, 0-99/99 does not. Text
    // left after the total also fails.
    if (!total || !value.empty() || *last >= *total) return std::nullopt;
    range.total = *total;
    return range;
}

}  // namespace net
