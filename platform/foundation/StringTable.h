#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ns {

// A localised string table, and the lookup of user-visible text in the main bundle.
//
// Tables are the files <bundle>/<language>.lproj/<Table>.strings, in either of two forms:
// - text: `"key" = "value";` entries, with /* */ and // comments, the escapes \" \\ \n \t \r
//   \' \uXXXX (also \UXXXX, surrogate pairs joined) and octal \NNN; a key or value may be left
//   unquoted when it is a plain word; `"key";` alone maps the key to itself; the whole may be
//   wrapped in { }. UTF-8 (a BOM is skipped) or UTF-16 with a BOM.
// - a property list (XML or binary) whose root is a dictionary of strings.
//
// Lookup: the current language's table, then the "Base" table, then the key itself. The
// language is a setting: setLanguage(), else $KV_LANG, else "en". Each table is read once per
// (bundle folder, language, table) and kept; a missing or unreadable table is remembered as
// empty. All static functions are safe on any thread.
class StringTable {
public:
    static constexpr std::string_view kDefaultTable = "Localizable";
    static constexpr std::string_view kBaseLanguage = "Base";

    StringTable() = default;

    // Parses a table file's bytes. On failure returns nothing and, when `error` is given, puts a
    // message with the line number there.
    static std::optional<StringTable> parse(std::span<const std::uint8_t> data, std::string* error = nullptr);
    static std::optional<StringTable> parse(std::string_view text, std::string* error = nullptr);

    // The value for `key`, or nullptr.
    const std::string* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }

    // The text for `key` from the default table ("Localizable"), or the key itself.
    static std::string stringWithKey(std::string_view key);
    // The text for `key` from `table`, or the key itself.
    static std::string stringWithKeyTable(std::string_view key, std::string_view table);

    // Chooses the language ("en", "zh-Hans"); an empty string returns to $KV_LANG / "en".
    static void setLanguage(std::string language);
    static std::string language();

    // Forgets every loaded table, so that edited files are read again.
    static void clearCache();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

}  // namespace ns
