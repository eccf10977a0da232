/*
 * Rectangle arithmetic on an origin and a size that may be negative. Most operations go through
 * minX() to maxY() or standardized(), so a rectangle given from its far corner behaves like the
 * same area given from its near one. The null rectangle is marked by an infinite origin and is
 * mostly handled before any arithmetic, because subtracting infinities would give NaN. It means
 * "no area at all", which is distinct from an empty rectangle that still has a position.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cstdio>

namespace gfx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kBig = std::numeric_limits<double>::max();

}  // namespace

Rect Rect::null() { return Rect(kInf, kInf, 0, 0); }

// Starting at minus half the largest double keeps the far edge at plus half of it, so adding
// origin and size does not overflow.
Rect Rect::infinite() { return Rect(-kBig / 2, -kBig / 2, kBig, kBig); }

double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height / 2; }

// One infinite coordinate is enough, and the size is not looked at.
bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

bool Rect::isInfinite() const { return *this == infinite(); }

Rect Rect::standardized() const
{
    if (isNull()) return *this;
    return Rect(minX(), minY(), width(), height());
}

// Negative amounts grow the rectangle. Insetting a width of 10 by 5 leaves an empty rectangle with
// a position; by 6 the width would be -2, so the result is null.
Rect Rect::insetBy(double dx, double dy) const
{
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::insetBy(const EdgeInsets& insets) const
{
    // The toolkit's edge-insets inset does not standardize or go null; it may go negative.
    return Rect(origin.x + insets.left, origin.y + insets.top, size.width - insets.left - insets.right,
                size.height - insets.top - insets.bottom);
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Null adds nothing, but an empty rectangle still counts: (0, 0, 10, 10) with a zero-sized one at
// (20, 20) gives (0, 0, 20, 20).
Rect Rect::unionWith(const Rect& other) const
{
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::intersection(const Rect& other) const
{
    if (isNull() || other.isNull()) return null();
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // Strict comparisons keep a shared edge as an empty, non-null result: x ranges 0 to 10 and 10
    // to 15 meet in a width of 0 at x = 10.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const
{
    // Rectangles that only touch share no area, so they do not intersect.
    return !intersection(other).isEmpty();
}

bool Rect::contains(Point p) const
{
    if (isNull()) return false;
    // The far edges are excluded, so a point on the border between two adjacent rectangles belongs
    // to just one of them.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const
{
    if (isNull() || other.isNull()) return false;
    // Edges are inclusive here, unlike for points, so a rectangle contains itself.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
           other.maxY() <= maxY();
}

// Rounds outwards so that the result covers the original: x from 0.5 to 1.5 becomes 0 to 2, a
// width of 2 rather than 1.
Rect Rect::integral() const
{
    if (isNull()) return *this;
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    const double x1 = std::ceil(maxX());
    const double y1 = std::ceil(maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Rect::divide(double amount, RectEdge edge, Rect* slice, Rect* remainder) const
{
    Rect r = standardized();
    Rect s = r;
    Rect rest = r;
    if (isNull()) {
        s = rest = null();
    } else {
        const bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
        const double extent = horizontal ? r.size.width : r.size.height;
        // An amount beyond the extent gives the whole rectangle to the slice, and a negative one
        // gives it nothing.
        amount = std::clamp(amount, 0.0, extent);
        switch (edge) {
        case RectEdge::MinX:
            s.size.width = amount;
            rest.origin.x += amount;
            rest.size.width -= amount;
            break;
        case RectEdge::MaxX:
            // Cutting 3 from the far side of x 0 to 10 puts the slice at 7 with width 3; the
            // remainder keeps its origin with width 7.
            s.origin.x = r.maxX() - amount;
            s.size.width = amount;
            rest.size.width -= amount;
            break;
        case RectEdge::MinY:
            s.size.height = amount;
            rest.origin.y += amount;
            rest.size.height -= amount;
            break;
        case RectEdge::MaxY:
            s.origin.y = r.maxY() - amount;
            s.size.height = amount;
            rest.size.height -= amount;
            break;
        }
    }
    // Either pointer may be null. Writing only after the work is done lets one of them point at
    // this rectangle.
    if (slice) *slice = s;
    if (remainder) *remainder = rest;
}

std::string Rect::description() const
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", origin.x, origin.y, size.width, size.height);
    return buf;
}

}  // namespace gfx
