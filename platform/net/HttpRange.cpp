/*
 * Turns the two optional bounds into a Range value; a suffix length of 0, like a reversed range,
 * yields the empty string.
 */
#include "platform/net/HttpRange.h"

namespace net {

std::string HttpRange::headerValue() const
{
    if (first && last) {
        if (*last < *first) return {};
        return "bytes=" + std::to_string(*first) + "-" + std::to_string(*last);
    }
    if (first) return "bytes=" + std::to_string(*first) + "-";
    if (last && *last > 0) return "bytes=-" + std::to_string(*last);
    return {};
}

}  // namespace net
