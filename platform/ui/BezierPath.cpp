/*
 * Records a path as a list of elements, each a kind and three points, and later replays it into a
 * drawing context or measures it. The shape builders use the same adding methods as outside
 * callers. Adding computes nothing; bounds() and addToContext() interpret the points according to
 * the kind, so both must agree with how the adding methods pack them, above all for arcs, whose
 * numbers are stored in point fields.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/Context.h"

namespace ui {

BezierPath BezierPath::bezierPathWithRect(const gfx::Rect& r)
{
    BezierPath p;
    // Three lines are enough, as closing the path supplies the fourth side.
    p.moveToPoint({r.minX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.maxY()});
    p.addLineToPoint({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

BezierPath BezierPath::bezierPathWithRoundedRectcornerRadius(const gfx::Rect& rect, double radius)
{
    return bezierPathWithRoundedRectbyRoundingCornerscornerRadii(rect, RectCornerAllCorners, {radius, radius});
}

// Clockwise (on the screen) from the top-left corner, each rounded corner an arc of a quarter
// turn; radii are limited to half the shorter side.
BezierPath BezierPath::bezierPathWithRoundedRectbyRoundingCornerscornerRadii(const gfx::Rect& raw, unsigned corners,
                                                                            gfx::Size radii)
{
    // Standardizing comes first because std::clamp below needs an upper limit that is not under 0.
    const gfx::Rect r = raw.standardized();
    // Only the width of the radii counts. A 100 by 40 rectangle asked for 30 gets min(100, 40) / 2
    // = 20, and a negative radius becomes 0.
    const double radius = std::clamp(radii.width, 0.0, std::min(r.size.width, r.size.height) / 2);
    // With corners = 3 (top left 1, top right 2) the top corners get the radius, while the bottom
    // ones, 4 and 8, get 0 and stay square.
    auto rad = [&](RectCorner c) { return (corners & c) ? radius : 0.0; };
    constexpr double q = std::numbers::pi / 2;
    BezierPath p;
    const double tl = rad(RectCornerTopLeft), tr = rad(RectCornerTopRight);
    const double br = rad(RectCornerBottomRight), bl = rad(RectCornerBottomLeft);
    p.moveToPoint({r.minX() + tl, r.minY()});
    p.addLineToPoint({r.maxX() - tr, r.minY()});
    // The angle -q points up on the screen, so the arc starts at (maxX - tr, minY), where the line
    // ended, and at angle 0 reaches (maxX, minY + tr), where the next side starts. The other
    // corners continue in the same way, each a quarter turn further.
    if (tr > 0) p.addArcWithCenterradiusstartAngleendAngleclockwise({r.maxX() - tr, r.minY() + tr}, tr, -q, 0, true);
    p.addLineToPoint({r.maxX(), r.maxY() - br});
    if (br > 0) p.addArcWithCenterradiusstartAngleendAngleclockwise({r.maxX() - br, r.maxY() - br}, br, 0, q, true);
    p.addLineToPoint({r.minX() + bl, r.maxY()});
    if (bl > 0) p.addArcWithCenterradiusstartAngleendAngleclockwise({r.minX() + bl, r.maxY() - bl}, bl, q, 2 * q, true);
    p.addLineToPoint({r.minX(), r.minY() + tl});
    if (tl > 0) p.addArcWithCenterradiusstartAngleendAngleclockwise({r.minX() + tl, r.minY() + tl}, tl, 2 * q, 3 * q, true);
    p.closePath();
    return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const gfx::Rect& r)
{
    // Four cubic quarters (the usual 0.5523 handle length).
    constexpr double k = 0.5522847498;
    const double cx = r.midX(), cy = r.midY(), rx = r.size.width / 2, ry = r.size.height / 2;
    BezierPath p;
    p.moveToPoint({cx + rx, cy});
    // Runs from the right through the bottom, left and top. For a 100 by 100 box at the origin
    // this quarter goes from (100, 50) to (50, 100) with controls near (100, 77.6) and (77.6,
    // 100), since k * 50 is about 27.6.
    p.addCurveToPointcontrolPoint1controlPoint2({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    p.addCurveToPointcontrolPoint1controlPoint2({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    p.addCurveToPointcontrolPoint1controlPoint2({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    p.addCurveToPointcontrolPoint1controlPoint2({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    p.closePath();
    return p;
}

void BezierPath::moveToPoint(gfx::Point p) { elements_.push_back({Kind::Move, p, {}, {}}); }
void BezierPath::addLineToPoint(gfx::Point p) { elements_.push_back({Kind::Line, p, {}, {}}); }

void BezierPath::addCurveToPointcontrolPoint1controlPoint2(gfx::Point end, gfx::Point c1, gfx::Point c2)
{
    elements_.push_back({Kind::Curve, end, c1, c2});
}

void BezierPath::addQuadCurveToPointcontrolPoint(gfx::Point end, gfx::Point control)
{
    elements_.push_back({Kind::Quad, end, control, {}});
}

void BezierPath::addArcWithCenterradiusstartAngleendAngleclockwise(gfx::Point center, double radius, double start,
                                                                  double end, bool clockwise)
{
    // An arc needs no fields of its own: c1 carries radius and start angle, c2 the end angle and
    // the direction as 1 or 0.
    elements_.push_back({Kind::Arc, center, {radius, start}, {end, clockwise ? 1.0 : 0.0}});
}

void BezierPath::closePath() { elements_.push_back({Kind::Close, {}, {}, {}}); }

void BezierPath::appendPath(const BezierPath& path)
{
    elements_.insert(elements_.end(), path.elements_.begin(), path.elements_.end());
}

gfx::Rect BezierPath::bounds() const
{
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](gfx::Point p) {
        // The first point sets the whole box. Starting from the zeros instead would stretch every
        // box to the origin.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    for (const auto& e : elements_) {
        switch (e.kind) {
        case Kind::Close: break;
        case Kind::Arc:
            // Counts the full circle however short the sweep: centre (50, 50) with radius 10 adds
            // (40, 40) and (60, 60).
            add({e.p.x - e.c1.x, e.p.y - e.c1.x});
            add({e.p.x + e.c1.x, e.p.y + e.c1.x});
            break;
        // The cases fall through on purpose: a curve adds c2, c1 and p, a quad c1 and p, a move or
        // line just p. A curve stays within the hull of these points, so the box may be larger
        // than the curve but does not cut it.
        case Kind::Curve: add(e.c2); [[fallthrough]];
        case Kind::Quad: add(e.c1); [[fallthrough]];
        default: add(e.p); break;
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// A path's clockwise is the screen's (y down); the context's arc flag has the flipped meaning
// of the drawing contexts, hence the negation.
void BezierPath::addToContext(gfx::Context& c) const
{
    for (const auto& e : elements_) {
        switch (e.kind) {
        case Kind::Move: c.moveTo(e.p); break;
        case Kind::Line: c.lineTo(e.p); break;
        case Kind::Curve: c.curveTo(e.c1, e.c2, e.p); break;
        case Kind::Quad: c.quadCurveTo(e.c1, e.p); break;
        case Kind::Arc: c.addArc(e.p, e.c1.x, e.c1.y, e.c2.x, e.c2.y == 0); break;
        case Kind::Close: c.closePath(); break;
        }
    }
}

}  // namespace ui
