/*
 * Builds rectangle paths with a separate radius for each corner, as a whole outline, an inverse or
 * single edges. Each method first passes the stored radii through effectiveRadius with the current
 * height, so one shape adapts to rectangles of different sizes. The whole outlines share
 * addOutline between openPath and closePath; the edges add open runs that meet end to end, and the
 * light angle decides which of them takes the top-left corner.
 */
#include "app/Views/CSLabel/Shape/CSRoundedRectangleShape.h"

#include <cmath>

#include "platform/graphics/Context.h"

std::shared_ptr<CSRoundedRectangleShape> CSRoundedRectangleShape::shapeWithRadius(double radius)
{
    return shapeWithTopLefttopRightbottomRightbottomLeft(radius, radius, radius, radius);
}

// Each call makes a new object, unlike the plain rectangle, because the radii can be changed later
// through the setters.
std::shared_ptr<CSRoundedRectangleShape> CSRoundedRectangleShape::shapeWithTopLefttopRightbottomRightbottomLeft(
    double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    auto shape = std::make_shared<CSRoundedRectangleShape>();
    shape->topLeftRadius_ = topLeft;
    shape->topRightRadius_ = topRight;
    shape->bottomRightRadius_ = bottomRight;
    shape->bottomLeftRadius_ = bottomLeft;
    return shape;
}

double CSRoundedRectangleShape::effectiveRadius(double radius, double height)
{
    // Only exactly kRound is replaced; other values are used as given, with no limit against the
    // size. For kRound and a height of 45, 22.5 rounds to 23.
    return radius == kRound ? std::round(height / 2) : radius;
}

void CSRoundedRectangleShape::addOutline(gfx::Context& context, double w, double h) const
{
    const double br = effectiveRadius(bottomRightRadius_, h), bl = effectiveRadius(bottomLeftRadius_, h);
    const double tl = effectiveRadius(topLeftRadius_, h), tr = effectiveRadius(topRightRadius_, h);
    // The corners follow as bottom right, bottom left, top left and top right. Each call names the
    // corner and then a point on the next side, which sets the direction the arc turns towards.
    context.moveTo({w, std::floor(h / 2)});
    context.addArcToPoint({w, h}, {std::floor(w / 2), h}, br);
    context.addArcToPoint({0, h}, {0, std::floor(h / 2)}, bl);
    context.addArcToPoint({0, 0}, {std::floor(w / 2), 0}, tl);
    context.addArcToPoint({w, 0}, {w, std::floor(h / 2)}, tr);
}

void CSRoundedRectangleShape::addToPath(gfx::Context& context, const gfx::Rect& rect) const
{
    openPath(context, rect);
    addOutline(context, rect.width(), rect.height());
    closePath(context, rect);
}

void CSRoundedRectangleShape::addInverseToPath(gfx::Context& context, const gfx::Rect& rect) const
{
    const double w = rect.width(), h = rect.height();
    openPath(context, rect);
    // The frame extends 5 points beyond each side. With an even-odd fill, the rounded outline
    // inside it becomes a hole.
    context.addRect(gfx::Rect(-5, -5, w + 10, h + 10));
    addOutline(context, w, h);
    closePath(context, rect);
}

void CSRoundedRectangleShape::addTopEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect,
                                                          double lightSource) const
{
    const double w = rect.width(), h = rect.height();
    const double tl = effectiveRadius(topLeftRadius_, h), tr = effectiveRadius(topRightRadius_, h);
    // This test must remain the exact opposite of the one in the left edge. At 90 the left edge
    // draws the corner and this run starts after it, at (tl, 0); at 91 this edge draws it.
    if (lightSource > 90) {
        context.moveTo({0, tl});
        context.addArcToPoint({0, 0}, {tl, 0}, tl);
    } else {
        context.moveTo({tl, 0});
    }
    context.addArcToPoint({w, 0}, {w, tr}, tr);
    // Ends the run exactly where the right edge starts: with a width of 100 and a radius of 8,
    // both use (100, 8).
    context.lineTo({w, tr});
}

void CSRoundedRectangleShape::addRightEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    const double w = rect.width(), h = rect.height();
    const double tr = effectiveRadius(topRightRadius_, h), br = effectiveRadius(bottomRightRadius_, h);
    context.moveTo({w, tr});
    context.addArcToPoint({w, h}, {w - br, h}, br);
    // This end point is the start of the bottom edge, so a change to one needs the same change to
    // the other.
    context.lineTo({w - br, h});
}

void CSRoundedRectangleShape::addBottomEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect, double) const
{
    const double w = rect.width(), h = rect.height();
    const double br = effectiveRadius(bottomRightRadius_, h), bl = effectiveRadius(bottomLeftRadius_, h);
    context.moveTo({w - br, h});
    context.lineTo({bl, h});
    // The arc stops at (0, h - bl), where the left edge begins, so the bottom-left corner belongs
    // to this edge whatever the light angle.
    context.addArcToPoint({0, h}, {0, h - bl}, bl);
}

void CSRoundedRectangleShape::addLeftEdgeToPathlightSource(gfx::Context& context, const gfx::Rect& rect,
                                                           double lightSource) const
{
    const double h = rect.height();
    const double bl = effectiveRadius(bottomLeftRadius_, h), tl = effectiveRadius(topLeftRadius_, h);
    context.moveTo({0, h - bl});
    context.lineTo({0, tl});
    // Above 90 the run stops at (0, tl), the point from which the top edge then draws the corner.
    if (lightSource <= 90) context.addArcToPoint({0, 0}, {tl, 0}, tl);
}
