#pragma once

#include <vector>

#include "platform/graphics/Color.h"

namespace gfx {

// A colour ramp: colours at locations 0...1 along a linear or radial gradient. Stops are used
// in the order given; locations outside 0...1 are clamped when drawn. Plain value.
struct Gradient {
    struct Stop {
        double location = 0;
        Color color;
    };
    std::vector<Stop> stops;

    // Colours spread evenly from 0 to 1 (one colour fills everything).
    static Gradient evenly(const std::vector<Color>& colors)
    {
        Gradient g;
        const std::size_t n = colors.size();
        for (std::size_t i = 0; i < n; ++i) g.stops.push_back({n > 1 ? static_cast<double>(i) / (n - 1) : 0.0, colors[i]});
        return g;
    }
};

}  // namespace gfx
