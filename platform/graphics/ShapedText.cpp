#include "platform/graphics/ShapedText.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/graphics/FontSystem.h"
#include "platform/graphics/LruCache.h"

namespace gfx {

namespace {

struct ShapeCache {
    std::mutex mutex;
    LruCache<std::shared_ptr<const ShapedText>> entries{ShapedText::kDefaultCacheByteBudget};
};

ShapeCache& shapeCache()
{
    static ShapeCache* cache = new ShapeCache();  // lives for the whole process
    return *cache;
}

// Appends the run's text with every byte that is not part of valid UTF-8 (and NUL) as "?" and
// line breaks as spaces: the same number of bytes, so offsets into the run stay valid.
void appendMeasurable(std::string& out, std::string_view text)
{
    const std::size_t base = out.size();
    out.append(text);
    char* p = out.data() + base;
    const char* end = out.data() + out.size();
    while (p < end) {
        const char* bad = nullptr;
        if (g_utf8_validate(p, end - p, &bad)) break;
        p = const_cast<char*>(bad);
        if (p < end) {
            // The NUL that g_utf8_validate stops at, or the first byte of a broken sequence.
            *p = '?';
            ++p;
        }
    }
    for (std::size_t i = base; i < out.size(); ++i) {
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    }
    // Separators that would start a paragraph of their own inside the run measure as spaces
    // too (U+2028, U+2029 and NEL keep their byte counts as "   " or "  ").
    for (std::size_t i = base; i + 1 < out.size(); ++i) {
        const auto c0 = static_cast<unsigned char>(out[i]);
        const auto c1 = static_cast<unsigned char>(out[i + 1]);
        if (c0 == 0xC2 && c1 == 0x85) {
            out[i] = out[i + 1] = ' ';
        } else if (c0 == 0xE2 && c1 == 0x80 && i + 2 < out.size() &&
                   (static_cast<unsigned char>(out[i + 2]) == 0xA8 || static_cast<unsigned char>(out[i + 2]) == 0xA9)) {
            out[i] = out[i + 1] = out[i + 2] = ' ';
        }
    }
}

std::string cacheKeyOf(std::span<const ShapedText::Run> runs)
{
    std::string key;
    std::size_t length = 0;
    for (const auto& run : runs) length += run.text.size() + 24;
    key.reserve(length);
    for (const auto& run : runs) {
        key += run.font.cacheKey();
        key += '\x1f';
        key += std::to_string(run.text.size());
        key += '\x1f';
        key.append(run.text);
    }
    return key;
}

}  // namespace

double ShapedText::width(std::size_t r, std::size_t from, std::size_t to) const
{
    if (r >= runs_.size() || to <= from) return 0;
    const ShapedRun& run = runs_[r];
    const auto at = [&](std::size_t offset) {
        const auto it = std::lower_bound(run.boundaries.begin(), run.boundaries.end(), offset);
        if (it == run.boundaries.end()) return run.positions.back();
        return run.positions[static_cast<std::size_t>(it - run.boundaries.begin())];
    };
    return at(to) - at(from);
}

double ShapedText::width(std::size_t r) const
{
    return r < runs_.size() ? runs_[r].positions.back() : 0;
}

std::size_t ShapedText::bytes() const
{
    std::size_t total = sizeof(*this);
    for (const ShapedRun& run : runs_) {
        total += sizeof(run) + run.boundaries.capacity() * sizeof(std::uint32_t) +
                 run.positions.capacity() * sizeof(double);
    }
    return total;
}

std::shared_ptr<const ShapedText> ShapedText::shape(std::span<const Run> runs)
{
    std::string key = cacheKeyOf(runs);
    ShapeCache& cache = shapeCache();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto* hit = cache.entries.find(key)) return *hit;
    }

    // One paragraph per run, each with its font as an attribute range.
    std::string text;
    std::vector<std::size_t> starts;
    for (const Run& run : runs) {
        if (!starts.empty()) text += '\n';
        starts.push_back(text.size());
        appendMeasurable(text, run.text);
    }
    auto shaped = std::make_shared<ShapedText>();
    shaped->runs_.resize(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // Every run starts on a boundary; the rest are added below.
        shaped->runs_[r].boundaries.push_back(0);
    }
    if (!runs.empty()) {
        FontSystem& system = FontSystem::instance();
        std::lock_guard lock(system.mutex());
        PangoLayout* layout = pango_layout_new(system.context());
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
        for (std::size_t r = 0; r < runs.size(); ++r) {
            PangoFontDescription* desc = runs[r].font.makeDescription();
            PangoAttribute* attr = pango_attr_font_desc_new(desc);
            pango_font_description_free(desc);
            attr->start_index = static_cast<guint>(starts[r]);
            attr->end_index = static_cast<guint>(starts[r] + runs[r].text.size());
            pango_attr_list_insert(attrs, attr);
        }
        if (!runs.empty()) {
            PangoFontDescription* desc = runs[0].font.makeDescription();
            pango_layout_set_font_description(layout, desc);
            pango_font_description_free(desc);
        }
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

        // Grapheme boundaries inside each run; positions only grow, so one run cursor follows.
        gint count = 0;
        const PangoLogAttr* logAttrs = pango_layout_get_log_attrs_readonly(layout, &count);
        const char* p = text.data();
        const char* end = text.data() + text.size();
        std::size_t r = 0;
        for (gint i = 1; i < count && p < end; ++i) {
            p = g_utf8_next_char(p);
            if (p > end) p = end;
            if (!logAttrs[i].is_cursor_position && p != end) continue;
            const auto index = static_cast<std::size_t>(p - text.data());
            // A boundary at the separator's own position ends the run before it.
            while (r + 1 < runs.size() && index > starts[r] + runs[r].text.size()) ++r;
            const std::size_t local = index - starts[r];
            if (local <= runs[r].text.size() && local > shaped->runs_[r].boundaries.back()) {
                shaped->runs_[r].boundaries.push_back(static_cast<std::uint32_t>(local));
            }
        }
        // Which grapheme each byte of the layout's text belongs to (none for the separators),
        // numbered across all runs, so that each glyph's advance is added in constant time.
        constexpr std::uint32_t kNoSlot = UINT32_MAX;
        std::vector<std::uint32_t> slotOfByte(text.size(), kNoSlot);
        std::vector<std::size_t> firstSlot(runs.size());
        std::size_t slots = 0;
        for (std::size_t run = 0; run < runs.size(); ++run) {
            auto& bounds = shaped->runs_[run].boundaries;
            if (bounds.back() != runs[run].text.size()) bounds.push_back(static_cast<std::uint32_t>(runs[run].text.size()));
            firstSlot[run] = slots;
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
                std::fill(slotOfByte.begin() + static_cast<std::ptrdiff_t>(starts[run] + bounds[k]),
                          slotOfByte.begin() + static_cast<std::ptrdiff_t>(starts[run] + bounds[k + 1]),
                          static_cast<std::uint32_t>(slots + k));
            }
            slots += bounds.size();  // the run's last boundary has a slot of its own, always 0
        }
        std::vector<double> advances(slots, 0.0);
        // Each cluster's advance goes to the grapheme it starts in.
        FontSystem::forEachCluster(layout, [&](std::size_t, std::size_t index, double advance) {
            if (index < slotOfByte.size() && slotOfByte[index] != kNoSlot) advances[slotOfByte[index]] += advance;
        });
        g_object_unref(layout);
        for (std::size_t run = 0; run < runs.size(); ++run) {
            auto& positions = shaped->runs_[run].positions;
            positions.resize(shaped->runs_[run].boundaries.size());
            double x = 0;
            for (std::size_t k = 0; k < positions.size(); ++k) {
                positions[k] = x;
                x += advances[firstSlot[run] + k];
            }
        }
    }
    std::shared_ptr<const ShapedText> result = std::move(shaped);
    {
        std::lock_guard lock(cache.mutex);
        const std::size_t valueBytes = result->bytes();
        cache.entries.store(std::move(key), result, valueBytes);
    }
    return result;
}

void ShapedText::setCacheByteBudget(std::size_t bytes)
{
    ShapeCache& cache = shapeCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.setByteBudget(bytes);
}

std::size_t ShapedText::cacheByteBudget()
{
    ShapeCache& cache = shapeCache();
    std::lock_guard lock(cache.mutex);
    return cache.entries.byteBudget();
}

std::size_t ShapedText::cacheBytes()
{
    ShapeCache& cache = shapeCache();
    std::lock_guard lock(cache.mutex);
    return cache.entries.bytes();
}

void ShapedText::clearCache()
{
    ShapeCache& cache = shapeCache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
}

}  // namespace gfx
