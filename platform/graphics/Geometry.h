#pragma once

// Plane geometry of the drawing and view layers: points, sizes, rectangles and edge insets in
// points (a screen point is one pixel at scale 1), y growing downwards as on the screen.
//
// These are small value types kept together in one header because every drawing call uses all
// of them. Rectangles follow the toolkit rules the screens are written against: a rectangle with
// a negative width or height is "standardized" (origin moved to the smallest corner) by every
// helper before it works, and the null rectangle (infinite origin) is what an empty intersection
// gives. Safe on any thread (plain values).

#include <cmath>
#include <limits>
#include <string>

namespace gfx {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// Insets of a rectangle's four edges, positive inwards.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// The edge of a rectangle a divide() slices from.
enum class RectEdge { MinX, MinY, MaxX, MaxY };

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    // The null rectangle: the result of intersecting rectangles that do not meet.
    static Rect null();
    // The infinite rectangle, containing every point.
    static Rect infinite();

    friend bool operator==(const Rect&, const Rect&) = default;

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    // The width and height, made non-negative.
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }

    bool isNull() const;
    // Null, or zero width or height.
    bool isEmpty() const;
    bool isInfinite() const;

    // The same rectangle with a non-negative width and height.
    Rect standardized() const;
    // Shrunk by dx on the left and right and dy at the top and bottom (grown when negative);
    // null when that leaves a negative width or height.
    Rect insetBy(double dx, double dy) const;
    // Shrunk by the insets (the toolkit's edge-insets inset).
    Rect insetBy(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    // The smallest rectangle containing both; a null operand is ignored.
    Rect unionWith(const Rect& other) const;
    // The common part; null when they do not overlap (touching edges give an empty rectangle).
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Whether the point lies inside (min edges included, max edges excluded).
    bool contains(Point p) const;
    // Whether the other rectangle lies wholly inside this one.
    bool contains(const Rect& other) const;
    // The smallest rectangle with integer edges that contains this one.
    Rect integral() const;
    // Splits into the slice of `amount` from `edge` and the remainder.
    void divide(double amount, RectEdge edge, Rect* slice, Rect* remainder) const;

    std::string description() const;
};

}  // namespace gfx
