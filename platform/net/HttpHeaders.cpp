/*
 * Keeps header fields in one vector in the order they were added and finds them by linear scan.
 * Lookup and removal both go through sameName, so they agree on what counts as the same field.
 */
#include "platform/net/HttpHeaders.h"

#include <algorithm>

namespace net {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool HttpHeaders::sameName(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool HttpHeaders::isValidField(std::string_view name, std::string_view value)
{
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) return false;
    // The explicit length 3 keeps the NUL in the search set; without it the literal would end
    // there.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void HttpHeaders::add(std::string name, std::string value)
{
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value)
{
    // Must come before add, which moves name away. The new field lands at the end: setting A in
    // the list A, B gives B, A.
    remove(name);
    add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name)
{
    std::erase_if(fields_, [name](const Field& f) { return sameName(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    for (const Field& f : fields_) {
        if (sameName(f.first, name)) return f.second;
    }
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const
{
    std::vector<std::string> out;
    for (const Field& f : fields_) {
        if (sameName(f.first, name)) out.push_back(f.second);
    }
    return out;
}

}  // namespace net
