/*
 * Brackets the building of a path and supplies a base whose outline, edges and insets are all
 * empty, so that a subclass overrides only what it needs.
 */
#include "app/Views/CSLabel/Shape/CSShape.h"

#include "platform/graphics/Context.h"

void CSShape::openPath(gfx::Context& context, const gfx::Rect& rect) const
{
    context.save();
    // Comes after the save, so that the restore in closePath undoes the move; each openPath needs
    // its closePath.
    context.translate(rect.origin.x, rect.origin.y);
    context.beginPath();
}

void CSShape::closePath(gfx::Context& context, const gfx::Rect&) const
{
    context.closePath();
    context.restore();
}

void CSShape::addToPath(gfx::Context&, const gfx::Rect&) const {}

void CSShape::addInverseToPath(gfx::Context&, const gfx::Rect&) const {}

void CSShape::addTopEdgeToPathlightSource(gfx::Context&, const gfx::Rect&, double) const {}

void CSShape::addRightEdgeToPathlightSource(gfx::Context&, const gfx::Rect&, double) const {}

void CSShape::addBottomEdgeToPathlightSource(gfx::Context&, const gfx::Rect&, double) const {}

void CSShape::addLeftEdgeToPathlightSource(gfx::Context&, const gfx::Rect&, double) const {}

gfx::EdgeInsets CSShape::insetsForSize(gfx::Size) const
{
    return {};
}
