/*
 * Measures, lays out and draws a label's text. Setters that affect the shape of the text drop the
 * cached layout, while those for colour, shadow and state only ask for a redraw. drawRect chooses
 * the text rectangle, and drawTextInRect builds the layout if it is missing or was made for
 * another size, then draws it at a stored offset.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"

namespace ui {

namespace {

// The pitch of wrapped lines (the text layer's line height).
double linePitch(const gfx::Font& font) { return font.ascender() - font.descender(); }

}  // namespace

Label::Label() { setUserInteractionEnabled(false); }

Label::Label(const gfx::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text)
{
    text_ = std::move(text);
    layout_.reset();
    setNeedsDisplay();
}

void Label::setFont(const gfx::Font& font)
{
    font_ = font;
    layout_.reset();
    setNeedsDisplay();
}

// The colour is applied at each draw and is no part of the layout, so the layout is kept.
void Label::setTextColor(gfx::Color color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<gfx::Color> color)
{
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(gfx::TextAlignment alignment)
{
    alignment_ = alignment;
    layout_.reset();
    setNeedsDisplay();
}

void Label::setLineBreakMode(gfx::LineBreakMode mode)
{
    breakMode_ = mode;
    layout_.reset();
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    // A negative count becomes 0, which means no limit on lines.
    lines_ = std::max(0, lines);
    layout_.reset();
    setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    adjusts_ = adjusts;
    layout_.reset();
    setNeedsDisplay();
}

void Label::setMinimumFontSize(double size)
{
    minimumFontSize_ = std::max(0.0, size);
    layout_.reset();
    setNeedsDisplay();
}

void Label::setShadowColor(std::optional<gfx::Color> color)
{
    shadowColor_ = color;
    setNeedsDisplay();
}

void Label::setShadowOffset(gfx::Size offset)
{
    shadowOffset_ = offset;
    setNeedsDisplay();
}

gfx::Size Label::measure(double width, int lines, double maxHeight) const
{
    if (text_.empty()) return {0, 0};
    // One line is measured unwrapped; a positive width only caps the result, since the line will
    // be shortened or shrunk to fit.
    if (lines == 1 || width <= 0) {
        gfx::Size s = gfx::Text::sizeOf(text_, font_);
        if (width > 0) s.width = std::min(s.width, width);
        return s;
    }
    // Half a point of slack lets the last permitted line fit: with a pitch of 20, three lines give
    // 60.5, too little for a fourth. A lower maxHeight wins.
    double height = lines > 0 ? lines * linePitch(font_) + 0.5 : 0;
    if (maxHeight > 0) height = height > 0 ? std::min(height, maxHeight) : maxHeight;
    return gfx::Text::sizeOf(text_, font_, {width, height}, breakMode_);
}

gfx::Rect Label::textRectForBounds(const gfx::Rect& bounds, int numberOfLines) const
{
    const gfx::Size s = measure(bounds.width(), numberOfLines, bounds.height());
    // Text taller than the bounds is cut to their height, so it starts at the top edge instead of
    // above it.
    const double h = std::min(s.height, bounds.height());
    return {bounds.origin.x, bounds.origin.y + (bounds.height() - h) / 2, bounds.width(), h};
}

// The text is laid out once for a size of `rect` and kept until the text, the font, the break
// mode, the line count, the alignment or the size changes: an unchanged label on a new frame
// is drawn from its shaped lines without being measured again.
void Label::drawTextInRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (text_.empty()) return;
    gfx::Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    if (!enabled_) color = color.withAlpha(color.alpha() * 0.44);
    context.setFillColor(color);
    if (shadowColor_) context.setShadow(shadowOffset_, 0, *shadowColor_);
    // Only the size is compared: a label that merely moves reuses its layout, as the origin is
    // added at the draw call.
    if (!layout_ || layoutSize_ != rect.size) {
        layoutSize_ = rect.size;
        layoutOffset_ = {};
        if (lines_ == 1) {
            gfx::Font font = font_;
            if (adjusts_ && minimumFontSize_ > 0) {
                font = font_.withSize(gfx::Text::fittingFontSize(text_, font_, rect.width(), minimumFontSize_));
            }
            // The break mode is applied here, so the layout below gets a line already shortened
            // and merely clips.
            const std::string line = gfx::Text::fitLine(text_, font, rect.width(), breakMode_);
            layout_ = gfx::TextLayout::line(line, font, rect.width(), gfx::LineBreakMode::Clip);
            const double w = layout_->size().width;
            if (alignment_ == gfx::TextAlignment::Center) layoutOffset_.x = (rect.width() - w) / 2;
            if (alignment_ == gfx::TextAlignment::Right) layoutOffset_.x = rect.width() - w;
            layoutOffset_.y = (rect.height() - linePitch(font)) / 2;
        } else {
            layout_ = gfx::TextLayout::inRect(text_, font_, rect.size, breakMode_, alignment_);
        }
    }
    layout_->draw(context, {rect.origin.x + layoutOffset_.x, rect.origin.y + layoutOffset_.y});
}

void Label::drawRect(gfx::Context& context, const gfx::Rect&)
{
    const gfx::Rect b = bounds();
    // A single line gets the full bounds because drawTextInRect centres it vertically; several
    // lines need their rectangle centred first.
    const gfx::Rect r = lines_ == 1 ? b : textRectForBounds(b, lines_);
    drawTextInRect(context, r);
}

gfx::Size Label::sizeThatFits(gfx::Size size) const
{
    if (lines_ == 1) return measure(0, 1, 0);
    // Without a positive width to wrap in, measure falls back to the size of one unwrapped line.
    return measure(size.width > 0 ? size.width : 0, lines_, 0);
}

}  // namespace ui
