/*
 * Measures and draws multi-coloured text through Pango. Text is made valid UTF-8 on construction,
 * and colours are kept as byte ranges in the order they were added, later ones covering earlier
 * ones. Measuring and drawing build their layout with the same helper and pick lines with the same
 * rule, so they agree on wrapping and on what fits. Both hold the font system's lock from creating
 * the layout until releasing it.
 */
#include "platform/graphics/AttributedString.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

#include "platform/graphics/Context.h"
#include "platform/graphics/FontSystem.h"

namespace gfx {

namespace {

// Repair can change the byte count, so run offsets refer to the stored text and not to the string
// passed in.
std::string validUtf8(std::string text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Clamping comes first because a component above 1 would wrap in 16 bits. For example, 0.5 gives
// 32767.5, rounded to 32768.
guint16 channel(double component) { return static_cast<guint16>(std::lround(std::clamp(component, 0.0, 1.0) * 65535)); }

// One laid-out line: its Pango line and its logical box in the layout (points).
struct PlacedLine {
    // Borrowed from the layout, so it must not be used after the layout is released.
    PangoLayoutLine* line;
    Rect box;
    double baseline;
};

// The lines of `layout` that fit `height` (all when 0 or less; at least one).
std::vector<PlacedLine> linesThatFit(PangoLayout* layout, double height)
{
    std::vector<PlacedLine> lines;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const Rect box(double(logical.x) / PANGO_SCALE, double(logical.y) / PANGO_SCALE,
                       double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE);
        if (height > 0 && !lines.empty() && box.maxY() > height + 1e-6) break;
        lines.push_back({pango_layout_iter_get_line_readonly(iter), box,
                         double(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

Size extentOf(const std::vector<PlacedLine>& lines)
{
    Size size{0, 0};
    for (const PlacedLine& l : lines) {
        size.width = std::max(size.width, l.box.width());
        // The last line's bottom is the height, which takes in any spacing between lines that a
        // sum of box heights would miss.
        size.height = l.box.maxY();
    }
    return size;
}

}  // namespace

AttributedString::AttributedString(std::string text, Color color) : text_(validUtf8(std::move(text)))
{
    // This base run covers the whole text, so later runs only have to describe where the colour
    // differs. Empty text gets no run.
    addColor(color, 0, text_.size());
}

void AttributedString::addColor(Color color, std::size_t start, std::size_t length)
{
    start = std::min(start, text_.size());
    // Limiting the length to what remains keeps start + length from overflowing: in 10 bytes,
    // start 4 with the largest size_t ends at 10.
    const std::size_t end = start + std::min(length, text_.size() - start);
    if (end > start) runs_.push_back({start, end, color});
}

Color AttributedString::colorAt(std::size_t offset) const
{
    // Searching from the newest run makes the last colour added win, matching how the layout
    // applies them.
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        if (offset >= run->start && offset < run->end) return run->color;
    }
    return Color::blackColor();
}

// A layout of the text and its colour runs wrapped to `width`; the caller holds the font
// system's lock and unrefs the layout.
static PangoLayout* attributedLayoutLocked(const std::string& text, PangoFontDescription* desc,
                                           const std::vector<std::tuple<std::size_t, std::size_t, Color>>& runs,
                                           double width)
{
    PangoLayout* layout = pango_layout_new(FontSystem::instance().context());
    pango_layout_set_font_description(layout, desc);
    PangoAttrList* attrs = pango_attr_list_new();
    // Wrapping may break inside a word, where Pango could otherwise insert a hyphen that is not in
    // the text.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    for (const auto& [start, end, color] : runs) {
        PangoAttribute* fg =
            pango_attr_foreground_new(channel(color.red()), channel(color.green()), channel(color.blue()));
        // Pango takes an alpha of 0 as not set and would draw the text opaque, so a fully clear
        // colour becomes 1 of 65535.
        PangoAttribute* alpha = pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(color.alpha())));
        for (PangoAttribute* a : {fg, alpha}) {
            a->start_index = static_cast<guint>(start);
            a->end_index = static_cast<guint>(end);
            // The list takes ownership of the attribute and replaces overlapping ones of the same
            // type, so runs must be fed in the order they were added.
            pango_attr_list_change(attrs, a);
        }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    if (width > 0) {
        // The cap keeps the product within an int: 1e6 * 1024 is about 1.02e9. A width of 0 or
        // less skips this and leaves lines unwrapped.
        pango_layout_set_width(layout, static_cast<int>(std::floor(std::min(width, 1e6) * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

Size AttributedString::suggestedSize(Size constraint) const
{
    if (text_.empty()) return {0, 0};
    std::vector<std::tuple<std::size_t, std::size_t, Color>> runs;
    for (const Run& r : runs_) runs.emplace_back(r.start, r.end, r.color);
    PangoFontDescription* desc = font_.makeDescription();
    std::lock_guard lock(FontSystem::instance().mutex());
    PangoLayout* layout = attributedLayoutLocked(text_, desc, runs, constraint.width);
    const Size size = extentOf(linesThatFit(layout, constraint.height));
    g_object_unref(layout);
    pango_font_description_free(desc);
    return size;
}

void AttributedString::drawInRect(Context& context, const Rect& rect) const
{
    if (text_.empty()) return;
    std::vector<std::tuple<std::size_t, std::size_t, Color>> runs;
    for (const Run& r : runs_) runs.emplace_back(r.start, r.end, r.color);
    const double m = font_.pointSize();
    // Glyphs can reach outside their line boxes, so the extent is widened by one point size on
    // each side.
    const Rect extent(rect.minX() - m, rect.minY() - m, rect.width() + 2 * m, rect.height() + 2 * m);
    PangoFontDescription* desc = font_.makeDescription();
    // The callback captures locals by reference and uses desc, so it has to run before drawWith
    // returns and desc is freed.
    context.drawWith(
        [&](cairo_t* c) {
            // Clearing the path keeps earlier segments out of this drawing; the second call below
            // drops the current point left by the last move.
            cairo_new_path(c);
            cairo_set_source_rgba(c, 0, 0, 0, 1);
            std::lock_guard lock(FontSystem::instance().mutex());
            PangoLayout* layout = attributedLayoutLocked(text_, desc, runs, rect.width());
            for (const PlacedLine& l : linesThatFit(layout, rect.height())) {
                // Pango draws a line from its baseline, not its top, so y uses the baseline, while
                // x follows the line's own offset in the layout.
                cairo_move_to(c, rect.minX() + l.box.minX(), rect.minY() + l.baseline);
                pango_cairo_show_layout_line(c, l.line);
            }
            g_object_unref(layout);
            cairo_new_path(c);
        },
        &extent);
    pango_font_description_free(desc);
}

}  // namespace gfx
