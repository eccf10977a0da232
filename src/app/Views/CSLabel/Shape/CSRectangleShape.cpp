/*
 * Builds the path of a square-cornered rectangle, whole, inverted or one edge at a time.
 * Coordinates start at (0, 0) and use only the size of rect; the whole outlines are bracketed by
 * openPath and closePath, which receive rect itself, while the edge methods add bare lines. Taken
 * top, right, bottom, left, each edge starts where the one before ended.
 */
#include "app/Views/CSLabel/Shape/CSRectangleShape.h"

#include "platform/graphics/Context.h"

std::shared_ptr<CSRectangleShape> CSRectangleShape::shape()
{
    static const std::shared_ptr<CSRectangleShape> shared = std::make_shared<CSRectangleShape>();
    return shared;
}

void CSRectangleShape::addToPath(gfx::Context& context, const gfx::Rect& rect) const
{
    openPath(context, rect);
    context.addRect(gfx::Rect(0, 0, rect.width(), rect.height()));
    closePath(context, rect);
}

void CSRectangleShape::addInverseToPath(gfx::Context& context, const gfx::Rect& rect) const
{
    const double w = rect.width(), h = rect.height();
    openPath(context, rect);
    // The outer rectangle reaches 5 points past each side, so 100 by 40 gives 110 by 50 starting
    // at (-5, -5).
    context.addRect(gfx::Rect(-5, -5, w + 10, h + 10));
    context.addRect(gfx::Rect(0, 0, w, h));
    closePath(context, rect);
}

void CSRectangleShape::addTopEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    context.moveTo({0, 0});
    context.lineTo({rect.width(), 0});
}

void CSRectangleShape::addRightEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    context.moveTo({rect.width(), 0});
    context.lineTo({rect.width(), rect.height()});
}

void CSRectangleShape::addBottomEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    context.moveTo({rect.width(), rect.height()});
    context.lineTo({0, rect.height()});
}

void CSRectangleShape::addLeftEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    context.moveTo({0, rect.height()});
    context.lineTo({0, 0});
}
