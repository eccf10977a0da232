/*
 * Turns the bytes of a strings file into a key-to-text table and answers lookups from a
 * process-wide cache of such tables. Parsing first settles the encoding, then passes the content
 * to either the property list reader or the hand-written text parser; both fill the same ordered
 * list of pairs, which is moved into the hash map only on success. A lookup tries the chosen
 * language and then the base language, loading tables on demand. One mutex guards the language
 * setting and the cache, and it stays held while a file is read and parsed.
 */
#include "platform/foundation/StringTable.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Utf8.h"

namespace ns {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// UTF-16 (after its BOM) to UTF-8; unpaired surrogates become U+FFFD. False on an odd length.
bool utf16ToUtf8(std::span<const std::uint8_t> data, bool bigEndian, std::string& out)
{
    if (data.size() % 2 != 0) return false;
    auto unit = [&](std::size_t i) -> char16_t {
        // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
        return bigEndian ? static_cast<char16_t>(data[i] << 8 | data[i + 1])
                         : static_cast<char16_t>(data[i + 1] << 8 | data[i]);
    };
    for (std::size_t i = 0; i < data.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 < data.size()) {
            // The size is even, so i + 2 < size guarantees a whole second unit. If that unit is
            // not a low surrogate it is not consumed, and the next round decodes it on its own.
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                ns::appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        ns::appendUtf8(out, u);
    }
    return true;
}

// Strict check: besides stray or missing continuation bytes it refuses overlong forms, encoded
// surrogates and values above U+10FFFF. The text parser relies on it, since it copies bytes
// through without checking them again.
bool isValidUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        // C0 and C1 could begin only overlong forms, and F5 upwards only values past U+10FFFF, so
        // they get length 0, as does a continuation byte in lead position.
        const int len = c < 0x80                    ? 1
                        : (c >= 0xC2 && c <= 0xDF) ? 2
                        : (c >= 0xE0 && c <= 0xEF) ? 3
                        : (c >= 0xF0 && c <= 0xF4) ? 4
                                                   : 0;
        if (len == 0 || end - p < len) return false;
        if (len > 1) {
            // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2,
            // 3 and 4. E4 BD A0 starts with 4, becomes 0x13D, then 0x4F60.
            char32_t cp = c & (0x7F >> len);
            for (int i = 1; i < len; ++i) {
                if ((p[i] & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (p[i] & 0x3F);
            }
            // Two-byte overlong forms need no test here, because leads below C2 were already
            // refused.
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
        }
        p += len;
    }
    return true;
}

// The text form of a .strings file. One pass over UTF-8 text; errors carry the line number.
class StringsTextParser {
public:
    explicit StringsTextParser(std::string_view text) : text_(text) {}

    // Entries are appended in file order, duplicates included. After a failure `out` still holds
    // those read before the error, so the caller must discard it.
    bool parse(Entries& out, std::string& error)
    {
        skipSpaceAndComments();
        const bool braced = peek() == '{';
        if (braced) {
            ++pos_;
            skipSpaceAndComments();
        }
        // A '}' ends the loop only if a '{' opened the text; otherwise it reaches readToken and is
        // reported as an unexpected character.
        while (ok_ && pos_ < text_.size() && !(braced && peek() == '}')) {
            std::string key;
            if (!readToken(key)) break;
            skipSpaceAndComments();
            std::string value;
            if (peek() == '=') {
                ++pos_;
                skipSpaceAndComments();
                if (!readToken(value)) break;
                skipSpaceAndComments();
            } else {
                value = key;  // `"key";` maps the key to itself
            }
            if (peek() != ';') {
                fail("expected ';'");
                break;
            }
            ++pos_;
            out.emplace_back(std::move(key), std::move(value));
            skipSpaceAndComments();
        }
        if (ok_ && braced) {
            // With ok_ still set, the loop can have stopped here for a brace or for the end of the
            // text; this tells them apart.
            if (peek() != '}') {
                fail("expected '}'");
            } else {
                ++pos_;
                skipSpaceAndComments();
                if (pos_ < text_.size()) fail("text after '}'");
            }
        }
        if (!ok_) error = error_;
        return ok_;
    }

private:
    // The end of the text reads as '\0', the same as a real NUL byte, so code that must know the
    // difference compares pos_ with the size.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    void fail(std::string_view what)
    {
        // The first failure wins. After an unterminated comment the parser goes on to miss a token
        // or a ';', and that later message must not replace the real cause.
        if (!ok_) return;
        ok_ = false;
        std::size_t line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
            if (text_[i] == '\n') ++line;
        error_ = fmt::format("line {}: {}", line, what);
    }

    void skipSpaceAndComments()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                const std::size_t nl = text_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
            } else if (text_.substr(pos_, 2) == "/*") {
                const std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    // Must come before pos_ moves to the end, so that the message names the line
                    // where the comment opens.
                    fail("unterminated comment");
                    pos_ = text_.size();
                    return;
                }
                pos_ = end + 2;
            } else {
                return;
            }
        }
    }

    static bool isWordChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '.' || c == '-' || c == '+' || c == ':' || c == '/';
    }

    bool readToken(std::string& out)
    {
        if (pos_ >= text_.size()) {
            fail("unexpected end of text");
            return false;
        }
        if (peek() == '"') return readQuoted(out);
        const std::size_t start = pos_;
        // '/' is a word character, so a path such as a/b needs no quotes, but a comment opener
        // still ends the word: `key//note` yields "key".
        while (pos_ < text_.size() && isWordChar(text_[pos_]) && text_.substr(pos_, 2) != "//" &&
               text_.substr(pos_, 2) != "/*")
            ++pos_;
        if (pos_ == start) {
            fail(fmt::format("unexpected character '{}'", text_[pos_]));
            return false;
        }
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    // Reads exactly `count` digits; "00e9" builds up 0, 0, 0xE, 0xE9. A failure returns 0, which
    // is also a valid value, so callers must test ok_.
    unsigned hexDigits(std::size_t count)
    {
        unsigned v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = peek();
            unsigned d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else {
                fail("bad \\u escape");
                return 0;
            }
            v = v << 4 | d;
            ++pos_;
        }
        return v;
    }

    // Working byte by byte is enough for UTF-8 text, because a quote or backslash byte never
    // occurs inside a multi-byte character. Line breaks within the quotes are kept as they are.
    bool readQuoted(std::string& out)
    {
        ++pos_;  // opening quote
        while (ok_) {
            if (pos_ >= text_.size()) {
                fail("unterminated string");
                return false;
            }
            const char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) continue;  // reported as unterminated above
            const char e = text_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'u':
            case 'U': {
                char32_t cp = hexDigits(4);
                // A high surrogate joins with a following \uDC00-\uDFFF escape.
                if (ok_ && cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                    const std::size_t save = pos_;
                    pos_ += 2;
                    const char32_t low = hexDigits(4);
                    if (ok_ && low >= 0xDC00 && low <= 0xDFFF)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else if (ok_)
                        pos_ = save;
                }
                if (ok_) ns::appendUtf8(out, cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {  // up to three octal digits
                    unsigned v = static_cast<unsigned>(e - '0');
                    // At most two more digits follow the first: \101 goes 1, 8, 65, which is 'A'.
                    // Three digits can exceed a byte, so the mask below turns \777 (511) into 255.
                    for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) v = v * 8 + (text_[pos_++] - '0');
                    ns::appendUtf8(out, v & 0xFF);
                } else {
                    out += e;  // \" \\ \' and anything else stand for themselves
                }
            }
        }
        return false;
    }

    // Borrowed, not copied: the text must outlive the parser.
    std::string_view text_;
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string error_;
};

// Cannot take a valid text table for a property list, since '<' is neither a word character nor a
// quote and so cannot begin a key.
bool looksLikePlist(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    const std::string_view t = text.substr(start);
    return t.starts_with("<?xml") || t.starts_with("<!DOCTYPE") || t.starts_with("<plist");
}

bool entriesFromPlist(std::span<const std::uint8_t> data, Entries& out, std::string& error)
{
    Value root;
    if (const auto s = PropertyList::valueFromData(data, root); s != PropertyList::Status::Ok) {
        error = PropertyList::statusName(s);
        return false;
    }
    if (!root.isDictionary()) {
        error = "property list is not a dictionary";
        return false;
    }
    for (const DictionaryEntry& e : root.dictionary()) {
        // One value of another type rejects the whole table; the pairs already appended are
        // dropped by the caller.
        if (!e.value.isString()) {
            error = fmt::format("value of \"{}\" is not a string", e.key);
            return false;
        }
        out.emplace_back(e.key, e.value.string());
    }
    return true;
}

// ---- shared state: language and the cache of loaded tables --------------------------------

struct Shared {
    // Guards both fields below, and the tables for as long as a raw pointer to one is in use.
    std::mutex mutex;
    std::string language;  // empty: from the environment
    // A null pointer marks a table that could not be loaded. A file added later is therefore not
    // noticed until clearCache().
    std::map<std::string, std::shared_ptr<const StringTable>, std::less<>> tables;
};

Shared& shared()
{
    static Shared s;
    return s;
}

std::string defaultLanguage()
{
    // Read at each call while no language is set, so a changed variable takes effect at the next
    // lookup. An empty value counts as unset.
    const char* env = std::getenv("KV_LANG");
    return env && *env ? env : "en";
}

// The table for (bundle, language, name), loaded on first request. Caller holds the mutex.
const StringTable* tableLocked(Shared& s, const Bundle& bundle, const std::string& language, std::string_view name)
{
    std::string cacheKey = bundle.resourcePath().string();
    // The NUL separators keep the parts apart: without them language "a" with table "bc" would
    // share a key with "ab" and "c".
    cacheKey += '\0';
    cacheKey += language;
    cacheKey += '\0';
    cacheKey += name;
    if (auto it = s.tables.find(cacheKey); it != s.tables.end()) return it->second.get();

    std::shared_ptr<const StringTable> table;
    if (const auto path = bundle.pathForResource(name, "strings", language + ".lproj")) {
        Bytes data;
        if (!FileManager::readFile(*path, data, std::uintmax_t{16} << 20)) {
            if (auto parsed = StringTable::parse(data)) table = std::make_shared<const StringTable>(std::move(*parsed));
        }
    }
    s.tables.emplace(std::move(cacheKey), table);  // a missing or broken table is remembered too
    // The cache keeps ownership. The pointer is good only while the mutex is held, because
    // clearCache() may destroy the table afterwards.
    return table.get();
}

}  // namespace

std::optional<StringTable> StringTable::parse(std::span<const std::uint8_t> data, std::string* error)
{
    std::string message;
    Entries entries;
    bool ok = false;
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());

    // The binary form has to be recognised before the text checks, as its bytes need not be valid
    // UTF-8.
    if (raw.starts_with("bplist00")) {
        ok = entriesFromPlist(data, entries, message);
    } else {
        std::string utf8;
        std::string_view text = raw;
        if (raw.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        } else if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
            // The byte order mark is cut off here, and its first byte selects the order: FE FF is
            // big-endian.
            if (!utf16ToUtf8(data.subspan(2), raw[0] == '\xFE', utf8)) {
                if (error) *error = "truncated UTF-16 text";
                return std::nullopt;
            }
            // `text` now points into `utf8`, which is declared outside this branch so that it
            // lives until parsing is done.
            text = utf8;
        }
        if (!isValidUtf8(text)) {
            message = "text is not UTF-8";
        } else if (looksLikePlist(text)) {
            // Passes the converted text rather than `data`, so a UTF-16 list arrives as UTF-8 and
            // without its mark.
            ok = entriesFromPlist(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), entries,
                                  message);
        } else {
            ok = StringsTextParser(text).parse(entries, message);
        }
    }
    if (!ok) {
        if (error) *error = message;
        return std::nullopt;
    }
    StringTable table;
    // A later duplicate replaces an earlier one: `"a" = "1"; "a" = "2";` leaves one entry, "2".
    for (auto& [key, value] : entries) table.entries_.insert_or_assign(std::move(key), std::move(value));
    return table;
}

std::optional<StringTable> StringTable::parse(std::string_view text, std::string* error)
{
    return parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

// The result points into this table and must not outlive it. A key with empty text gives a pointer
// to an empty string, which differs from nullptr for a missing key.
const std::string* StringTable::find(std::string_view key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::string StringTable::stringWithKey(std::string_view key)
{
    return stringWithKeyTable(key, kDefaultTable);
}

std::string StringTable::stringWithKeyTable(std::string_view key, std::string_view table)
{
    if (table.empty()) table = kDefaultTable;
    const std::shared_ptr<const Bundle> bundle = Bundle::mainBundle();
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    // Reads the field directly, because language() would lock the same non-recursive mutex again.
    const std::string language = s.language.empty() ? defaultLanguage() : s.language;
    for (const std::string& lang : {language, std::string(kBaseLanguage)}) {
        // The text is copied into the return value before the lock is released, so no caller holds
        // a pointer into the cache.
        if (const StringTable* t = tableLocked(s, *bundle, lang, table))
            if (const std::string* text = t->find(key)) return *text;
        // When the chosen language is itself "Base", the second round would only repeat the first.
        if (lang == kBaseLanguage) break;
    }
    return std::string(key);
}

// Needs no cache flush, since the language is part of each cache key; tables of the previous
// language stay loaded for a switch back.
void StringTable::setLanguage(std::string language)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.language = std::move(language);
}

std::string StringTable::language()
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.language.empty() ? defaultLanguage() : s.language;
}

void StringTable::clearCache()
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.tables.clear();
}

}  // namespace ns
