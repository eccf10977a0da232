#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/View.h"

namespace ui {

// A read-only text: one line (truncated by its break mode, or shrunk down to a minimum font
// size) or several, centred vertically in the bounds as the toolkit does. No background and
// no touches by default. Main thread only.
class Label : public View {
public:
    Label();
    explicit Label(const gfx::Rect& frame);

    const char* className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    gfx::Color textColor() const { return textColor_; }
    void setTextColor(gfx::Color color);
    std::optional<gfx::Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<gfx::Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment alignment);
    gfx::LineBreakMode lineBreakMode() const { return breakMode_; }
    void setLineBreakMode(gfx::LineBreakMode mode);
    // 0: as many lines as the height allows.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    std::optional<gfx::Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color);
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset);

    // Where the text goes within `bounds`: the measured text's height, centred vertically.
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds, int numberOfLines) const;
    // Draws the text into `rect` with the label's font, colour, shadow and break mode.
    virtual void drawTextInRect(gfx::Context& context, const gfx::Rect& rect);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    // The text's size within `size`'s width (one line: unbounded) and the line count.
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    // The size of the text in `width` (0: one line) with at most `lines` lines (0: any).
    gfx::Size measure(double width, int lines, double maxHeight) const;

    std::string text_;
    gfx::Font font_ = gfx::Font::systemFont(17);
    gfx::Color textColor_ = gfx::Color::blackColor();
    std::optional<gfx::Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    gfx::LineBreakMode breakMode_ = gfx::LineBreakMode::TailTruncation;
    int lines_ = 1;
    bool adjusts_ = false;
    double minimumFontSize_ = 0;
    std::optional<gfx::Color> shadowColor_;
    gfx::Size shadowOffset_{0, -1};
    // The text laid out for the last size drawn, and where it goes in the text rectangle.
    std::shared_ptr<const gfx::TextLayout> layout_;
    gfx::Size layoutSize_;
    gfx::Point layoutOffset_;
};

}  // namespace ui
