#include "platform/net/HtmlTitle.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/foundation/Utf8.h"

namespace net {

namespace {

char lowerTitleChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The position of `needle` (lower case) in `text` from `from`, ignoring case; npos if absent.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from)
{
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && lowerTitleChar(text[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return i;
    }
    return std::string_view::npos;
}

// A reference to NUL reads as U+FFFD, as a page would.
void appendCodePoint(std::string& out, std::uint32_t cp) { ns::appendUtf8(out, cp == 0 ? 0xFFFD : char32_t(cp)); }

// Decodes the reference starting at text[i] == '&' into `out`; returns the length read, or 0
// when it is not a reference this reader knows (the '&' then stays as written).
std::size_t decodeReference(std::string_view text, std::size_t i, std::string& out)
{
    static constexpr struct {
        std::string_view name;
        std::uint32_t cp;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}, {"nbsp;", 0xA0}};
    const std::string_view rest = text.substr(i + 1);
    for (const auto& n : kNamed) {
        if (rest.starts_with(n.name)) {
            appendCodePoint(out, n.cp);
            return 1 + n.name.size();
        }
    }
    if (!rest.starts_with("#")) return 0;
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    std::size_t j = hex ? 2 : 1;
    std::uint32_t cp = 0;
    std::size_t digits = 0;
    for (; j < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[j])); ++j) {
        const char c = lowerTitleChar(rest[j]);
        if (!hex && !std::isdigit(static_cast<unsigned char>(c))) break;
        const std::uint32_t d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
        cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + d, 0x110000);  // saturates past the last code point
        ++digits;
    }
    if (digits == 0 || j >= rest.size() || rest[j] != ';') return 0;
    appendCodePoint(out, cp);
    return 1 + j + 1;
}

}  // namespace

std::string htmlDocumentTitle(std::string_view html)
{
    std::size_t open = findNoCase(html, "<title", 0);
    // "<titles>" is not a title element: the name must end there.
    while (open != std::string_view::npos) {
        const std::size_t after = open + 6;
        if (after < html.size() && (html[after] == '>' || std::isspace(static_cast<unsigned char>(html[after])))) break;
        open = findNoCase(html, "<title", open + 1);
    }
    if (open == std::string_view::npos) return {};
    const std::size_t start = html.find('>', open);
    if (start == std::string_view::npos) return {};
    const std::size_t end = findNoCase(html, "</title", start + 1);
    if (end == std::string_view::npos) return {};
    const std::string_view raw = html.substr(start + 1, end - start - 1);
    std::string decoded;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] == '&') {
            if (const std::size_t n = decodeReference(raw, i, decoded)) {
                i += n;
                continue;
            }
        }
        decoded += raw[i++];
    }
    std::string out;
    bool space = false;
    for (const char c : decoded) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace net
