#include "platform/graphics/ShadowCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// Offsets beyond this many pixels put the shadow far off any surface (and out of int range).
constexpr double kMaxOffset = 1 << 24;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Box blur passes over an 8-bit coverage image of `stride` bytes a row, in place: each pixel
// becomes the mean of the 2 * radius + 1 pixels around it along its row (blurRows) or its
// column (blurColumns), pixels beyond the edge counting as 0. The mean is a multiplication by
// the window's reciprocal in 24-bit fixed point (255 times any window stays within 32 bits).
// The column pass walks the rows with one running sum per column, so both read memory in order.
struct BoxBlur {
    int width, height, stride, radius;
    std::uint32_t reciprocal;
    std::vector<unsigned char>& copy;
    std::vector<std::uint32_t>& sums;

    BoxBlur(int w, int h, int s, int r, std::vector<unsigned char>& copyScratch, std::vector<std::uint32_t>& sumScratch)
        : width(w), height(h), stride(s), radius(r),
          reciprocal(static_cast<std::uint32_t>(((1u << 24) + r) / static_cast<std::uint32_t>(2 * r + 1))),
          copy(copyScratch), sums(sumScratch)
    {
    }

    unsigned char mean(std::uint32_t sum) const
    {
        return static_cast<unsigned char>(std::min<std::uint32_t>(255, (sum * reciprocal + (1u << 23)) >> 24));
    }

    void blurRows(unsigned char* data)
    {
        copy.resize(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            std::memcpy(copy.data(), row, copy.size());
            std::uint32_t sum = 0;
            for (int i = 0; i <= radius && i < width; ++i) sum += copy[i];
            for (int x = 0; x < width; ++x) {
                row[x] = mean(sum);
                if (x - radius >= 0) sum -= copy[x - radius];
                if (x + radius + 1 < width) sum += copy[x + radius + 1];
            }
        }
    }

    void blurColumns(unsigned char* data)
    {
        copy.assign(data, data + static_cast<std::ptrdiff_t>(height) * stride);
        sums.assign(static_cast<std::size_t>(width), 0);
        for (int y = 0; y <= radius && y < height; ++y) {
            const unsigned char* in = copy.data() + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) sums[x] += in[x];
        }
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) row[x] = mean(sums[x]);
            if (y - radius >= 0) {
                const unsigned char* out = copy.data() + static_cast<std::ptrdiff_t>(y - radius) * stride;
                for (int x = 0; x < width; ++x) sums[x] -= out[x];
            }
            if (y + radius + 1 < height) {
                const unsigned char* in = copy.data() + static_cast<std::ptrdiff_t>(y + radius + 1) * stride;
                for (int x = 0; x < width; ++x) sums[x] += in[x];
            }
        }
    }
};

// Adds the alpha of `width` pixels to `sums`, one a pixel. The two never overlap, which lets
// the compiler do it several pixels at a time.
void addAlphas(const std::uint32_t* __restrict pixels, int width, std::uint32_t* __restrict sums)
{
    for (int x = 0; x < width; ++x) sums[x] += pixels[x] >> 24;
}

// Adds `width` column sums, the first at device column `x0`, into the cells of `cells` (cell 0
// holds device columns from floorDiv(x0, F) * F), F columns a cell.
template <int F>
void addColumnsToCells(const std::uint32_t* columns, int width, int x0, std::uint32_t* cells)
{
    int x = 0;
    const int lead = (F - (x0 - floorDiv(x0, F) * F)) % F;  // columns before the first whole cell
    if (lead > 0) {
        std::uint32_t s = 0;
        for (; x < lead && x < width; ++x) s += columns[x];
        *cells++ += s;
    }
    for (; x + F <= width; x += F) {
        std::uint32_t s = 0;
        for (int k = 0; k < F; ++k) s += columns[x + k];
        *cells++ += s;
    }
    if (x < width) {
        std::uint32_t s = 0;
        for (; x < width; ++x) s += columns[x];
        *cells += s;
    }
}

// Where a row (or column) of output pixels samples the blurred cells: between cell `index`
// and the next, `weight` / 256 of the way. Sampling as cairo does when it scales the cells up
// by `factor` and moves them by `fraction` of a pixel: bilinear between cell centres for a
// coarse grid, the nearest cell for a grid of single pixels.
struct Tap {
    int index;
    std::uint32_t weight;
};

void makeTaps(std::vector<Tap>& taps, int count, int first, int factor, double fraction, int cells)
{
    taps.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const double u = (first + k + 0.5 - fraction) / factor;  // in cells
        int index;
        std::uint32_t weight = 0;
        if (factor == 1) {
            index = static_cast<int>(std::ceil(u)) - 1;  // a centre on a cell's edge takes the cell before
        } else {
            const double t = u - 0.5;
            index = static_cast<int>(std::floor(t));
            weight = static_cast<std::uint32_t>(std::lround((t - index) * 256));
            if (weight == 256) {
                ++index;
                weight = 0;
            }
        }
        // Cells -1 and `cells` are the zeros either side; anything further samples only zeros.
        if (index < -1 || index >= cells) {
            index = -1;
            weight = 0;
        }
        taps[k] = {index, weight};
    }
}

// The largest box of wholly opaque (255) cells found through the middle row or the middle
// column of `cells` (w x h), as {x0, y0, x1, y1} in cells; empty when there is none.
void opaqueBox(const unsigned char* cells, int w, int h, int box[4])
{
    auto opaque = [&](int x, int y) { return cells[static_cast<std::ptrdiff_t>(y) * w + x] == 255; };
    std::fill(box, box + 4, 0);
    long best = 0;
    // Along the middle row: its longest run, grown up and down while the run stays opaque.
    for (int pass = 0; pass < 2; ++pass) {
        const bool rows = pass == 0;
        const int along = rows ? w : h, across = rows ? h : w;
        auto at = [&](int a, int c) { return rows ? opaque(a, c) : opaque(c, a); };
        const int middle = across / 2;
        int runStart = 0, runEnd = 0;
        for (int a = 0; a < along;) {
            if (!at(a, middle)) {
                ++a;
                continue;
            }
            int b = a;
            while (b < along && at(b, middle)) ++b;
            if (b - a > runEnd - runStart) runStart = a, runEnd = b;
            a = b;
        }
        if (runEnd == runStart) continue;
        auto full = [&](int c) {
            for (int a = runStart; a < runEnd; ++a)
                if (!at(a, c)) return false;
            return true;
        };
        int lo = middle, hi = middle + 1;
        while (lo > 0 && full(lo - 1)) --lo;
        while (hi < across && full(hi)) ++hi;
        const long area = static_cast<long>(runEnd - runStart) * (hi - lo);
        if (area <= best) continue;
        best = area;
        if (rows) {
            box[0] = runStart, box[1] = lo, box[2] = runEnd, box[3] = hi;
        } else {
            box[0] = lo, box[1] = runStart, box[2] = hi, box[3] = runEnd;
        }
    }
}


}  // namespace

// What a shadow is made from besides its cells: the grid, the cells' size, the part of the
// shadow's box that is wanted (cut, relative to the whole box) and the fraction of a pixel of
// the offset. The colour is not part of it: it is applied when the shadow is painted.
struct ShadowCache::KeyHeader {
    int factor, radius, width, height;
    int cutX, cutY, cutWidth, cutHeight;
    double fx, fy;
};

BlurGrid BlurGrid::forBlur(double blur, double scale)
{
    const int full = static_cast<int>(std::lround(blur * scale / 2));
    const int factor = full >= 4 ? 4 : full >= 2 ? 2 : 1;
    return {factor, (full + factor / 2) / factor};
}

ShadowCache& ShadowCache::thisThread()
{
    thread_local ShadowCache cache;
    return cache;
}

void ShadowCache::clear()
{
    cache_.clear();
    uncached_ = {};
}

// The coverage of each cell (the mean alpha of its pixels) is the cache key; a cell counts as
// 255 only when every pixel in it is opaque, so that the opaque box found from the cells holds
// for every group with the same key.
std::optional<ShadowCache::Shadow> ShadowCache::shadowOf(const Group& group, BlurGrid grid, double dx, double dy,
                                                          Color color, const int window[4])
{
    const int f = grid.factor;
    if (!group.pixels || group.width <= 0 || group.height <= 0 || (f != 1 && f != 2 && f != 4) ||
        !(std::fabs(dx) < kMaxOffset) || !(std::fabs(dy) < kMaxOffset) || !(color.alpha() > 0))
        return std::nullopt;
    const int c0 = floorDiv(group.x, f), r0 = floorDiv(group.y, f);
    const int columns = floorDiv(group.x + group.width - 1, f) + 1 - c0;
    const int rows = floorDiv(group.y + group.height - 1, f) + 1 - r0;
    sums_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    // Each band of pixel rows that falls in one row of cells is summed down its columns first
    // (a loop the compiler turns into vector code), then across, F columns a cell.
    columnSums_.resize(static_cast<std::size_t>(group.width));
    std::uint32_t* columnSum = columnSums_.data();
    for (int y = 0; y < group.height;) {
        const int cellRow = floorDiv(group.y + y, f);
        const int bandEnd = std::min(group.height, (cellRow + 1) * f - group.y);
        std::fill(columnSum, columnSum + group.width, 0u);
        for (; y < bandEnd; ++y)
            addAlphas(reinterpret_cast<const std::uint32_t*>(group.pixels + static_cast<std::ptrdiff_t>(y) * group.stride),
                      group.width, columnSum);
        std::uint32_t* cells = sums_.data() + static_cast<std::ptrdiff_t>(cellRow - r0) * columns;
        switch (f) {
        case 1: addColumnsToCells<1>(columnSum, group.width, group.x, cells); break;
        case 2: addColumnsToCells<2>(columnSum, group.width, group.x, cells); break;
        default: addColumnsToCells<4>(columnSum, group.width, group.x, cells); break;
        }
    }
    // The nonempty cells' box: the shadow comes from these only.
    int left = columns, right = -1, top = rows, bottom = -1;
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t* row = sums_.data() + static_cast<std::ptrdiff_t>(r) * columns;
        int first = 0;
        while (first < columns && row[first] == 0) ++first;
        if (first == columns) continue;
        int last = columns - 1;
        while (row[last] == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, r);
        bottom = r;
    }
    if (right < 0) return std::nullopt;
    const int width = right - left + 1, height = bottom - top + 1;

    // The whole shadow's box reaches one cell beyond the cells padded by the blur's spread;
    // only its part inside the window is made (a wide blur near the edge of a small window
    // would otherwise make a large image that is never seen).
    const double ix = std::floor(dx), iy = std::floor(dy);
    const int cornerX = (c0 + left) * f, cornerY = (r0 + top) * f;
    const int pad = 3 * grid.radius;
    const long boxX = cornerX + static_cast<long>(ix) - (pad + 1) * f, boxY = cornerY + static_cast<long>(iy) - (pad + 1) * f;
    const long boxW = static_cast<long>(width + 2 * pad + 2) * f, boxH = static_cast<long>(height + 2 * pad + 2) * f;
    const long cutX0 = std::max(boxX, static_cast<long>(window[0])) - boxX;
    const long cutX1 = std::min(boxX + boxW, static_cast<long>(window[2])) - boxX;
    const long cutY0 = std::max(boxY, static_cast<long>(window[1])) - boxY;
    const long cutY1 = std::min(boxY + boxH, static_cast<long>(window[3])) - boxY;
    if (cutX1 <= cutX0 || cutY1 <= cutY0) return std::nullopt;
    const KeyHeader header{f,
                           grid.radius,
                           width,
                           height,
                           static_cast<int>(cutX0),
                           static_cast<int>(cutY0),
                           static_cast<int>(cutX1 - cutX0),
                           static_cast<int>(cutY1 - cutY0),
                           dx - ix,
                           dy - iy};
    key_.resize(sizeof header + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::memcpy(key_.data(), &header, sizeof header);
    auto* cell = reinterpret_cast<unsigned char*>(key_.data() + sizeof header);
    const std::uint32_t area = static_cast<std::uint32_t>(f * f), opaque = 255 * area;
    for (int r = top; r <= bottom; ++r) {
        const std::uint32_t* row = sums_.data() + static_cast<std::ptrdiff_t>(r) * columns;
        for (int c = left; c <= right; ++c) {
            const std::uint32_t s = row[c];
            *cell++ = static_cast<unsigned char>(s == opaque ? 255 : std::min<std::uint32_t>(254, (s + area / 2) / area));
        }
    }

    const Entry* entry = cache_.find(key_);
    if (!entry) {
        Entry made;
        makeEntry(made, header);
        const std::size_t bytes = made.coverage.size();
        if (bytes + key_.size() + LruCache<Entry>::kEntryOverhead <= cache_.byteBudget()) {
            cache_.store(key_, std::move(made), bytes);
            entry = cache_.find(key_);
        } else {
            uncached_ = std::move(made);
            entry = &uncached_;
        }
    }
    // The entry is placed relative to the device corner of the first nonempty cell.
    if (entry->width <= 0 || entry->height <= 0) return std::nullopt;
    Shadow out;
    out.pixels = entry->coverage.data();
    out.width = entry->width;
    out.height = entry->height;
    out.stride = entry->stride;
    out.x = cornerX + static_cast<int>(ix) + entry->x;
    out.y = cornerY + static_cast<int>(iy) + entry->y;
    if (entry->hole[2] > entry->hole[0] && entry->hole[3] > entry->hole[1]) {
        out.hole[0] = cornerX + entry->hole[0];
        out.hole[1] = cornerY + entry->hole[1];
        out.hole[2] = cornerX + entry->hole[2];
        out.hole[3] = cornerY + entry->hole[3];
    }
    return out;
}

// The cells (`cellsWide` x `cellsHigh`, in key_ after its header) get `pad` empty cells on
// every side, as far as three box passes spread them, and are blurred; then each device pixel
// of the mask samples the blurred cells (makeTaps), rows first, then columns, in 8-bit
// fixed-point weights. The mask reaches one cell beyond the padded cells on every side, where
// the smoothing between cells still leaves some coverage; it is kept over the box that has any.
void ShadowCache::makeEntry(Entry& entry, const KeyHeader& header)
{
    const int f = header.factor, radius = header.radius, pad = 3 * radius;
    const int cellsWide = header.width, cellsHigh = header.height;
    const int bw = cellsWide + 2 * pad, bh = cellsHigh + 2 * pad;
    const auto* cells = reinterpret_cast<const unsigned char*>(key_.data() + sizeof(KeyHeader));
    blurred_.assign(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
    for (int r = 0; r < cellsHigh; ++r)
        std::memcpy(blurred_.data() + static_cast<std::ptrdiff_t>(r + pad) * bw + pad,
                    cells + static_cast<std::ptrdiff_t>(r) * cellsWide, static_cast<std::size_t>(cellsWide));
    if (radius > 0) {
        // Three box passes each way come close to a Gaussian.
        BoxBlur blur(bw, bh, bw, radius, copy_, columnSums_);
        for (int pass = 0; pass < 3; ++pass) {
            blur.blurRows(blurred_.data());
            blur.blurColumns(blurred_.data());
        }
    }

    // The mask of the wanted part of the box, in mask_: one byte of coverage a device pixel.
    const int x = -(pad + 1) * f + header.cutX, y = -(pad + 1) * f + header.cutY;
    const int w = header.cutWidth, h = header.cutHeight;
    mask_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    // Taps count cells from the first padded one, whose device corner is at -pad * f.
    std::vector<Tap> across, down;
    makeTaps(across, w, x + pad * f, f, header.fx, bw);
    makeTaps(down, h, y + pad * f, f, header.fy, bh);

    // Rows of the blurred cells scaled up along x (x 256), with a zero row either side.
    rows_.assign(static_cast<std::size_t>(bh + 2) * static_cast<std::size_t>(w), 0);
    std::vector<unsigned char> padded(static_cast<std::size_t>(bw + 2), 0);
    for (int r = 0; r < bh; ++r) {
        std::memcpy(padded.data() + 1, blurred_.data() + static_cast<std::ptrdiff_t>(r) * bw, static_cast<std::size_t>(bw));
        std::uint16_t* out = rows_.data() + static_cast<std::ptrdiff_t>(r + 1) * w;
        for (int k = 0; k < w; ++k) {
            const Tap t = across[k];
            const std::uint32_t a = padded[t.index + 1], b = padded[t.index + 2];
            out[k] = static_cast<std::uint16_t>(a * (256 - t.weight) + b * t.weight);
        }
    }
    for (int row = 0; row < h; ++row) {
        const Tap t = down[row];
        const std::uint16_t* a = rows_.data() + static_cast<std::ptrdiff_t>(t.index + 1) * w;
        const std::uint16_t* b = a + w;
        unsigned char* out = mask_.data() + static_cast<std::ptrdiff_t>(row) * w;
        const std::uint32_t wb = t.weight, wa = 256 - wb;
        for (int k = 0; k < w; ++k) out[k] = static_cast<unsigned char>((a[k] * wa + b[k] * wb + 32768) >> 16);
    }

    // Kept trimmed to the rows and columns with any coverage (the far edges round to nothing).
    auto rowAt = [&](int r) { return mask_.data() + static_cast<std::ptrdiff_t>(r) * w; };
    auto empty = [&](int r) {
        const unsigned char* row = rowAt(r);
        return std::all_of(row, row + w, [](unsigned char v) { return v == 0; });
    };
    int top = 0, bottom = h, left = w, right = 0;
    while (top < bottom && empty(top)) ++top;
    while (bottom > top && empty(bottom - 1)) --bottom;
    for (int r = top; r < bottom; ++r) {
        const unsigned char* row = rowAt(r);
        int a = 0, b = w;
        while (a < left && row[a] == 0) ++a;
        while (b > std::max(right, a) && row[b - 1] == 0) --b;
        left = std::min(left, a);
        right = std::max(right, b);
    }
    entry.coverage.clear();
    entry.width = entry.height = entry.stride = 0;
    if (top < bottom && left < right) {
        entry.x = x + left;
        entry.y = y + top;
        entry.width = right - left;
        entry.height = bottom - top;
        // Rows a multiple of 4 bytes apart, as an 8-bit image surface wants them.
        entry.stride = (entry.width + 3) / 4 * 4;
        entry.coverage.resize(static_cast<std::size_t>(entry.stride) * static_cast<std::size_t>(entry.height));
        for (int r = 0; r < entry.height; ++r)
            std::memcpy(entry.coverage.data() + static_cast<std::ptrdiff_t>(r) * entry.stride, rowAt(top + r) + left,
                        static_cast<std::size_t>(entry.width));
    }

    int box[4];
    opaqueBox(cells, cellsWide, cellsHigh, box);
    for (int i = 0; i < 4; ++i) entry.hole[i] = box[i] * f;
}

}  // namespace gfx
