#pragma once

#include <compare>

namespace ui {

// A row of a table: its section and its row within the section, ordered section first.
// A plain value; any thread.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath indexPathForRowinSection(int row, int section) { return {section, row}; }

    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace ui
