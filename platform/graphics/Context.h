#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace gfx {

class Image;

enum class FillRule { Winding, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// Porter-Duff and separable/non-separable blend modes, as the toolkit names them.
enum class BlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity,
    Clear, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut,
    DestinationAtop, XOR, PlusLighter,
};

// Whether a gradient also fills before its start and after its end.
struct GradientOptions {
    bool drawsBeforeStart = false;
    bool drawsAfterEnd = false;
};

// A drawing context on Cairo with the toolkit's model: user space in points with y down, a
// graphics state (transform, clip, colours, line width, alpha, blend mode, shadow) saved and
// restored as a stack, a current path consumed by fill, stroke and clip, and transparency layers.
//
// A bitmap context owns an offscreen ARGB image of size x scale pixels (user space is in points,
// so drawing code does not see the scale) and turns into an Image with makeImage(). A context can
// also wrap a cairo_t the caller owns (the view renderer). One thread at a time.
//
// Alpha, blend mode and shadow apply to every fill, stroke, image, gradient and text drawn;
// shadows are the shape's alpha blurred (box blur, about `blur` points wide) and offset in the
// base space (not turned by the current transform), like the toolkit's.
class Context {
public:
    // A bitmap context of `size` points at `scale` pixels per point, transparent (or white when
    // `opaque`); nullptr when the size is empty or larger than Image::kMaxDimension pixels.
    [[nodiscard]] static std::unique_ptr<Context> makeBitmap(Size size, double scale = 1, bool opaque = false);
    // Wraps `cr` (takes a reference; the caller keeps its own). `scale` is the pixels per point
    // the caller has already applied, used to size shadows.
    explicit Context(cairo_t* cr, double scale = 1);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The image drawn so far (a copy; drawing may go on). Null for a wrapped context.
    Image makeImage() const;
    Size size() const { return size_; }
    double scale() const { return scale_; }

    // Graphics state. restore() without a matching save() does nothing.
    void save();
    void restore();

    void translate(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& transform);
    // The current transform from user space to the base space (points of the context).
    AffineTransform ctm() const;

    // Current path.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void quadCurveTo(Point control, Point end);
    // An arc around `center` from `startAngle` to `endAngle`; `clockwise` has the toolkit's
    // meaning in its flipped (y down) contexts, i.e. it runs counter-clockwise on the screen.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // The tangent arc: a line from the current point towards `p1`, turning along a circle of
    // `radius` tangent to the lines (current point, p1) and (p1, p2). A straight line to p1 when
    // the lines are parallel or the radius is 0.
    void addArcToPoint(Point p1, Point p2, double radius);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    // A rectangle with corners rounded by `radius` (capped at half the shorter side).
    void addRoundedRect(const Rect& r, double radius);
    void closePath();
    bool isPathEmpty() const;
    Point currentPoint() const;

    void fillPath(FillRule rule = FillRule::Winding);
    void strokePath();
    // Intersects the clip with the current path (consumed).
    void clip(FillRule rule = FillRule::Winding);
    void clipToRect(const Rect& r);
    // The clip's bounding box in user space.
    Rect clipBoundingBox() const;

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    // Makes the rectangle transparent (ignores alpha, blend mode and shadow).
    void clearRect(const Rect& r);

    void setFillColor(Color c);
    void setStrokeColor(Color c);
    Color fillColor() const;
    Color strokeColor() const;
    void setLineWidth(double width);
    double lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;
    // A shadow under what is drawn next; a blur of 0 gives a hard shadow, a clear colour none.
    void setShadow(Size offset, double blur, Color color = Color::blackColor().withAlpha(1.0 / 3));
    void clearShadow();

    // Fills the clip area with the gradient along start → end.
    void drawLinearGradient(const Gradient& g, Point start, Point end, GradientOptions options = {});
    // Fills the clip area with the gradient between two circles.
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, GradientOptions options = {});

    // Draws `image` scaled into `rect` (stretched around its caps when stretchable).
    void drawImage(const Image& image, const Rect& rect);

    // Everything drawn until the matching end is composited as one group, with the alpha, blend
    // mode and shadow in force at begin. Unmatched ends do nothing. When `extent` (user space)
    // is given, only what is drawn inside it counts: the group, and the blur of its shadow, are
    // then that size (grown by the shadow's reach) rather than the whole clip's.
    void beginTransparencyLayer(const Rect* extent = nullptr);
    void endTransparencyLayer();

    // Runs `paint`, which draws on the raw cairo_t with its own source, through the current
    // alpha, blend mode and shadow. When `extent` (user space) is given, paint draws nothing
    // outside it: a translucent or shadowed drawing is then composed in a group of that size
    // (grown by the shadow's reach) instead of one of the whole clip. For drawing code in this
    // layer (text).
    void drawWith(const std::function<void(cairo_t*)>& paint, const Rect* extent = nullptr);
    cairo_t* cairo() const { return cr_; }

private:
    struct Shadow {
        Size offset;
        double blur = 0;
        Color color = Color::clearColor();
    };
    struct State {
        Color fill = Color::blackColor();
        Color stroke = Color::blackColor();
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        Shadow shadow;
    };
    struct Layer {
        State state;
        int clips = 0;  // saves holding the extent's clips (clipForGroup), restored at the end
    };

    Context(cairo_surface_t* surface, Size size, double scale);
    void composeGroup(cairo_pattern_t* group);
    void paintShadow(cairo_surface_t* group, bool hidden);
    // Saves cairo's state and clips to `extent` (user space) grown by `grow` device pixels, in
    // whole device pixels. Undone by cairo_restore.
    void clipToExtent(const Rect& extent, double grow);
    double shadowReach() const;
    // The clips a group of `extent` is drawn in (none without an extent); returns how many
    // saves it made, the extent's own clip last.
    int clipForGroup(const Rect* extent);
    std::optional<Rect> pathExtent(bool stroke) const;

    cairo_t* cr_ = nullptr;
    cairo_surface_t* surface_ = nullptr;  // owned by bitmap contexts
    Size size_;
    double scale_ = 1;
    State state_;
    std::vector<State> saved_;
    std::vector<Layer> layers_;
};

}  // namespace gfx
