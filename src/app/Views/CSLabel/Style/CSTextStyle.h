#pragma once

#include <optional>
#include <string>

#include "app/Views/CSLabel/Style/CSStyle.h"
#include "platform/graphics/Font.h"

// Draws the delegate's text (or lets the delegate draw its content) with a font, colour,
// shadow, alignment and line-break mode. Codes: textAlignment 0 left, 1 centre, 2 right;
// verticalAlignment 0 centre, 1 top, 2 bottom, 3 fill; lineBreakMode 0 word wrap, 1 character
// wrap, 2 clip, 3 head, 4 tail, 5 middle truncation.
class CSTextStyle : public CSStyle {
public:
    CSTextStyle() = default;
    const char* className() const override { return "CSTextStyle"; }

    static std::shared_ptr<CSTextStyle> styleWithFontnext(gfx::Font font, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle> styleWithColornext(gfx::Color color, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle> styleWithFontcolornext(gfx::Font font, gfx::Color color,
                                                               std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle> styleWithFontcolortextAlignmentnext(gfx::Font font, gfx::Color color,
                                                                            int textAlignment,
                                                                            std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle> styleWithFontcolorshadowColorshadowOffsetnext(
        gfx::Font font, gfx::Color color, gfx::Color shadowColor, gfx::Size shadowOffset, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle> styleWithFontcolorminimumFontSizeshadowColorshadowOffsetnext(
        gfx::Font font, gfx::Color color, double minimumFontSize, gfx::Color shadowColor, gfx::Size shadowOffset,
        std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSTextStyle>
    styleWithFontcolorminimumFontSizeshadowColorshadowOffsettextAlignmentverticalAlignmentlineBreakModenumberOfLinesnext(
        gfx::Font font, gfx::Color color, double minimumFontSize, gfx::Color shadowColor, gfx::Size shadowOffset,
        int textAlignment, int verticalAlignment, int lineBreakMode, int numberOfLines, std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;
    gfx::Size addToSizecontext(gfx::Size size, CSStyleContext* context) const override;

    // The text's size: one line when numberOfLines is 1, else wrapped to the limit's width with
    // lineBreakMode and, unless numberOfLines is 0, no taller than that many lines.
    gfx::Size sizeOfTextwithFontsize(std::string_view text, const gfx::Font& font, gfx::Size limit) const;
    // The text's rectangle inside an area of `size` at the origin, by the alignments.
    gfx::Rect rectForTextforSizewithFont(std::string_view text, gfx::Size size, const gfx::Font& font) const;
    // Where text of `textSize` goes in an area of `size` (rectForText… after measuring).
    gfx::Rect placeTextOfSizeinArea(gfx::Size textSize, gfx::Size size) const;
    // Draws the text into the context's content frame and makes that frame the area drawn.
    void drawTextcontext(std::string_view text, CSStyleContext& context) const;

    const std::optional<gfx::Font>& font() const { return font_; }
    void setFont(std::optional<gfx::Font> font) { font_ = std::move(font); }
    const std::optional<gfx::Color>& color() const { return color_; }
    void setColor(std::optional<gfx::Color> color) { color_ = color; }
    const std::optional<gfx::Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> color) { shadowColor_ = color; }
    gfx::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(gfx::Size offset) { shadowOffset_ = offset; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size) { minimumFontSize_ = size; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) { numberOfLines_ = lines; }
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int alignment) { textAlignment_ = alignment; }
    int verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(int alignment) { verticalAlignment_ = alignment; }
    int lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(int mode) { lineBreakMode_ = mode; }

private:
    // The style's font, else the context's, else the system font of the standard size.
    gfx::Font fontFor(const CSStyleContext* context) const;

    std::optional<gfx::Font> font_;
    std::optional<gfx::Color> color_;
    std::optional<gfx::Color> shadowColor_;
    gfx::Size shadowOffset_;
    double minimumFontSize_ = 0;
    int numberOfLines_ = 1;
    int textAlignment_ = 1;
    int verticalAlignment_ = 0;
    int lineBreakMode_ = 4;
};
