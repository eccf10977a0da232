#pragma once

#include <cstddef>
#include <limits>

namespace ns {

// A span of a sequence (text in UTF-16 units, list positions): where it starts and how long it
// is. NotFound as the location means "no range", as the toolkit's not-found marker.
struct Range {
    static constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();

    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool isNotFound() const { return location == NotFound; }
    // Whether `index` lies inside (location <= index < end).
    bool contains(std::size_t index) const { return index >= location && index - location < length; }

    friend bool operator==(const Range&, const Range&) = default;
};

}  // namespace ns
