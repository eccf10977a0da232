/*
 * Draws text supplied by the delegate in this link's font, colours, shadow and alignment, and
 * measures it for the layout. Drawing measures the text, places it in the content frame and leaves
 * the drawn size there for the links that follow. When there is no text, the delegate may draw its
 * own content instead. Sizing goes through the same measuring method as placement. The makers
 * build on one another, each setting only the fields it adds.
 */
#include "app/Views/CSLabel/Style/CSTextStyle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"

namespace {

gfx::LineBreakMode breakModeOf(int code)
{
    switch (code) {
        case 0: return gfx::LineBreakMode::WordWrap;
        case 1: return gfx::LineBreakMode::CharacterWrap;
        case 2: return gfx::LineBreakMode::Clip;
        case 3: return gfx::LineBreakMode::HeadTruncation;
        case 5: return gfx::LineBreakMode::MiddleTruncation;
        // Code 4 and unknown codes both end here.
        default: return gfx::LineBreakMode::TailTruncation;
    }
}

gfx::TextAlignment alignmentOf(int code)
{
    switch (code) {
        case 1: return gfx::TextAlignment::Center;
        case 2: return gfx::TextAlignment::Right;
        // Code 0 and unknown codes both give left.
        default: return gfx::TextAlignment::Left;
    }
}

}  // namespace

std::shared_ptr<CSTextStyle>
CSTextStyle::styleWithFontcolorminimumFontSizeshadowColorshadowOffsettextAlignmentverticalAlignmentlineBreakModenumberOfLinesnext(
    gfx::Font font, gfx::Color color, double minimumFontSize, gfx::Color shadowColor, gfx::Size shadowOffset,
    int textAlignment, int verticalAlignment, int lineBreakMode, int numberOfLines, std::shared_ptr<CSStyle> next)
{
    // Each longer maker starts from a shorter one and fills in the rest on the same link, so
    // `next` is moved along just once.
    auto style = styleWithFontcolorminimumFontSizeshadowColorshadowOffsetnext(font, color, minimumFontSize, shadowColor,
                                                                             shadowOffset, std::move(next));
    style->textAlignment_ = textAlignment;
    style->verticalAlignment_ = verticalAlignment;
    style->lineBreakMode_ = lineBreakMode;
    style->numberOfLines_ = numberOfLines;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithFontcolorminimumFontSizeshadowColorshadowOffsetnext(
    gfx::Font font, gfx::Color color, double minimumFontSize, gfx::Color shadowColor, gfx::Size shadowOffset,
    std::shared_ptr<CSStyle> next)
{
    auto style = styleWithFontcolorshadowColorshadowOffsetnext(font, color, shadowColor, shadowOffset, std::move(next));
    style->minimumFontSize_ = minimumFontSize;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithFontcolorshadowColorshadowOffsetnext(
    gfx::Font font, gfx::Color color, gfx::Color shadowColor, gfx::Size shadowOffset, std::shared_ptr<CSStyle> next)
{
    auto style = styleWithFontcolornext(font, color, std::move(next));
    style->shadowColor_ = shadowColor;
    style->shadowOffset_ = shadowOffset;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithFontcolortextAlignmentnext(gfx::Font font, gfx::Color color,
                                                                              int textAlignment,
                                                                              std::shared_ptr<CSStyle> next)
{
    auto style = styleWithFontcolornext(font, color, std::move(next));
    style->textAlignment_ = textAlignment;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithFontcolornext(gfx::Font font, gfx::Color color,
                                                                 std::shared_ptr<CSStyle> next)
{
    auto style = styleWithFontnext(font, std::move(next));
    style->color_ = color;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithFontnext(gfx::Font font, std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSTextStyle>(std::move(next));
    style->font_ = font;
    return style;
}

std::shared_ptr<CSTextStyle> CSTextStyle::styleWithColornext(gfx::Color color, std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSTextStyle>(std::move(next));
    style->color_ = color;
    return style;
}

gfx::Font CSTextStyle::fontFor(const CSStyleContext* context) const
{
    // The link's own font goes before the context's. The context may be null, because sizes can be
    // asked for without one.
    if (font_) return *font_;
    if (context && context->font) return *context->font;
    return gfx::Font();  // the system font of the standard size
}

void CSTextStyle::draw(CSStyleContext& context)
{
    if (context.delegate) {
        // A text that is present but empty still counts as drawn content; only nullopt leaves the
        // delegate its turn below.
        if (auto text = context.delegate->textForLayerWithStyle(*this)) {
            context.didDrawContent = true;
            drawTextcontext(*text, context);
        }
    }
    // The flag belongs to the whole drawing, not to this link: with two text links, the delegate
    // does not draw its own content after either of them has drawn text, nor a second time.
    if (!context.didDrawContent && context.delegate && context.delegate->drawLayerwithStyle(context, *this)) {
        context.didDrawContent = true;
    }
    drawNext(context);
}

gfx::Size CSTextStyle::addToSizecontext(gfx::Size size, CSStyleContext* context) const
{
    // Without a context or a delegate there is no text to measure, and the link adds nothing of
    // its own.
    if (context && context->delegate) {
        if (auto text = context->delegate->textForLayerWithStyle(const_cast<CSTextStyle&>(*this))) {
            // A content frame without width sets no limit; sizeOfTextwithFontsize turns DBL_MAX
            // into no wrapping.
            const double width = context->contentFrame.width() > 0 ? context->contentFrame.width() : DBL_MAX;
            const gfx::Font font = fontFor(context);
            const double height = numberOfLines_ != 0 ? numberOfLines_ * font.lineHeight() : DBL_MAX;
            const gfx::Size measured = sizeOfTextwithFontsize(*text, font, {width, height});
            size.width += measured.width;
            size.height += measured.height;
        }
    }
    return CSStyle::addToSizecontext(size, context);
}

gfx::Size CSTextStyle::sizeOfTextwithFontsize(std::string_view text, const gfx::Font& font, gfx::Size limit) const
{
    // A single line is measured unwrapped and can come out wider than the limit;
    // placeTextOfSizeinArea allows for that.
    if (numberOfLines_ == 1) return gfx::Text::sizeOf(text, font);
    const double width = limit.width >= DBL_MAX ? 0 : limit.width;  // 0: no wrapping
    gfx::Size size = gfx::Text::sizeOf(text, font, {width, 0}, breakModeOf(lineBreakMode_));
    // The cap comes from the line count, not from the limit's height. With a line height of 20,
    // five wrapped lines measure 100, and a maximum of three cuts that to 60. A count of 0 leaves
    // the height alone.
    if (numberOfLines_ > 0) size.height = std::min(size.height, numberOfLines_ * font.lineHeight());
    return size;
}

gfx::Rect CSTextStyle::rectForTextforSizewithFont(std::string_view text, gfx::Size size, const gfx::Font& font) const
{
    // Left and top: the text starts at the corner whatever its size, so measuring is skipped and
    // the whole area returned.
    if (textAlignment_ == 0 && verticalAlignment_ == 1) return {0, 0, size.width, size.height};
    return placeTextOfSizeinArea(sizeOfTextwithFontsize(text, font, size), size);
}

gfx::Rect CSTextStyle::placeTextOfSizeinArea(gfx::Size textSize, gfx::Size size) const
{
    // Taking the wider of the two keeps x from going negative. In an area 100 wide, a text 60 wide
    // starts at 20 when centred and at 40 when right-aligned; a text 120 wide starts at 0 in both
    // cases.
    const double reference = std::max(size.width, textSize.width);
    double x = 0;
    if (textAlignment_ == 2) x = reference - textSize.width;
    else if (textAlignment_ == 1) x = std::round(reference / 2 - textSize.width / 2);
    double y = 0;
    // Here y can be negative: a text 60 high in an area 40 high starts at -20 when aligned to the
    // bottom and at -10 when centred, which spreads the overflow over both ends.
    if (verticalAlignment_ == 2) y = size.height - textSize.height;
    else if (verticalAlignment_ == 0) y = std::round(size.height / 2 - textSize.height / 2);
    return {x, y, textSize.width, textSize.height};
}

void CSTextStyle::drawTextcontext(std::string_view text, CSStyleContext& context) const
{
    gfx::Context& g = context.context;
    // Confines the shadow and the fill colour to this text.
    g.save();
    const gfx::Font font = fontFor(&context);
    if (shadowColor_) g.setShadow(shadowOffset_, 0, *shadowColor_);
    // Without a colour of its own, the text keeps the fill colour already in the graphics state.
    if (color_) g.setFillColor(*color_);
    const gfx::Rect area = context.contentFrame;
    // Relative to the area's corner, so both branches add the area's origin before they draw.
    const gfx::Rect rect = rectForTextforSizewithFont(text, area.size, font);
    if (numberOfLines_ == 1) {
        // One line, shrinking the font down to the minimum size to make the text fit.
        const double minimum = minimumFontSize_ > 0 ? minimumFontSize_ : font.pointSize();
        double used = font.pointSize();
        const gfx::Size drawn = gfx::Text::drawAtPoint(g, text, {area.origin.x + rect.origin.x, area.origin.y + rect.origin.y},
                                                       area.width(), font, minimum, &used, breakModeOf(lineBreakMode_));
        context.contentFrame = {rect.origin.x, rect.origin.y, drawn.width, drawn.height};
    } else {
        const gfx::Rect placed = rect.offsetBy(area.origin.x, area.origin.y);
        // The alignment is still needed after placing: the rectangle can be wider than some of the
        // wrapped lines, and these are aligned inside it.
        const gfx::Size drawn =
            gfx::Text::drawInRect(g, text, placed, font, breakModeOf(lineBreakMode_), alignmentOf(textAlignment_));
        context.contentFrame = {area.origin.x, area.origin.y, drawn.width, drawn.height};
    }
    // Undoes the graphics state only; the new content frame is held in the style context and goes
    // on to the next link.
    g.restore();
}
