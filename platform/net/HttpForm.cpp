/*
 * Percent-encodes text one byte at a time. The two escapers differ only in the space and in which
 * of '*' and '~' they let through; encode joins pairs using the form variant.
 */
#include "platform/net/HttpForm.h"

namespace net {

namespace {

bool isAlnum(unsigned char c)
{
    // Explicit ASCII ranges keep the locale out of it, so bytes from 0x80 up are always escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendEscaped(std::string& out, unsigned char c)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    // High nibble first: '/' is 0x2F, giving %2F.
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string HttpForm::escapeFormComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            // No clash with a literal '+', which goes out as %2B.
            out += '+';
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::string HttpForm::escapeUrlComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::string HttpForm::encode(const Fields& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        // Every pair writes at least its '=', so out is empty only before the first one.
        if (!out.empty()) out += '&';
        out += escapeFormComponent(name);
        out += '=';
        out += escapeFormComponent(value);
    }
    return out;
}

}  // namespace net
