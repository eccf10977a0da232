/*
 * Turns a size and two style flags into Pango descriptions, and reads the resolved family and line
 * metrics back from Pango. The constructor bounds the size, so descriptions, cache keys and
 * metrics all work from a finite value of at least 1. Calls on the shared Pango context run under
 * FontSystem's mutex, while finished metrics sit in a process-wide map with a mutex of its own.
 */
#include "platform/graphics/Font.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/graphics/FontSystem.h"

namespace gfx {

// NaN and infinities become 14, and sizes such as 0.5 or -3 become 1. A NaN kept here would break
// the ordering of the map in metrics().
Font::Font(double size, bool bold, bool italic)
    : size_(std::isfinite(size) ? std::max(1.0, size) : 14), bold_(bold), italic_(italic)
{
}

Font Font::systemFont(double pointSize) { return Font(pointSize, false, false); }
Font Font::boldSystemFont(double pointSize) { return Font(pointSize, true, false); }
Font Font::italicSystemFont(double pointSize) { return Font(pointSize, false, true); }
Font Font::withSize(double pointSize) const { return Font(pointSize, bold_, italic_); }

std::string Font::cacheKey() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f%s%s", size_, bold_ ? "b" : "", italic_ ? "i" : "");
    return buf;
}

PangoFontDescription* Font::makeDescription() const
{
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, FontSystem::kFamily);
    pango_font_description_set_weight(d, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, size_ * PANGO_SCALE);
    return d;
}

std::string Font::familyName() const
{
    FontSystem& system = FontSystem::instance();
    std::lock_guard lock(system.mutex());
    PangoFontDescription* d = makeDescription();
    PangoFont* font = pango_context_load_font(system.context(), d);
    pango_font_description_free(d);
    if (!font) return {};
    PangoFontDescription* actual = pango_font_describe(font);
    // The string belongs to `actual`, so it is copied before that is freed.
    std::string family = pango_font_description_get_family(actual) ? pango_font_description_get_family(actual) : "";
    pango_font_description_free(actual);
    g_object_unref(font);
    return family;
}

Font::Metrics Font::metrics() const
{
    // Keyed by the size and style themselves: layouts read metrics for every line and frame.
    static std::mutex cacheMutex;
    static std::map<std::tuple<double, bool, bool>, Metrics> cache;
    const std::tuple<double, bool, bool> key{size_, bold_, italic_};
    {
        std::lock_guard lock(cacheMutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // The cache lock is released by now, so the two mutexes are never held together. Two threads
    // may compute the same entry; emplace keeps the first.
    Metrics m;
    {
        FontSystem& system = FontSystem::instance();
        std::lock_guard lock(system.mutex());
        PangoFontDescription* d = makeDescription();
        PangoFontMetrics* pm = pango_context_get_metrics(system.context(), d, nullptr);
        pango_font_description_free(d);
        if (pm) {
            const double ascent = static_cast<double>(pango_font_metrics_get_ascent(pm)) / PANGO_SCALE;
            const double descent = static_cast<double>(pango_font_metrics_get_descent(pm)) / PANGO_SCALE;
            const double height = static_cast<double>(pango_font_metrics_get_height(pm)) / PANGO_SCALE;
            m.ascender = ascent;
            m.descender = -descent;
            // Ascent 13, descent 3 and height 18 leave 2; a height below their sum gives 0.
            m.leading = std::max(0.0, height - ascent - descent);
            pango_font_metrics_unref(pm);
        }
    }
    std::lock_guard lock(cacheMutex);
    cache.emplace(key, m);
    return m;
}

double Font::ascender() const { return metrics().ascender; }
double Font::descender() const { return metrics().descender; }
double Font::leading() const { return metrics().leading; }
// Descender is negative, so 13 and -3 give 17. Leading is not included.
double Font::lineHeight() const { return ascender() - descender() + 1; }

}  // namespace gfx
