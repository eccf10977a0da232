#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/graphics/Geometry.h"

namespace gfx {

// Remembers measured text sizes keyed by font, text and the constraint they were measured
// under, because screens measure the same strings (names, times, labels) on every layout.
// Bounded: when it holds kCapacity entries it starts again empty. Safe on any thread.
class TextCache {
public:
    static constexpr std::size_t kCapacity = 4096;

    // `constraint` is whatever distinguishes the measurement (width, height, break mode).
    std::optional<Size> find(std::string_view fontKey, std::string_view constraint, std::string_view text);
    void store(std::string_view fontKey, std::string_view constraint, std::string_view text, Size size);
    void clear();

    std::size_t hits() const;
    std::size_t misses() const;
    std::size_t size() const;

private:
    static std::string makeKey(std::string_view fontKey, std::string_view constraint, std::string_view text);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Size> entries_;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
};

}  // namespace gfx
