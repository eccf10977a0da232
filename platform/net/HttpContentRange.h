#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace net {

// The Content-Range of a partial (206) response: bytes first..last inclusive of a resource of
// `total` bytes (unknown when the server sent "*").
struct HttpContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;

    std::uint64_t length() const { return last - first + 1; }

    // Parses "bytes 0-99/1234" or "bytes 0-99/*". Nothing for any other form (including the
    // unsatisfied form "bytes */1234"), for last before first, and for a last at or past total.
    static std::optional<HttpContentRange> parse(std::string_view value);
};

}  // namespace net
