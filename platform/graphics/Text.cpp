#include "platform/graphics/Text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/graphics/Context.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/LruCache.h"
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

// A layout of the text in the font, breaking inside a word without a hyphen; with a non-zero
// `ellipsisRise`, each "…" that follows Latin text (or starts the text) is raised by it, and
// *raised (when given) tells whether any was.
PangoLayout* newLayout(const Description& desc, const std::string& text, int ellipsisRise = 0, bool* raised = nullptr)
{
    if (raised) *raised = false;
    PangoLayout* layout = pango_layout_new(FontSystem::instance().context());
    pango_layout_set_font_description(layout, desc.d);
    // Lines broken inside a word end where the characters end, without an added hyphen.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    if (ellipsisRise != 0) {
        // The pinned font centres "…" between the lines, as CJK text sets it; after Latin text
        // (or at a line's start) it is moved down to the baseline. Its width does not change.
        const std::string_view ellipsis = kEllipsis;
        for (std::size_t at = text.find(ellipsis); at != std::string::npos; at = text.find(ellipsis, at + 1)) {
            if (at > 0) {
                const gchar* before = g_utf8_find_prev_char(text.data(), text.data() + at);
                if (before && g_unichar_iswide(g_utf8_get_char(before))) continue;
            }
            if (raised) *raised = true;
            PangoAttribute* rise = pango_attr_rise_new(ellipsisRise);
            rise->start_index = static_cast<guint>(at);
            rise->end_index = static_cast<guint>(at + ellipsis.size());
            pango_attr_list_insert(attrs, rise);
        }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

double logicalWidth(PangoLayout* layout)
{
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

double widthLocked(const Description& desc, const std::string& text)
{
    if (text.empty()) return 0;
    PangoLayout* layout = newLayout(desc, text);
    const double width = logicalWidth(layout);
    g_object_unref(layout);
    return width;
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

// How far (Pango units, up positive) "…" must move for its dots to sit on the baseline like
// a period's: the difference of the two glyphs' ink bottoms. Cached per font; with the lock held.
int ellipsisRiseLocked(const Font& font, const Description& desc)
{
    static std::map<std::string, int> rises;
    const std::string key = font.cacheKey();
    if (auto it = rises.find(key); it != rises.end()) return it->second;
    auto inkBottom = [&](const std::string& text) {
        PangoLayout* layout = newLayout(desc, text);
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        return ink.y + ink.height;
    };
    const int rise = inkBottom(kEllipsis) - inkBottom(".");
    rises.emplace(key, rise < 0 ? rise : 0);
    return rises[key];
}

// The lines a rectangle of text shows (each line's text and width), kept by font, width, line
// limit, break mode and text: a table's rows are drawn again each time they scroll back into
// view, and finding where the lines break shapes the whole text once more. Bounded in bytes,
// least recently used first out; any thread.
class WrappedLinesCache {
public:
    using Lines = std::vector<std::pair<std::string, double>>;
    static constexpr std::size_t kByteBudget = 2 << 20;

    static WrappedLinesCache& instance()
    {
        static auto* cache = new WrappedLinesCache();  // lives for the whole process
        return *cache;
    }

    static std::string keyOf(const Font& font, double width, std::size_t maxLines, LineBreakMode mode,
                             std::string_view text)
    {
        // The width exactly (hexadecimal): two widths a hair apart may break differently.
        char constraint[64];
        std::snprintf(constraint, sizeof constraint, "%a,%zu,%d", width, maxLines, static_cast<int>(mode));
        std::string key = font.cacheKey();
        key.push_back('\x1f');
        key.append(constraint).push_back('\x1f');
        key.append(text);
        return key;
    }

    std::shared_ptr<const Lines> find(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        const auto* hit = entries_.find(key);
        return hit ? *hit : nullptr;
    }

    void store(std::string key, std::shared_ptr<const Lines> lines)
    {
        std::size_t bytes = sizeof(Lines);
        for (const auto& line : *lines) bytes += sizeof(line) + line.first.capacity();
        std::lock_guard lock(mutex_);
        entries_.store(std::move(key), std::move(lines), bytes);
    }

private:
    std::mutex mutex_;
    LruCache<std::shared_ptr<const Lines>> entries_{kByteBudget};
};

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

namespace {

// Whether a truncation mode shows the whole line: what fitLineLocked finds first, read from the
// measurement cache (sizeOf measures the same line), as labels are measured before they draw.
bool truncationKeepsLine(std::string_view text, const Font& font, double width, LineBreakMode mode)
{
    return isTruncation(mode) && Text::sizeOf(text, font).width <= width;
}

}  // namespace

std::string Text::fitLine(std::string_view text, const Font& font, double width, LineBreakMode mode)
{
    const std::string line = oneLine(sanitize(text));
    if (truncationKeepsLine(text, font, width, mode)) return line;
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
    const auto layout = TextLayout::line(text, font);
    layout->draw(context, point);
    return layout->size();
}

Size Text::drawAtPoint(Context& context, std::string_view text, Point point, double width, const Font& font,
                       LineBreakMode mode)
{
    if (text.empty()) return {};
    const auto layout = TextLayout::line(text, font, width, mode);
    layout->draw(context, point);
    return layout->size();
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
    const auto layout = TextLayout::inRect(text, font, r.size, mode, alignment);
    layout->draw(context, r.origin);
    return layout->size();
}

// ------------------------------------------------------------------------------- TextLayout

struct TextLayout::Line {
    PangoLayout* layout = nullptr;  // the line shaped, owned
    double x = 0;                   // from the layout's origin (alignment)
    double top = 0;
};

// The font's metrics are read here, before the font system's lock is taken (they take it).
TextLayout::TextLayout(const Font& font) : font_(font), advance_(lineAdvance(font)), ascender_(font.ascender()) {}

TextLayout::~TextLayout()
{
    if (lines_.empty()) return;
    std::lock_guard lock(FontSystem::instance().mutex());
    for (const Line& line : lines_) g_object_unref(line.layout);
}

// Shapes each shown line once (with its "…" lowered where needed) and places it: lines
// follow at the font's pitch, each aligned within `width` (left when width <= 0). With the
// font system's lock held.
void TextLayout::placeLocked(const std::vector<std::pair<std::string, double>>& shown, double width,
                             TextAlignment alignment)
{
    Description desc(font_);
    const int rise = ellipsisRiseLocked(font_, desc);
    const double advance = advance_;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        size_.width = std::max(size_.width, shown[i].second);
        if (shown[i].first.empty()) continue;
        double x = 0;
        if (width > 0 && alignment == TextAlignment::Center) x = (width - shown[i].second) / 2;
        if (width > 0 && alignment == TextAlignment::Right) x = width - shown[i].second;
        lines_.push_back({newLayout(desc, shown[i].first, rise), x, advance * static_cast<double>(i)});
    }
    size_.height = advance * static_cast<double>(shown.size());
}

// One line shown as it stands, left-aligned. The layout that draws it is the one it is measured
// by: without a raised "…" it holds what widthLocked's layout holds, so it measures the same
// width, and it is shaped once instead of once to measure and again to draw.
void TextLayout::placeLineLocked(const std::string& shown)
{
    size_.height = advance_;
    if (shown.empty()) return;
    Description desc(font_);
    bool raised = false;
    PangoLayout* layout = newLayout(desc, shown, ellipsisRiseLocked(font_, desc), &raised);
    size_.width = raised ? widthLocked(desc, shown) : logicalWidth(layout);
    lines_.push_back({layout, 0, 0});
}

std::shared_ptr<const TextLayout> TextLayout::line(std::string_view text, const Font& font)
{
    std::shared_ptr<TextLayout> layout(new TextLayout(font));
    if (text.empty()) return layout;
    const std::string line = oneLine(sanitize(text));
    std::lock_guard lock(FontSystem::instance().mutex());
    layout->placeLineLocked(line);
    return layout;
}

std::shared_ptr<const TextLayout> TextLayout::line(std::string_view text, const Font& font, double width,
                                                   LineBreakMode mode)
{
    std::shared_ptr<TextLayout> layout(new TextLayout(font));
    if (text.empty()) return layout;
    const std::string line = oneLine(sanitize(text));
    const bool whole = truncationKeepsLine(text, font, width, mode);
    Description desc(font);
    {
        std::lock_guard lock(FontSystem::instance().mutex());
        layout->placeLineLocked(whole ? line : fitLineLocked(desc, line, width, mode));
    }
    layout->size_.width = std::min(layout->size_.width, std::max(0.0, width));
    if (mode == LineBreakMode::Clip) layout->clip_ = Rect(0, 0, std::max(0.0, width), layout->size_.height);
    return layout;
}

std::shared_ptr<const TextLayout> TextLayout::inRect(std::string_view text, const Font& font, Size size,
                                                     LineBreakMode mode, TextAlignment alignment)
{
    std::shared_ptr<TextLayout> layout(new TextLayout(font));
    if (text.empty()) return layout;
    const std::size_t maxLines = std::max<std::size_t>(1, linesThatFit(size.height, lineAdvance(font)));
    WrappedLinesCache& cache = WrappedLinesCache::instance();
    std::string key = WrappedLinesCache::keyOf(font, size.width, maxLines, mode, text);
    std::shared_ptr<const WrappedLinesCache::Lines> shown = cache.find(key);
    const bool found = shown != nullptr;
    Description desc(font);
    {
        std::lock_guard lock(FontSystem::instance().mutex());
        if (!found) {
            auto lines = std::make_shared<WrappedLinesCache::Lines>();
            for (ShownLine& l : shownLinesLocked(desc, sanitize(text), size.width, maxLines, mode))
                lines->emplace_back(std::move(l.text), l.width);
            shown = std::move(lines);
        }
        layout->placeLocked(*shown, size.width, alignment);
    }
    if (!found) cache.store(std::move(key), shown);
    if (mode == LineBreakMode::Clip) layout->clip_ = Rect({0, 0}, size);
    return layout;
}

// Each line is drawn from its baseline (the font's ascender below the line's top, so a line
// with an emoji sits where a plain one does), and at scale 1 or more the baseline is moved to
// the nearest whole device pixel when the transform neither turns nor shears: light hinting
// fits the glyphs to the pixel grid from there, so strokes are crisp. Keeps the context's
// current path.
void TextLayout::draw(Context& context, Point origin) const
{
    if (lines_.empty()) return;
    cairo_t* cr = context.cairo();
    cairo_path_t* savedPath = cairo_copy_path(cr);
    cairo_new_path(cr);
    const Color fill = context.fillColor();
    const double ascender = ascender_;
    // Where the ink can fall: the clip, else the box grown by a font size each way (slanted,
    // emboldened and fallback glyphs reach a little beyond their advances).
    const double m = font_.pointSize();
    const Rect extent = clip_ ? Rect(origin.x + clip_->origin.x, origin.y + clip_->origin.y, clip_->size.width,
                                     clip_->size.height)
                              : Rect(origin.x - m, origin.y - m, size_.width + 2 * m, size_.height + 2 * m);
    context.drawWith(
        [&](cairo_t* c) {
            if (clip_) {
                cairo_rectangle(c, extent.origin.x, extent.origin.y, extent.size.width, extent.size.height);
                cairo_clip(c);
            }
            cairo_set_source_rgba(c, fill.red(), fill.green(), fill.blue(), fill.alpha());
            cairo_matrix_t m;
            cairo_get_matrix(c, &m);
            const bool upright = m.xy == 0 && m.yx == 0 && m.yy > 0;
            std::lock_guard lock(FontSystem::instance().mutex());
            for (const Line& line : lines_) {
                double x = origin.x + line.x, baseline = origin.y + line.top + ascender;
                if (upright) {
                    double dx = x, dy = baseline;
                    cairo_user_to_device(c, &dx, &dy);
                    dy = std::round(dy);
                    cairo_device_to_user(c, &dx, &dy);
                    baseline = dy;
                }
                cairo_move_to(c, x, baseline);
                pango_cairo_show_layout_line(c, pango_layout_get_line_readonly(line.layout, 0));
            }
            cairo_new_path(c);
        },
        &extent);
    cairo_new_path(cr);
    if (savedPath->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, savedPath);
    cairo_path_destroy(savedPath);
}

}  // namespace gfx
