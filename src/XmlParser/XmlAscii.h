#pragma once

#include <string_view>

// Whether two names are equal with ASCII letters compared without case ("?XML" and "?xml",
// "utf-8" and "UTF-8"): XML names and encoding labels are ASCII, and no locale applies to them.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
