#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/LruCache.h"

namespace gfx {

// How a shadow's blur of `blur` points is computed at `scale` pixels per point: on a grid of
// `factor` device pixels a cell, with a box of `radius` cells. A wide blur uses a coarser grid
// (soft shadows look the same, at a fraction of the cost).
struct BlurGrid {
    int factor = 1;
    int radius = 0;

    static BlurGrid forBlur(double blur, double scale);
    // How far beyond the shape the shadow reaches, in device pixels, before its offset: three
    // box passes, the cell the shape's edge falls in and the smoothing between cells.
    int reach() const { return (3 * radius + 2) * factor; }
};

// The shadows of drawn groups, as images in device pixels, kept from frame to frame: a screen
// draws the same shadowed views again and again, and a shadow costs more to blur and scale up
// than to draw. Each thread has its own (drawing contexts are used by one thread at a time),
// bounded in bytes; the least recently used shadows go first.
//
// A shadow is found again when the group's coverage on the blur grid is the same cell for cell
// (the grid is laid on whole multiples of its factor in device space), with the same blur and
// colour and the same fraction of a pixel in its offset: a view drawn again unchanged, or moved
// by whole cells, reuses its shadow; any change to what it draws makes a new one.
class ShadowCache {
public:
    static constexpr std::size_t kDefaultByteBudget = 16 << 20;

    // A group's pixels: premultiplied ARGB32, pixel (0, 0) at device (x, y).
    struct Group {
        const unsigned char* pixels = nullptr;
        int width = 0, height = 0, stride = 0;
        int x = 0, y = 0;
    };

    // A shadow: `width` x `height` bytes of coverage (an 8-bit alpha mask, rows `stride` bytes
    // apart, `stride` a multiple of 4), pixel (0, 0) at device (x, y), the shadow offset
    // included; the shadow is its colour painted through this mask. `hole` is a device box
    // (x0, y0, x1, y1) where the group itself is wholly opaque, empty when there is none: an
    // opaque group drawn over its shadow hides the shadow there.
    struct Shadow {
        const unsigned char* pixels = nullptr;
        int width = 0, height = 0, stride = 0;
        int x = 0, y = 0;
        int hole[4] = {0, 0, 0, 0};
    };

    // This thread's shadows.
    static ShadowCache& thisThread();

    // The shadow of `group` blurred on `grid`, moved by (dx, dy) device pixels, for `color`
    // (its alpha the shadow's opacity; the mask does not depend on it), as far as it falls
    // inside `window` (a device box x0,
    // y0, x1, y1: where it can be seen). Null when the group holds nothing, the colour is
    // clear or the shadow misses the window (nothing to draw). The pixels it points to stay
    // valid until the next call on this thread.
    std::optional<Shadow> shadowOf(const Group& group, BlurGrid grid, double dx, double dy, Color color,
                                   const int window[4]);

    void clear();
    void setByteBudget(std::size_t bytes) { cache_.setByteBudget(bytes); }
    std::size_t size() const { return cache_.size(); }

private:
    // A kept shadow's coverage, placed relative to the device corner of the group's first
    // nonempty cell and the whole pixels of the offset. One byte a pixel: a new shadow writes
    // (and, in fresh memory, faults in) a quarter of what coloured pixels would take.
    struct Entry {
        std::vector<unsigned char> coverage;
        int width = 0, height = 0, stride = 0;
        int x = 0, y = 0;
        int hole[4] = {0, 0, 0, 0};
    };

    struct KeyHeader;
    // Blurs the cells in key_ (after its header) and scales them up to device pixels.
    void makeEntry(Entry& entry, const KeyHeader& header);

    LruCache<Entry> cache_{kDefaultByteBudget};
    Entry uncached_;  // a shadow too large for the cache, kept until the next call
    // Scratch buffers, kept from call to call (fresh large allocations cost more than the work).
    std::string key_;
    std::vector<std::uint32_t> sums_;
    std::vector<unsigned char> blurred_;
    std::vector<unsigned char> copy_;
    std::vector<std::uint32_t> columnSums_;
    std::vector<std::uint16_t> rows_;
    std::vector<unsigned char> mask_;
};

}  // namespace gfx
