#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The one place where the management side turns JSON text into loose data. Each call reads
// the whole text afresh (no state is kept) and returns the top-level value: a dictionary with
// its keys in the text's order (a repeated key keeps its last value in its first place), an
// array, a text, an exact 64-bit integer (a larger whole number becomes a double), a double,
// a boolean or null. Nothing (std::nullopt) when the text is not JSON: bad syntax, invalid
// UTF-8, trailing bytes, or nesting deeper than kMaxDepth (which keeps every later walk of the
// value, including its destruction, within a small stack). Thread-safe; never throws.
class KVJsonParser {
public:
    static constexpr std::size_t kMaxDepth = 256;

    static std::optional<ns::Value> objectWithUTF8StringLength(const char* text, std::size_t length);
    // As above; `error` (when given) receives the reader's message when the text is not JSON.
    static std::optional<ns::Value> objectWithUTF8StringLengthError(const char* text, std::size_t length,
                                                                    std::string* error);
    static std::optional<ns::Value> objectWithData(std::string_view data);
    static std::optional<ns::Value> objectWithDataError(std::string_view data, std::string* error);
};
