#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace net {

// One byte range for a Range request header: bytes first..last inclusive, bytes from first to
// the end, or the last `suffix` bytes. Build it with the named constructors.
struct HttpRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;    // with `first`: inclusive end; alone: suffix length

    static HttpRange between(std::uint64_t first, std::uint64_t last) { return {first, last}; }
    static HttpRange from(std::uint64_t first) { return {first, std::nullopt}; }
    static HttpRange lastBytes(std::uint64_t count) { return {std::nullopt, count}; }

    // The header value, e.g. "bytes=0-99", "bytes=100-", "bytes=-500". Empty when the range is
    // malformed (no bounds, last before first): the request then fails with HttpError::InvalidRequest.
    std::string headerValue() const;
};

}  // namespace net
