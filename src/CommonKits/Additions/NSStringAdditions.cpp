/*
 * Stateless text helpers whose input is read through string views and whose results are returned
 * by value. Two scans carry much of the work: allCharacters decodes UTF-8 and backs both the blank
 * tests and the validity check, while queryParts and replacePercentEscapes feed the two query
 * parsers. A query is split first and unescaped afterwards, so an escaped separator stays inside
 * its key or value. Writing a query runs the other way, escaping each side before the separators
 * are added. Only relativePathWithPathName looks outside its arguments, asking the file manager
 * what exists.
 */
#include "CommonKits/Additions/NSStringAdditions.h"

#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/crypto/Digest.h"
#include "platform/foundation/FileManager.h"

namespace NSStringAdditions {

namespace {

// The contiguous range covers LF, VT, FF and CR. isWhitespaceAndNewlines needs this test beside
// u_isblank, which accepts tab and the space separators but not line breaks.
bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// True when every character of the text satisfies `accept`; invalid UTF-8 never does.
template <class Accept>
bool allCharacters(std::string_view text, Accept accept)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it decodes and sets c negative for an ill-formed one.
        // Empty text never enters the loop and gives true, which is why the blank tests accept it.
        U8_NEXT(s, i, length, c);
        if (c < 0 || !accept(c)) return false;
    }
    return true;
}

bool isValidUtf8(std::string_view text)
{
    // Accepting every character leaves ill-formed UTF-8 as the sole reason for false.
    return allCharacters(text, [](UChar32) { return true; });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Digits give 0 to 15, so a negative result is free to mark a character that is not
    // hexadecimal.
    return -1;
}

// The text with its %XX escapes resolved in the encoding; nullopt for a malformed escape or a
// result that is not valid text.
std::optional<std::string> replacePercentEscapes(std::string_view text, StringEncoding encoding)
{
    std::string out;
    // The result never outgrows the input: an escape takes three characters and yields at most two
    // bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Everything but "%" is copied as it stands, so a "+" stays a plus sign and does not
        // become a space.
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: in "%4" i + 2 equals the size and the text is
        // refused, while in "%41" it is still below it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const auto byte = static_cast<unsigned>(hi * 16 + lo);
        // A Latin-1 byte from 0x80 up is a character of its own and takes two bytes in UTF-8: %E9
        // becomes 0xC3 0xA9. Smaller bytes are the same in both encodings.
        if (encoding == StringEncoding::ISOLatin1 && byte >= 0x80) {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        } else {
            out.push_back(static_cast<char>(byte));
        }
        i += 2;
    }
    // Validity can only be judged on the whole result, because a UTF-8 character may be spread
    // over several escapes, as in "%C3%A9", whose first byte alone is invalid.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// The non-empty parts of a query text between "&" and ";" separators.
std::vector<std::string_view> queryParts(std::string_view query)
{
    // The parts are views into the query, so they are usable only while its text lives.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Start may equal the size after a trailing separator; substr then gives an empty part, which
    // is dropped. "a=1&&b=2;" gives "a=1" and "b=2".
    while (start <= query.size()) {
        const auto end = query.find_first_of("&;", start);
        const auto part = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::int64_t leadingInteger(std::string_view text) { return ns::Value(text).intValue(); }

}  // namespace

std::string md5Hash(std::string_view text) { return crypto::md5(text); }

std::string sha1Hash(std::string_view text) { return crypto::sha1(text); }

bool isWhitespaceAndNewlines(std::string_view text)
{
    return allCharacters(text, [](UChar32 c) { return u_isblank(c) || isLineBreak(c); });
}

bool isEmptyOrWhitespace(std::string_view text)
{
    return allCharacters(text, [](UChar32 c) { return u_isblank(c) != 0; });
}

ns::Dictionary queryDictionaryUsingEncoding(std::string_view query, StringEncoding encoding)
{
    ns::Dictionary pairs;
    for (std::string_view part : queryParts(query)) {
        const auto eq = part.find('=');
        // The "=" signs are counted before unescaping, so a value may hold one written as %3D.
        if (eq == std::string_view::npos || part.find('=', eq + 1) != std::string_view::npos) continue;
        auto key = replacePercentEscapes(part.substr(0, eq), encoding);
        auto value = replacePercentEscapes(part.substr(eq + 1), encoding);
        if (!key || !value) continue;
        pairs.set(std::move(*key), ns::Value(std::move(*value)));
    }
    return pairs;
}

ns::Dictionary queryContentsUsingEncoding(std::string_view query, StringEncoding encoding)
{
    ns::Dictionary contents;
    for (std::string_view part : queryParts(query)) {
        const auto eq = part.find('=');
        if (eq != std::string_view::npos && part.find('=', eq + 1) != std::string_view::npos) continue;
        // Without "=" eq is npos, and substr takes the whole part as the key.
        auto key = replacePercentEscapes(part.substr(0, eq), encoding);
        if (!key) continue;
        ns::Value value;  // null for a part without "="
        if (eq != std::string_view::npos) {
            auto text = replacePercentEscapes(part.substr(eq + 1), encoding);
            // Leaving before the key is looked up means a malformed value does not create an empty
            // array for its key.
            if (!text) continue;
            value = ns::Value(std::move(*text));
        }
        ns::Value* values = contents.find(*key);
        if (!values) {
            contents.set(*key, ns::Value(ns::Array{}));
            // Looked up again after the insertion, so that values points at the array now stored
            // in the dictionary.
            values = contents.find(*key);
        }
        values->mutableArray().push_back(std::move(value));
    }
    return contents;
}

std::string stringByEscapingURLComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Made unsigned so that a byte of 0x80 or more prints as two hex digits; "é" becomes
        // "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string stringByAddingQueryDictionary(std::string_view text, const ns::Dictionary& query)
{
    std::string result(text);
    if (query.empty()) return result;
    result.push_back(text.find('?') == std::string_view::npos ? '?' : '&');
    bool first = true;
    for (const auto& entry : query) {
        if (!first) result.push_back('&');
        first = false;
        result += stringByEscapingURLComponent(entry.key);
        result.push_back('=');
        result += stringByEscapingURLComponent(entry.value.stringValue());
    }
    return result;
}

ComparisonResult versionStringCompare(std::string_view version, std::string_view other)
{
    const auto aPos = version.find('a');
    const auto bPos = other.find('a');
    const std::string_view aRelease = version.substr(0, aPos);
    const std::string_view bRelease = other.substr(0, bPos);
    // Unequal releases decide at once, and the alpha parts are then not looked at: "1.2a5" comes
    // before "1.3a1".
    if (const int c = aRelease.compare(bRelease); c != 0) return c < 0 ? OrderedAscending : OrderedDescending;

    const bool aAlpha = aPos != std::string_view::npos;
    const bool bAlpha = bPos != std::string_view::npos;
    if (aAlpha && !bAlpha) return OrderedAscending;  // the final release comes after its alphas
    if (!aAlpha && bAlpha) return OrderedDescending;
    if (aAlpha && bAlpha) {
        // Compared as numbers, unlike the releases: "2.0a10" comes after "2.0a9", where a text
        // comparison would reverse them.
        const auto a = leadingInteger(version.substr(aPos + 1));
        const auto b = leadingInteger(other.substr(bPos + 1));
        if (a != b) return a < b ? OrderedAscending : OrderedDescending;
    }
    return OrderedSame;
}

std::string escapeHTML(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Each input character is handled once, so the "&" of an entity just written is not escaped
    // again.
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string unescapeHTML(std::string_view text)
{
    struct Entity { std::string_view name; char value; };
    static constexpr Entity kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // Output is not scanned again, so "&amp;lt;" becomes "&lt;" and stops there; replacing one
    // entity after another over the whole text could turn it into "<".
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const Entity& e : kEntities) {
                // Near the end of the text substr returns a shorter piece, which matches no
                // entity, so the "&" is copied as it is.
                if (text.substr(i, e.name.size()) == e.name) {
                    out.push_back(e.value);
                    i += e.name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

std::string relativePathWithPathName(const std::string& path)
{
    const ns::FileManager& files = ns::FileManager::defaultManager();
    if (!files.fileExistsAtPath(path)) return path;

    // Trailing slashes go first, or the number would land inside the folder: "/d/photos/" leads to
    // "/d/photos(1)". A lone "/" is kept.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string extension = std::filesystem::path(trimmed).extension().string();  // ".jpg" or ""
    // The extension is the tail of the trimmed path, so cutting its length leaves folder and name:
    // "/d/a.jpg" gives "/d/a" and then "/d/a(1).jpg". Only the last extension counts, so
    // "a.tar.gz" leads to "a.tar(1).gz".
    const std::string stem = trimmed.substr(0, trimmed.size() - extension.size());
    for (long n = 1;; ++n) {
        std::string candidate = fmt::format("{}({}){}", stem, n, extension);  // extension keeps its dot
        if (!files.fileExistsAtPath(candidate)) return candidate;
    }
}

ComparisonResult numericVersionCompare(std::string_view version, std::string_view other)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The digit run starting at `i`, without its leading zeros; `i` moves past the run.
    const auto digitRun = [&](std::string_view text, std::size_t& i) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        std::string_view run = text.substr(start, i - start);
        while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
        return run;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < version.size() && j < other.size()) {
        // Both positions stand at the start of a run here, since runs are consumed whole and a
        // digit facing a non-digit ends the comparison below.
        if (isDigit(version[i]) && isDigit(other[j])) {
            const std::string_view a = digitRun(version, i);
            const std::string_view b = digitRun(other, j);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length order as text. No conversion takes place, so a run of any length cannot
            // overflow: "10" against "9" is settled by 2 digits against 1.
            if (a.size() != b.size()) return a.size() < b.size() ? OrderedAscending : OrderedDescending;
            if (const int c = a.compare(b); c != 0) return c < 0 ? OrderedAscending : OrderedDescending;
            continue;
        }
        const auto a = static_cast<unsigned char>(version[i++]);
        const auto b = static_cast<unsigned char>(other[j++]);
        if (a != b) return a < b ? OrderedAscending : OrderedDescending;
    }
    // One text has run out with everything before it equal, so whichever has characters left comes
    // later.
    if (i < version.size()) return OrderedDescending;
    if (j < other.size()) return OrderedAscending;
    return OrderedSame;
}

}  // namespace NSStringAdditions
