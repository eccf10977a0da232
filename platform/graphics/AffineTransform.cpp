/*
 * Builds, combines, inverts and applies 2-D affine transforms held as six doubles. The incremental
 * methods make a fresh elementary transform and pass it to concat(), so the order of composition
 * is decided there.
 */
#include "platform/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace gfx {

AffineTransform AffineTransform::makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

AffineTransform AffineTransform::makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::makeRotation(double angle)
{
    const double s = std::sin(angle);
    const double co = std::cos(angle);
    return {co, s, -s, co, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& u) const
{
    // This is the matrix product with this transform on the left. Moving by 10 and then scaling by
    // 2 gives tx = 10 * 2 + 0 = 20, so the offset is scaled too.
    return {a * u.a + b * u.c,          a * u.b + b * u.d,          c * u.a + d * u.c,
            c * u.b + d * u.d,          tx * u.a + ty * u.c + u.tx, tx * u.b + ty * u.d + u.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }

AffineTransform AffineTransform::scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }

AffineTransform AffineTransform::rotated(double angle) const { return makeRotation(angle).concat(*this); }

bool AffineTransform::isInvertible() const
{
    const double det = a * d - b * c;
    return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::inverted() const
{
    const double det = a * d - b * c;
    // A zero scale, for one, has no inverse. The result then looks like any other, so callers that
    // care ask isInvertible() first.
    if (det == 0 || !std::isfinite(det)) return *this;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const
{
    // A null rectangle stays null instead of becoming the box of its corners.
    if (r.isNull()) return r;
    const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                              apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    // All four corners are needed since a turn or flip can make any of them the extreme: scaling x
    // by -1 takes 0..10 to -10..0.
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace gfx
