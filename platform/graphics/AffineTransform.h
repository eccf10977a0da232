#pragma once

#include "platform/graphics/Geometry.h"

namespace gfx {

// A 2-D affine transform in the toolkit's row-vector convention:
//   x' = a*x + c*y + tx,  y' = b*x + d*y + ty.
// `t.concat(u)` is "t, then u" (the toolkit's concat(t, u)); `translated`/`scaled`/`rotated`
// prepend the new step, so t.translated(...) moves first and then applies t, as the toolkit's
// translate/scale/rotate of an existing transform do. Angles are radians; with y down a positive
// angle turns clockwise on the screen. Plain value, safe on any thread.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(double tx, double ty);
    static AffineTransform makeScale(double sx, double sy);
    static AffineTransform makeRotation(double angle);

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    bool isIdentity() const { return *this == identity(); }

    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform translated(double tx, double ty) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double angle) const;
    // The inverse; the transform itself unchanged when it is not invertible.
    AffineTransform inverted() const;
    bool isInvertible() const;

    Point apply(Point p) const;
    // Applies to a size (no translation), as the toolkit does; the result may be negative.
    Size apply(Size s) const;
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
};

}  // namespace gfx
