/*
 * Applies a fixed inset on two paths: drawing shrinks the outer frame, and the inset sum grows by
 * the same four values.
 */
#include "app/Views/CSLabel/Style/CSInsetStyle.h"

#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"

std::shared_ptr<CSInsetStyle> CSInsetStyle::styleWithInsetnext(gfx::EdgeInsets inset, std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSInsetStyle>(std::move(next));
    style->inset_ = inset;
    return style;
}

void CSInsetStyle::draw(CSStyleContext& context)
{
    // The content frame stays as it is, so text and pictures, which are placed by it, do not move.
    context.frame = CSInsetRect(context.frame, inset_);
    drawNext(context);
}

gfx::EdgeInsets CSInsetStyle::addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const
{
    insets.top += inset_.top;
    insets.left += inset_.left;
    insets.bottom += inset_.bottom;
    insets.right += inset_.right;
    return CSStyle::addToInsetsforSize(insets, size);
}
