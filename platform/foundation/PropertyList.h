#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {

// Property lists (XML and binary "bplist00") to and from ns::Value, on libplist.
//
// Mapping: bool, integer, real, string, data, date, array and dictionary map to the Value types
// of the same names; dictionaries keep their key order. A keyed-archive UID reads as the
// dictionary {"CF$UID": n}. Dates are stored as seconds since 2001-01-01 GMT and converted to
// and from our seconds since 1970.
//
// What cannot be written (the whole write fails with UnsupportedValue, nothing is skipped):
// null anywhere (also as a dictionary value), object references, strings or keys that are not
// valid UTF-8 or contain NUL, non-finite dates, and dates outside the 32-bit second range
// around 2001 that libplist accepts (1933-12-13 to 2069-01-19).
//
// Limits of the format and library, kept deliberately:
// - XML dates carry whole seconds (the fraction is cut toward 2001); binary keeps the double.
// - Binary dates in the one second before 2001-01-01 read back as after it (libplist reports
//   the fraction without its sign).
// - Integers above INT64_MAX in a file read back as their two's-complement int64.
// - Dates beyond the 32-bit range in a file read back clamped to its ends.
//
// All functions are pure (no shared state) and safe on any thread. None throws; malformed or
// truncated input gives Malformed, never a crash.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Result of every operation; Ok is zero.
    enum class [[nodiscard]] Status {
        Ok = 0,
        Malformed,         // not a property list: bad syntax, truncated, corrupt, invalid UTF-8
        UnsupportedValue,  // the value holds something a property list cannot store (see above)
        TooDeep,           // arrays and dictionaries nested deeper than kMaxDepth
        TooLarge,          // input or output beyond the 4 GiB the library can address
        NotFound,          // the file does not exist
        IoError,           // the file could not be read or written
    };

    // Nesting allowed in either direction; deeper input is refused before it can exhaust the
    // stack of the (recursive) library.
    static constexpr int kMaxDepth = 256;

    // Serialises `value` (any type, not only a dictionary) into `out`. `out` is cleared first and
    // holds the bytes only on Ok.
    [[nodiscard]] static Status dataFromValue(const Value& value, Format format, Bytes& out);

    // Parses XML or binary (told apart by the "bplist00" magic) into `out`; `format`, when given,
    // receives which one it was. `out` is left null unless Ok.
    [[nodiscard]] static Status valueFromData(std::span<const std::uint8_t> data, Value& out,
                                              Format* format = nullptr);
    [[nodiscard]] static Status valueFromData(std::string_view data, Value& out, Format* format = nullptr);

    // The parsed value, or nothing on any error.
    static std::optional<Value> parse(std::span<const std::uint8_t> data);

    // Reads and parses a file (at most 64 MiB).
    [[nodiscard]] static Status readFromFile(const std::filesystem::path& path, Value& out,
                                             Format* format = nullptr);

    // Serialises `value` and replaces the file atomically (FileManager::writeFileAtomically):
    // on any failure the previous file stays as it was. The folder must exist.
    [[nodiscard]] static Status writeToFile(const Value& value, const std::filesystem::path& path, Format format);

    // A short English name of a status, for logs.
    static const char* statusName(Status status);

    // Largest file readFromFile() accepts.
    static constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} << 20;
};

}  // namespace ns
