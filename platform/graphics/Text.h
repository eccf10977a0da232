#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace gfx {

class Context;
class TextCache;

// How text that does not fit is broken or cut, as the toolkit's line break modes.
enum class LineBreakMode {
    WordWrap,          // break between words; a word longer than the line breaks between characters
    CharacterWrap,     // break between any two characters
    Clip,              // wrap by words; what does not fit is cut off at the edge
    HeadTruncation,    // "…" replaces the start of the last visible line
    TailTruncation,    // "…" replaces the end of the last visible line
    MiddleTruncation,  // "…" replaces the middle of the last visible line
};

enum class TextAlignment { Left, Center, Right };

// String measuring and drawing the way the toolkit does it, on Pango with the pinned font set.
//
// Text is UTF-8 (invalid sequences are replaced by U+FFFD first; byte offsets returned refer to
// the text as given when it is valid). Sizes are in points and not rounded, so the widths of
// the parts of a line add up to the line's width (up to kerning across the cut). A line is as
// high as the font's ascender minus its descender; lines follow each other at that pitch.
// Empty text measures {0, 0}.
//
// Measuring is safe on any thread (Pango is used under one lock); drawing uses the context's
// fill colour, alpha, blend mode and shadow, on the context's thread.
class Text {
public:
    // The size of the text on one line; line breaks count as spaces.
    static Size sizeOf(std::string_view text, const Font& font);
    // The size of the text wrapped to `constraint.width` (no wrapping when it is 0 or less)
    // by `mode` (truncation and clip modes wrap by words), keeping only the lines that fit in
    // `constraint.height` (at least one; all when the height is 0 or less). With a truncation
    // mode and lines left over, the last kept line is measured truncated.
    static Size sizeOf(std::string_view text, const Font& font, Size constraint, LineBreakMode mode);

    // The byte offset at which each line starts when the text is wrapped to `width` by `mode`
    // (truncation and clip modes wrap by words); {0} for text that fits on one line or is empty.
    static std::vector<std::size_t> lineStarts(std::string_view text, const Font& font, double width,
                                               LineBreakMode mode);
    // The text as one line shows it in `width` points: truncated with "…" by a truncation mode,
    // unchanged by Clip, the first wrapped line by a wrap mode. Line breaks count as spaces.
    static std::string fitLine(std::string_view text, const Font& font, double width, LineBreakMode mode);
    // The largest size, between `minSize` and the font's own, at which the text fits on one
    // line in `width` (tried in half-point steps downwards); `minSize` when nothing fits.
    static double fittingFontSize(std::string_view text, const Font& font, double width, double minSize);

    // Draws the text on one line with its top-left corner at `point`; returns its size.
    static Size drawAtPoint(Context& context, std::string_view text, Point point, const Font& font);
    // Draws one line at most `width` wide, fitted by `mode` (see fitLine; Clip cuts at the
    // width); returns the size drawn.
    static Size drawAtPoint(Context& context, std::string_view text, Point point, double width, const Font& font,
                            LineBreakMode mode);
    // Like the above, first shrinking the font down to `minFontSize` to make the text fit;
    // the size used is stored in *actualFontSize when given.
    static Size drawAtPoint(Context& context, std::string_view text, Point point, double width, const Font& font,
                            double minFontSize, double* actualFontSize, LineBreakMode mode);
    // Draws the text wrapped to the rectangle's width, as many lines as fit its height (at least
    // one), each aligned; truncation modes cut the last line when text is left over, Clip cuts
    // at the rectangle's edges. Returns the size of what was drawn.
    static Size drawInRect(Context& context, std::string_view text, const Rect& rect, const Font& font,
                           LineBreakMode mode = LineBreakMode::WordWrap,
                           TextAlignment alignment = TextAlignment::Left);

    // The measurement cache sizeOf() uses.
    static TextCache& cache();
};

// Text measured, fitted, wrapped and shaped once, to be drawn as often as needed: what a view
// keeps between frames so that unchanged text is not laid out again. Draws exactly what the
// matching Text::drawAtPoint or Text::drawInRect call draws.
//
// Immutable once made; made and dropped on any thread, drawn on the context's thread.
class TextLayout {
public:
    // As Text::drawAtPoint(context, text, point, font) lays it out.
    static std::shared_ptr<const TextLayout> line(std::string_view text, const Font& font);
    // As Text::drawAtPoint(context, text, point, width, font, mode) lays it out.
    static std::shared_ptr<const TextLayout> line(std::string_view text, const Font& font, double width,
                                                  LineBreakMode mode);
    // As Text::drawInRect lays it out in a rectangle of `size`.
    static std::shared_ptr<const TextLayout> inRect(std::string_view text, const Font& font, Size size,
                                                    LineBreakMode mode, TextAlignment alignment);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The size of what is drawn (as the Text call returns it).
    Size size() const { return size_; }
    // Draws with the layout's top-left corner at `origin`, in the context's fill colour, alpha,
    // blend mode and shadow.
    void draw(Context& context, Point origin) const;

private:
    struct Line;
    explicit TextLayout(const Font& font);
    void placeLocked(const std::vector<std::pair<std::string, double>>& shown, double width, TextAlignment alignment);
    void placeLineLocked(const std::string& shown);

    Font font_;
    double advance_ = 0;   // the line pitch
    double ascender_ = 0;
    Size size_;
    std::optional<Rect> clip_;  // from the origin, for Clip
    std::vector<Line> lines_;
};

}  // namespace gfx
