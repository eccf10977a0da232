/*
 * Puts a shape into the drawing context and counts its insets in drawing, sizing and inset sums.
 * Drawing changes the context before the next link runs, while sizing asks the rest of the chain
 * first and then adds to its answer.
 */
#include "app/Views/CSLabel/Style/CSShapeStyle.h"

#include "app/Views/CSLabel/Shape/CSShape.h"
#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"

std::shared_ptr<CSShapeStyle> CSShapeStyle::styleWithShapenext(std::shared_ptr<CSShape> shape,
                                                               std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSShapeStyle>(std::move(next));
    style->shape_ = std::move(shape);
    return style;
}

void CSShapeStyle::draw(CSStyleContext& context)
{
    // The insets are worked out from the outer frame's size but taken off the content frame.
    if (shape_) context.contentFrame = CSInsetRect(context.contentFrame, shape_->insetsForSize(context.frame.size));
    // Set even when null: a link without a shape clears an earlier outline, and solid fills after
    // it draw nothing.
    context.shape = shape_;
    drawNext(context);
}

gfx::Size CSShapeStyle::addToSizecontext(gfx::Size size, CSStyleContext* context) const
{
    // The rest of the chain's size (none at the end of the chain), plus the outline's insets.
    gfx::Size inner = next() ? next()->addToSizecontext(size, context) : gfx::Size();
    if (shape_) {
        // The insets can depend on the size, so the inner size has to be known first.
        const gfx::EdgeInsets insets = shape_->insetsForSize(inner);
        inner.width += insets.left + insets.right;
        inner.height += insets.top + insets.bottom;
    }
    return inner;
}

gfx::EdgeInsets CSShapeStyle::addToInsetsforSize(gfx::EdgeInsets insets, gfx::Size size) const
{
    if (shape_) {
        const gfx::EdgeInsets own = shape_->insetsForSize(size);
        insets.top += own.top;
        insets.left += own.left;
        insets.bottom += own.bottom;
        insets.right += own.right;
    }
    return CSStyle::addToInsetsforSize(insets, size);
}
