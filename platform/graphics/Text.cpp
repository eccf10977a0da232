#include "platform/graphics/Text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/graphics/Context.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/TextCache.h"

namespace gfx {

namespace {

constexpr const char* kEllipsis = "\u2026";

// Valid UTF-8 (invalid sequences replaced by U+FFFD).
std::string sanitize(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

bool isBreakSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string rtrim(std::string s)
{
    while (!s.empty() && isBreakSpace(s.back())) s.pop_back();
    return s;
}

bool isTruncation(LineBreakMode mode)
{
    return mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
           mode == LineBreakMode::MiddleTruncation;
}

// A Pango description held for one call.
struct Description {
    explicit Description(const Font& font) : d(font.makeDescription()) {}
    ~Description() { pango_font_description_free(d); }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    PangoFontDescription* d;
};

// The helpers below run with the font system's lock held.

PangoLayout* newLayout(const Description& desc, const std::string& text)
{
    PangoLayout* layout = pango_layout_new(FontSystem::instance().context());
    pango_layout_set_font_description(layout, desc.d);
    // Lines broken inside a word end where the characters end, without an added hyphen.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

double widthLocked(const Description& desc, const std::string& text)
{
    if (text.empty()) return 0;
    PangoLayout* layout = newLayout(desc, text);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

struct WrappedLine {
    std::size_t start = 0;
    std::size_t length = 0;
};

// A layout of the text wrapped to `width` (none when 0 or less) by `mode` (truncation and clip
// modes wrap by words); the caller unrefs it.
PangoLayout* wrappedLayoutLocked(const Description& desc, const std::string& text, double width, LineBreakMode mode)
{
    PangoLayout* layout = newLayout(desc, text);
    if (width > 0) {
        // Pango takes the width as an int of 1/1024 points; wider than this is no wrapping at all.
        constexpr double kWidestWrap = 1e6;
        pango_layout_set_width(layout, static_cast<int>(std::floor(std::min(width, kWidestWrap) * PANGO_SCALE)));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

// The lines of a layout; one empty line for a layout without any.
std::vector<WrappedLine> linesOf(PangoLayout* layout)
{
    std::vector<WrappedLine> lines;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        lines.push_back({static_cast<std::size_t>(line->start_index), static_cast<std::size_t>(line->length)});
    }
    if (lines.empty()) lines.push_back({});
    return lines;
}

std::vector<WrappedLine> wrapLocked(const Description& desc, const std::string& text, double width,
                                    LineBreakMode mode)
{
    if (text.empty()) return {WrappedLine{}};
    PangoLayout* layout = wrappedLayoutLocked(desc, text, width, mode);
    std::vector<WrappedLine> lines = linesOf(layout);
    g_object_unref(layout);
    return lines;
}

// Byte offsets of the grapheme boundaries of `text`, 0 and text.size() included.
std::vector<std::size_t> boundariesLocked(const Description& desc, const std::string& text)
{
    std::vector<std::size_t> out;
    PangoLayout* layout = newLayout(desc, text);
    gint count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (gint i = 0; i < count; ++i) {
        if (attrs[i].is_cursor_position || i == 0 || p == end) out.push_back(static_cast<std::size_t>(p - text.data()));
        if (p == end) break;
        p = g_utf8_next_char(p);
    }
    g_object_unref(layout);
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    return out;
}

// The largest k in [lo, hi] for which fits(k) holds, fits being monotone (true then false);
// lo - 1 when none does.
template <typename Fits>
long largestFitting(long lo, long hi, Fits fits)
{
    long best = lo - 1;
    while (lo <= hi) {
        const long mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

std::string fitLineLocked(const Description& desc, const std::string& text, double width, LineBreakMode mode)
{
    if (mode == LineBreakMode::Clip) return text;
    if (!isTruncation(mode)) {
        const std::vector<WrappedLine> lines = wrapLocked(desc, text, width, mode);
        if (lines.size() < 2) return text;
        return rtrim(text.substr(0, lines[1].start));
    }
    if (widthLocked(desc, text) <= width) return text;
    const std::vector<std::size_t> b = boundariesLocked(desc, text);
    const long n = static_cast<long>(b.size()) - 1;  // graphemes
    auto fits = [&](const std::string& candidate) { return widthLocked(desc, candidate) <= width; };
    if (mode == LineBreakMode::TailTruncation) {
        const long k = largestFitting(0, n - 1, [&](long k) { return fits(rtrim(text.substr(0, b[k])) + kEllipsis); });
        return rtrim(text.substr(0, b[std::max(0L, k)])) + kEllipsis;
    }
    if (mode == LineBreakMode::HeadTruncation) {
        // k graphemes kept from the end.
        const long k = largestFitting(0, n - 1, [&](long k) { return fits(kEllipsis + text.substr(b[n - k])); });
        return kEllipsis + text.substr(b[n - std::max(0L, k)]);
    }
    auto middle = [&](long k) {
        const long head = (k + 1) / 2, tail = k / 2;
        return text.substr(0, b[head]) + kEllipsis + text.substr(b[n - tail]);
    };
    const long k = largestFitting(0, n - 1, [&](long k) { return fits(middle(k)); });
    return middle(std::max(0L, k));
}

struct ShownLine {
    std::string text;
    double width = 0;
};

// The lines of the text wrapped to `width` by `mode` as they are shown: a wrapped line without
// the spaces it broke at, a hard break not shown. Each line's width is read from the one
// wrapped layout (the advances of its shown clusters), not from a layout of its own.
std::vector<ShownLine> wrappedLinesLocked(const Description& desc, const std::string& text, double width,
                                          LineBreakMode mode)
{
    std::vector<ShownLine> out;
    if (text.empty()) {
        out.push_back({});
        return out;
    }
    PangoLayout* layout = wrappedLayoutLocked(desc, text, width, mode);
    const std::vector<WrappedLine> lines = linesOf(layout);
    std::vector<std::size_t> shownEnd(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t end = i + 1 < lines.size() ? lines[i + 1].start : text.size();
        std::size_t e = end;
        if (i + 1 < lines.size()) {
            while (e > lines[i].start && isBreakSpace(text[e - 1])) --e;
        } else {
            while (e > lines[i].start && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
        }
        shownEnd[i] = e;
        out.push_back({text.substr(lines[i].start, e - lines[i].start), 0});
    }
    FontSystem::forEachCluster(layout, [&](std::size_t line, std::size_t index, double advance) {
        if (line < out.size() && index < shownEnd[line]) out[line].width += advance;
    });
    g_object_unref(layout);
    return out;
}

// The lines the text shows when wrapped to `width` with at most `maxLines` lines (0: all).
std::vector<ShownLine> shownLinesLocked(const Description& desc, const std::string& text, double width,
                                        std::size_t maxLines, LineBreakMode mode)
{
    std::vector<ShownLine> lines = wrappedLinesLocked(desc, text, width, mode);
    const std::size_t all = lines.size();
    const std::size_t shown = maxLines == 0 ? all : std::min(maxLines, all);
    if (shown < all && isTruncation(mode)) {
        // The last kept line says that text is left over, even when what remains would fit.
        const std::vector<WrappedLine> starts = wrapLocked(desc, text, width, mode);
        std::string line = fitLineLocked(desc, rtrim(oneLine(text.substr(starts[shown - 1].start))), width, mode);
        if (line.find(kEllipsis) == std::string::npos) line = fitLineLocked(desc, line + " " + kEllipsis, width, mode);
        lines[shown - 1] = {line, widthLocked(desc, line)};
    }
    lines.resize(shown);
    return lines;
}

double lineAdvance(const Font& font) { return font.ascender() - font.descender(); }

std::size_t linesThatFit(double height, double advance)
{
    if (!(height > 0) || !std::isfinite(height) || advance <= 0) return 0;
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(height / advance + 1e-6)));
}

// Draws `lines` from `origin`, each aligned within `width` (left when width <= 0), optionally
// clipped to `clipRect`; keeps the context's current path.
void drawLines(Context& context, const Description& desc, const std::vector<ShownLine>& lines, Point origin,
               double width, double advance, TextAlignment alignment, const Rect* clipRect)
{
    cairo_t* cr = context.cairo();
    cairo_path_t* savedPath = cairo_copy_path(cr);
    cairo_new_path(cr);
    const Color fill = context.fillColor();
    context.drawWith([&](cairo_t* c) {
        if (clipRect) {
            cairo_rectangle(c, clipRect->origin.x, clipRect->origin.y, clipRect->size.width, clipRect->size.height);
            cairo_clip(c);
        }
        cairo_set_source_rgba(c, fill.red(), fill.green(), fill.blue(), fill.alpha());
        FontSystem& system = FontSystem::instance();
        std::lock_guard lock(system.mutex());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text.empty()) continue;
            double x = origin.x;
            if (width > 0 && alignment == TextAlignment::Center) x += (width - lines[i].width) / 2;
            if (width > 0 && alignment == TextAlignment::Right) x += width - lines[i].width;
            PangoLayout* layout = newLayout(desc, lines[i].text);
            cairo_move_to(c, x, origin.y + advance * static_cast<double>(i));
            pango_cairo_show_layout(c, layout);
            g_object_unref(layout);
        }
        cairo_new_path(c);
    });
    cairo_new_path(cr);
    if (savedPath->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, savedPath);
    cairo_path_destroy(savedPath);
}

Size extentOf(const std::vector<ShownLine>& lines, double advance)
{
    double w = 0;
    for (const ShownLine& l : lines) w = std::max(w, l.width);
    return {w, advance * static_cast<double>(lines.size())};
}

}  // namespace

TextCache& Text::cache()
{
    static TextCache* cache = new TextCache();
    return *cache;
}

Size Text::sizeOf(std::string_view text, const Font& font)
{
    if (text.empty()) return {};
    const std::string fontKey = font.cacheKey();
    if (auto hit = cache().find(fontKey, "line", text)) return *hit;
    const double advance = lineAdvance(font);
    const std::string line = oneLine(sanitize(text));
    Size size;
    {
        Description desc(font);
        std::lock_guard lock(FontSystem::instance().mutex());
        size = {widthLocked(desc, line), advance};
    }
    cache().store(fontKey, "line", text, size);
    return size;
}

Size Text::sizeOf(std::string_view text, const Font& font, Size constraint, LineBreakMode mode)
{
    if (text.empty()) return {};
    const std::string fontKey = font.cacheKey();
    char constraintKey[96];
    std::snprintf(constraintKey, sizeof constraintKey, "%.4f,%.4f,%d", constraint.width, constraint.height,
                  static_cast<int>(mode));
    if (auto hit = cache().find(fontKey, constraintKey, text)) return *hit;
    const double advance = lineAdvance(font);
    const std::string valid = sanitize(text);
    Size size;
    {
        Description desc(font);
        std::lock_guard lock(FontSystem::instance().mutex());
        size = extentOf(shownLinesLocked(desc, valid, constraint.width, linesThatFit(constraint.height, advance), mode),
                        advance);
    }
    cache().store(fontKey, constraintKey, text, size);
    return size;
}

std::vector<std::size_t> Text::lineStarts(std::string_view text, const Font& font, double width, LineBreakMode mode)
{
    const std::string valid = sanitize(text);
    Description desc(font);
    std::lock_guard lock(FontSystem::instance().mutex());
    std::vector<std::size_t> starts;
    for (const WrappedLine& line : wrapLocked(desc, valid, width, mode)) starts.push_back(line.start);
    return starts;
}

std::string Text::fitLine(std::string_view text, const Font& font, double width, LineBreakMode mode)
{
    const std::string line = oneLine(sanitize(text));
    Description desc(font);
    std::lock_guard lock(FontSystem::instance().mutex());
    return fitLineLocked(desc, line, width, mode);
}

double Text::fittingFontSize(std::string_view text, const Font& font, double width, double minSize)
{
    const double own = font.pointSize();
    minSize = std::min(std::max(1.0, minSize), own);
    const double full = sizeOf(text, font).width;
    if (full <= width || full <= 0) return own;
    // Widths are linear in the size, so the proportional size is nearly right; step down from it.
    double size = std::max(minSize, std::floor(own * width / full * 2) / 2);
    while (size > minSize && sizeOf(text, font.withSize(size)).width > width) size = std::max(minSize, size - 0.5);
    return size;
}

Size Text::drawAtPoint(Context& context, std::string_view text, Point point, const Font& font)
{
    if (text.empty()) return {};
    const double advance = lineAdvance(font);
    const std::string line = oneLine(sanitize(text));
    Description desc(font);
    std::vector<ShownLine> lines;
    {
        std::lock_guard lock(FontSystem::instance().mutex());
        lines.push_back({line, widthLocked(desc, line)});
    }
    drawLines(context, desc, lines, point, 0, advance, TextAlignment::Left, nullptr);
    return extentOf(lines, advance);
}

Size Text::drawAtPoint(Context& context, std::string_view text, Point point, double width, const Font& font,
                       LineBreakMode mode)
{
    if (text.empty()) return {};
    const double advance = lineAdvance(font);
    const std::string line = oneLine(sanitize(text));
    Description desc(font);
    std::vector<ShownLine> lines;
    {
        std::lock_guard lock(FontSystem::instance().mutex());
        const std::string shown = fitLineLocked(desc, line, width, mode);
        lines.push_back({shown, widthLocked(desc, shown)});
    }
    const Rect clip(point.x, point.y, std::max(0.0, width), advance);
    drawLines(context, desc, lines, point, 0, advance, TextAlignment::Left, mode == LineBreakMode::Clip ? &clip : nullptr);
    Size size = extentOf(lines, advance);
    size.width = std::min(size.width, std::max(0.0, width));
    return size;
}

Size Text::drawAtPoint(Context& context, std::string_view text, Point point, double width, const Font& font,
                       double minFontSize, double* actualFontSize, LineBreakMode mode)
{
    const double size = fittingFontSize(text, font, width, minFontSize);
    if (actualFontSize) *actualFontSize = size;
    return drawAtPoint(context, text, point, width, font.withSize(size), mode);
}

Size Text::drawInRect(Context& context, std::string_view text, const Rect& rect, const Font& font, LineBreakMode mode,
                      TextAlignment alignment)
{
    if (text.empty()) return {};
    const Rect r = rect.standardized();
    const double advance = lineAdvance(font);
    const std::string valid = sanitize(text);
    Description desc(font);
    std::vector<ShownLine> lines;
    {
        std::lock_guard lock(FontSystem::instance().mutex());
        lines = shownLinesLocked(desc, valid, r.size.width, std::max<std::size_t>(1, linesThatFit(r.size.height, advance)),
                                 mode);
    }
    drawLines(context, desc, lines, r.origin, r.size.width, advance, alignment,
              mode == LineBreakMode::Clip ? &r : nullptr);
    return extentOf(lines, advance);
}

}  // namespace gfx
