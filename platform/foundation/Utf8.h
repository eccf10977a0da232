#pragma once

#include <string>
#include <string_view>

namespace ns {

// Appends the UTF-8 form of one code point; a surrogate or a value past U+10FFFF is written as
// U+FFFD. Pure; any thread.
void appendUtf8(std::string& out, char32_t codePoint);

// Lower case of UTF-8 text with full Unicode case mapping in the root locale (the same answer
// whatever the user's language). Pure; any thread.
std::string lowerCase(std::string_view text);

}  // namespace ns
