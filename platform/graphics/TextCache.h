#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/LruCache.h"

namespace gfx {

// Remembers measured text sizes keyed by font, text and the constraint they were measured
// under, because screens measure the same strings (names, times, labels) on every layout.
// Bounded in bytes (a setting): beyond the budget the least recently used measurements go
// first, so the strings a screen measures again and again stay. Safe on any thread.
class TextCache {
public:
    static constexpr std::size_t kDefaultByteBudget = 4 << 20;

    TextCache() = default;

    // `constraint` is whatever distinguishes the measurement (width, height, break mode).
    std::optional<Size> find(std::string_view fontKey, std::string_view constraint, std::string_view text);
    void store(std::string_view fontKey, std::string_view constraint, std::string_view text, Size size);
    void clear();
    void setByteBudget(std::size_t bytes);
    std::size_t byteBudget() const;
    // Bytes the entries take, by the cache's own estimate.
    std::size_t bytes() const;

    std::size_t hits() const;
    std::size_t misses() const;
    std::size_t size() const;

private:
    static std::string makeKey(std::string_view fontKey, std::string_view constraint, std::string_view text);

    mutable std::mutex mutex_;
    LruCache<Size> entries_{kDefaultByteBudget};
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
};

}  // namespace gfx
