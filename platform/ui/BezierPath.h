#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace gfx {
class Context;
}

namespace ui {

// Corners of a rectangle (combinable with '|'), the toolkit's values.
enum RectCorner : unsigned {
    RectCornerTopLeft = 1u << 0,
    RectCornerTopRight = 1u << 1,
    RectCornerBottomLeft = 1u << 2,
    RectCornerBottomRight = 1u << 3,
    RectCornerAllCorners = 0xFu,
};

// A path kept as data (moves, lines, curves, arcs, closes) so that a shape layer can draw it
// on every frame; plain value, any thread.
class BezierPath {
public:
    static BezierPath bezierPathWithRect(const gfx::Rect& rect);
    static BezierPath bezierPathWithRoundedRectcornerRadius(const gfx::Rect& rect, double radius);
    // `corners` rounded by `radii` (the toolkit uses the width), the others square.
    static BezierPath bezierPathWithRoundedRectbyRoundingCornerscornerRadii(const gfx::Rect& rect, unsigned corners,
                                                                           gfx::Size radii);
    static BezierPath bezierPathWithOvalInRect(const gfx::Rect& rect);

    void moveToPoint(gfx::Point p);
    void addLineToPoint(gfx::Point p);
    void addCurveToPointcontrolPoint1controlPoint2(gfx::Point end, gfx::Point c1, gfx::Point c2);
    void addQuadCurveToPointcontrolPoint(gfx::Point end, gfx::Point control);
    void addArcWithCenterradiusstartAngleendAngleclockwise(gfx::Point center, double radius, double start, double end,
                                                          bool clockwise);
    void closePath();
    void appendPath(const BezierPath& path);
    bool isEmpty() const { return elements_.empty(); }
    // The box of the end and control points (empty rectangle for an empty path).
    gfx::Rect bounds() const;

    // Adds the path to `context`'s current path.
    void addToContext(gfx::Context& context) const;

private:
    enum class Kind { Move, Line, Curve, Quad, Arc, Close };
    struct Element {
        Kind kind;
        gfx::Point p;   // end point; the centre of an arc
        gfx::Point c1;  // controls; (radius, start) of an arc
        gfx::Point c2;  // (end, clockwise) of an arc
    };
    std::vector<Element> elements_;
};

}  // namespace ui
