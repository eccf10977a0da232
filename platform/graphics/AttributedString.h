#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace gfx {

class Context;

// The least attributed text: a UTF-8 string in one font with runs of foreground colour over
// byte ranges (a later run wins where runs overlap). Measured and drawn through Pango
// attributes, wrapped by words to a width. A plain value; measuring is safe on any thread,
// drawing on the context's thread.
class AttributedString {
public:
    AttributedString() = default;
    // The whole text in `color`.
    explicit AttributedString(std::string text, Color color = Color::blackColor());

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    const Font& font() const { return font_; }
    // The font of the whole text.
    void setFont(const Font& font) { font_ = font; }

    // Colours the bytes [start, start + length) (cut to the text).
    void addColor(Color color, std::size_t start, std::size_t length);
    // The colour of the byte at `offset` (black where no run covers it).
    Color colorAt(std::size_t offset) const;

    // The size the text needs wrapped by words to `constraint.width` (no wrapping when 0 or
    // less), keeping the lines that fit `constraint.height` (all when 0 or less, at least one).
    Size suggestedSize(Size constraint) const;
    // Draws the text wrapped to the rectangle's width from its top-left corner, the lines that
    // fit its height (at least one), through the context's alpha, blend mode and shadow.
    void drawInRect(Context& context, const Rect& rect) const;

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    struct Run {
        std::size_t start = 0;
        std::size_t end = 0;
        Color color;
        friend bool operator==(const Run&, const Run&) = default;
    };
    std::string text_;
    Font font_;
    std::vector<Run> runs_;
};

}  // namespace gfx
