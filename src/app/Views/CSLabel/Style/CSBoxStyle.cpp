/*
 * Builds box links and applies their padding: drawing shrinks the content frame by it, and
 * measuring grows the size by it. The short makers all end in the one that takes every metric.
 * Margin, minimum size and position are only stored here and change neither the drawing nor the
 * size.
 */
#include "app/Views/CSLabel/Style/CSBoxStyle.h"

#include "app/Views/CSLabel/Style/CSStyleContext.h"

gfx::Rect CSInsetRect(const gfx::Rect& rect, const gfx::EdgeInsets& insets)
{
    // A 100 by 40 rectangle at 10, 10 with insets of 5 on every side becomes 90 by 30 at 15, 15.
    // Nothing clamps the result, so insets wider than the rectangle give a negative width.
    return {rect.origin.x + insets.left, rect.origin.y + insets.top, rect.size.width - insets.left - insets.right,
            rect.size.height - insets.top - insets.bottom};
}

std::shared_ptr<CSBoxStyle> CSBoxStyle::styleWithMarginpaddingminSizepositionnext(gfx::EdgeInsets margin,
                                                                                   gfx::EdgeInsets padding,
                                                                                   gfx::Size minSize, int position,
                                                                                   std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSBoxStyle>(std::move(next));
    style->margin_ = margin;
    style->padding_ = padding;
    style->minSize_ = minSize;
    style->position_ = position;
    return style;
}

std::shared_ptr<CSBoxStyle> CSBoxStyle::styleWithMarginnext(gfx::EdgeInsets margin, std::shared_ptr<CSStyle> next)
{
    return styleWithMarginpaddingminSizepositionnext(margin, {}, {}, 0, std::move(next));
}

std::shared_ptr<CSBoxStyle> CSBoxStyle::styleWithPaddingnext(gfx::EdgeInsets padding, std::shared_ptr<CSStyle> next)
{
    return styleWithMarginpaddingminSizepositionnext({}, padding, {}, 0, std::move(next));
}

std::shared_ptr<CSBoxStyle> CSBoxStyle::styleWithFloatsnext(int position, std::shared_ptr<CSStyle> next)
{
    return styleWithMarginpaddingminSizepositionnext({}, {}, {}, position, std::move(next));
}

std::shared_ptr<CSBoxStyle> CSBoxStyle::styleWithMarginpaddingnext(gfx::EdgeInsets margin, gfx::EdgeInsets padding,
                                                                   std::shared_ptr<CSStyle> next)
{
    return styleWithMarginpaddingminSizepositionnext(margin, padding, {}, 0, std::move(next));
}

void CSBoxStyle::draw(CSStyleContext& context)
{
    // Changed in the shared context and not put back: the links after this one see the smaller
    // frame.
    context.contentFrame = CSInsetRect(context.contentFrame, padding_);
    drawNext(context);
}

gfx::Size CSBoxStyle::addToSizecontext(gfx::Size size, CSStyleContext* context) const
{
    // With 8 on the left and right, a width of 0 goes on as 16, and a following text 50 wide makes
    // it 66.
    size.width += padding_.left + padding_.right;
    size.height += padding_.top + padding_.bottom;
    return CSStyle::addToSizecontext(size, context);
}
