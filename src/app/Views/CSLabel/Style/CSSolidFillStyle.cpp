/*
 * Fills the current outline with one colour, then hands over whether or not it filled.
 */
#include "app/Views/CSLabel/Style/CSSolidFillStyle.h"

#include "app/Views/CSLabel/Shape/CSShape.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "platform/graphics/Context.h"

std::shared_ptr<CSSolidFillStyle> CSSolidFillStyle::styleWithColornext(gfx::Color color, std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSSolidFillStyle>(std::move(next));
    style->color_ = color;
    return style;
}

void CSSolidFillStyle::draw(CSStyleContext& context)
{
    if (context.shape && color_) {
        gfx::Context& g = context.context;
        // Keeps the fill colour from reaching later links, such as a text style that has no colour
        // of its own.
        g.save();
        context.shape->addToPath(g, context.frame);
        g.setFillColor(*color_);
        g.fillPath();
        g.restore();
    }
    drawNext(context);
}
