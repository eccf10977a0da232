#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// Text measured the way the original measured it: in UTF-16 code units. A character outside
// the Basic Multilingual Plane (most emoji) counts 2, everything else 1. Limits, lengths and
// substrings of user text go through these so the counts agree with peers.
//
// Invalid UTF-8 never fails: each ill-formed sequence becomes one U+FFFD (1 unit), and the
// functions that return UTF-8 return it with U+FFFD in place. Pure functions; any thread.

// The length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);

// The part of the text from UTF-16 unit `start`, `length` units long, as UTF-8. The range is
// clamped to the text (a start past the end gives ""). A surrogate pair is never split: a
// character cut by either end of the range is left out.
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length);

// The longest prefix of at most maxUnits UTF-16 units, never ending inside a surrogate pair.
std::string utf16Truncate(std::string_view utf8, std::size_t maxUnits);

// Conversions. An unpaired surrogate in UTF-16 becomes U+FFFD in UTF-8.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

}  // namespace ns
