#pragma once

#include <string>

namespace ns {

// Appends the UTF-8 form of one code point; a surrogate or a value past U+10FFFF is written as
// U+FFFD. Pure; any thread.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace ns
