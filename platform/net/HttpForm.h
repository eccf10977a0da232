#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// Escaping for text placed in URLs and in application/x-www-form-urlencoded bodies. Text is
// taken as bytes (UTF-8 goes out as its percent-encoded bytes). Any thread.
class HttpForm {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // "name=value&name=value" with each name and value escaped by escapeFormComponent, in order.
    static std::string encode(const Fields& fields);

    // Form escaping: ASCII letters, digits and "*-._" stay, a space becomes "+", every other
    // byte becomes %XX (upper-case hex).
    static std::string escapeFormComponent(std::string_view text);

    // URL component escaping (a query value or a path segment): ASCII letters, digits and
    // "-._~" stay, every other byte, the space included, becomes %XX.
    static std::string escapeUrlComponent(std::string_view text);
};

}  // namespace net
