/*
 * Draws paths, images and gradients with cairo, keeping colours, alpha, blend mode and shadow in
 * state_ and the matrix, clip, path and line settings in the cairo_t. Fills, strokes, gradients
 * and images go through drawWith, which paints directly when alpha is 1 and there is no shadow,
 * and otherwise paints into a group that composeGroup lays down after its shadow. Transparency
 * layers use the same clipForGroup and composeGroup pair around many calls. save() and restore()
 * must balance inside a layer, since a pushed group is itself a level on cairo's save stack.
 */
#include "platform/graphics/Context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/graphics/Image.h"
#include "platform/graphics/ShadowCache.h"

namespace gfx {

namespace {

// The switch has no default case, so a compiler can warn when a new mode is not mapped; a value
// outside the enumeration ends at plain OVER.
cairo_operator_t toCairo(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

void setSource(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha()); }

// Whether the clip is a set of boxes on whole device pixels (no partly covered pixels at its
// edges). Takes the matrix in force as device space.
bool clipIsWholePixels(cairo_t* cr)
{
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    // Cairo gives a failure status when the clip cannot be expressed as rectangles, as after
    // clipping to an ellipse, and that counts as not whole. A box starting at x = 10.5 fails the
    // floor test below.
    bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                r.height == std::floor(r.height);
    }
    cairo_rectangle_list_destroy(list);
    return whole;
}

// Runs `body` with an empty current path and puts the caller's path back afterwards, so that
// the rectangle and image calls leave the path being built alone.
template <typename Body>
void withOwnPath(cairo_t* cr, Body body)
{
    // The copy is in user space and is appended through the matrix in force at the end, so `body`
    // must leave the matrix as it found it or the caller's path would come back displaced.
    cairo_path_t* saved = cairo_copy_path(cr);
    cairo_new_path(cr);
    body();
    cairo_new_path(cr);
    if (saved->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, saved);
    cairo_path_destroy(saved);
}

}  // namespace

std::unique_ptr<Context> Context::makeBitmap(Size size, double scale, bool opaque)
{
    // The negated comparisons also turn away NaN, which `<= 0` would let through.
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    // Partly covered pixels are rounded up so that no content is cut: 10.5 points at scale 1.5 are
    // 15.75 pixels, giving 16. The limit is checked on doubles, before the casts to int could
    // overflow.
    const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (w > Image::kMaxDimension || h > Image::kMaxDimension) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The context takes over the surface reference made here; its destructor releases it.
    std::unique_ptr<Context> context(new Context(surface, size, scale));
    if (opaque) {
        cairo_set_source_rgb(context->cr_, 1, 1, 1);
        cairo_paint(context->cr_);
    }
    return context;
}

// The scale goes into the matrix first, so callers work in points and later transforms build on
// top of it. At scale 2 the point (10, 5) lands on pixel (20, 10).
Context::Context(cairo_surface_t* surface, Size size, double scale)
    : cr_(cairo_create(surface)), surface_(surface), size_(size), scale_(scale)
{
    cairo_scale(cr_, scale, scale);
}

// Shares a cairo_t that belongs to someone else by taking a reference, which the destructor drops.
// The matrix is left alone: `scale` just tells how many device pixels make a point, and zero,
// negative or NaN becomes 1. The size can be read from image targets; for others size_ keeps its
// default.
Context::Context(cairo_t* cr, double scale) : cr_(cairo_reference(cr)), scale_(scale > 0 ? scale : 1)
{
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE)
        size_ = {cairo_image_surface_get_width(target) / scale_, cairo_image_surface_get_height(target) / scale_};
}

// Layers still open are ended first, so what was drawn in them reaches the target and cairo's
// group stack is balanced before the reference goes.
Context::~Context()
{
    while (!layers_.empty()) endTransparencyLayer();
    cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Copies the pixels, so later drawing does not alter the returned image. What is drawn inside a
// layer still open sits in its group and is absent until the layer ends. Without a surface of its
// own the context returns an empty image.
Image Context::makeImage() const
{
    if (!surface_) return {};
    cairo_surface_flush(surface_);
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    // SOURCE replaces the destination pixels, alpha included, so the copy is exact.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image = Image::fromSurface(copy, scale_);
    cairo_surface_destroy(copy);
    return image;
}

// The state is kept in two places, so each save pushes one entry on cairo's stack and one on
// saved_; the two must move together.
void Context::save()
{
    cairo_save(cr_);
    saved_.push_back(state_);
}

void Context::restore()
{
    // An unmatched call is ignored, as cairo_restore without a save would put the cairo_t into a
    // lasting error state in which it draws nothing more.
    if (saved_.empty()) return;
    cairo_restore(cr_);
    state_ = saved_.back();
    saved_.pop_back();
}

void Context::translate(double tx, double ty) { cairo_translate(cr_, tx, ty); }

void Context::scaleBy(double sx, double sy)
{
    // A zero factor would make the matrix singular, which cairo answers with a lasting error, so
    // the call is dropped as a whole.
    if (sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}

void Context::rotate(double angle) { cairo_rotate(cr_, angle); }

// cairo_transform applies `t` before the matrix in force: a point goes through `t` first and then
// through the earlier transforms.
void Context::concat(const AffineTransform& t)
{
    if (!t.isInvertible()) return;  // cairo refuses singular matrices
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

// Divides the device scale out, translation included, so the result is in points. At scale 2 a
// translate(10, 0) stores x0 = 20 in cairo and comes back as tx = 10.
AffineTransform Context::ctm() const
{
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return {m.xx / scale_, m.yx / scale_, m.xy / scale_, m.yy / scale_, m.x0 / scale_, m.y0 / scale_};
}

void Context::beginPath() { cairo_new_path(cr_); }

void Context::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }

void Context::lineTo(Point p)
{
    // With no current point the line has nowhere to start, so its end becomes the start of a new
    // subpath.
    if (cairo_has_current_point(cr_)) cairo_line_to(cr_, p.x, p.y);
    else cairo_move_to(cr_, p.x, p.y);
}

void Context::curveTo(Point c1, Point c2, Point end)
{
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, c1.x, c1.y);
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}

void Context::quadCurveTo(Point control, Point end)
{
    // An empty path starts at the control point, which also makes cairo_get_current_point below
    // return a real position and not its default (0, 0).
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, control.x, control.y);
    // From (0, 0) with control (3, 3) and end (6, 0), the cubic's control points come out as (2,
    // 2) and (4, 2).
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (control.x - x0), y0 + 2.0 / 3 * (control.y - y0),
                   end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y), end.x, end.y);
}

void Context::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    // Cairo puts the context into an error state on a negative radius, so such an arc is skipped.
    if (radius < 0) return;
    if (clockwise) cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
    else cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
}

// Rounds the corner at p1 between the line from the current point and the line to p2: a straight
// piece up to the first tangent point, then an arc that ends at the second. The current point
// finishes there and not at p2, so the caller adds the rest of the side.
void Context::addArcToPoint(Point p1, Point p2, double radius)
{
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, p1.x, p1.y);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    const double v1x = x0 - p1.x, v1y = y0 - p1.y, v2x = p2.x - p1.x, v2y = p2.y - p1.y;
    const double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    const double cross = v1x * v2y - v1y * v2x;
    // No arc fits a radius of zero or less, a side of zero length, or sides in one line, where the
    // divisions below would break down. The cross product is compared relative to both lengths, so
    // the test depends on the angle and not on the size of the figure. A plain corner at p1 is
    // drawn instead.
    if (radius <= 0 || l1 == 0 || l2 == 0 || std::fabs(cross) < 1e-9 * l1 * l2) {
        cairo_line_to(cr_, p1.x, p1.y);
        return;
    }
    const double u1x = v1x / l1, u1y = v1y / l1, u2x = v2x / l2, u2y = v2y / l2;
    const double cosTheta = std::clamp(u1x * u2x + u1y * u2y, -1.0, 1.0);
    const double theta = std::acos(cosTheta);  // angle at p1 between the two lines
    // Distance from p1 to both tangent points. From (0, 0) with p1 (10, 0), p2 (10, 10) and radius
    // 2, theta is 90 degrees and tangent is 2, giving tangent points (8, 0) and (10, 2).
    const double tangent = radius / std::tan(theta / 2);
    const double t1x = p1.x + u1x * tangent, t1y = p1.y + u1y * tangent;
    const double t2x = p1.x + u2x * tangent, t2y = p1.y + u2y * tangent;
    // The centre lies on the bisector of the corner, radius / sin(theta / 2) away from p1: in the
    // same example 2.83 along (-0.71, 0.71), which is (8, 2).
    double bx = u1x + u2x, by = u1y + u2y;
    const double bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    const double d = radius / std::sin(theta / 2);
    const double cx = p1.x + bx * d, cy = p1.y + by * d;
    const double a1 = std::atan2(t1y - cy, t1x - cx);
    const double a2 = std::atan2(t2y - cy, t2x - cx);
    // Brings the sweep into (-pi, pi], so the arc takes the short way round: from 170 to -170
    // degrees the raw difference of -340 becomes 20. Its sign then picks the cairo call, since
    // cairo_arc runs towards growing angles and cairo_arc_negative towards falling ones.
    double delta = a2 - a1;
    while (delta > M_PI) delta -= 2 * M_PI;
    while (delta <= -M_PI) delta += 2 * M_PI;
    cairo_line_to(cr_, t1x, t1y);
    if (delta > 0) cairo_arc(cr_, cx, cy, radius, a1, a1 + delta);
    else cairo_arc_negative(cr_, cx, cy, radius, a1, a1 + delta);
}

void Context::addRect(const Rect& r)
{
    const Rect s = r.standardized();
    if (s.isNull()) return;
    cairo_rectangle(cr_, s.origin.x, s.origin.y, s.size.width, s.size.height);
}

void Context::addEllipseInRect(const Rect& r)
{
    const Rect s = r.standardized();
    if (s.isEmpty()) return;
    // Without a new subpath cairo_arc would draw a line from the current point to the start of the
    // ellipse.
    cairo_new_sub_path(cr_);
    // A unit circle is added under a matrix stretched to the rectangle. Cairo fixes path points as
    // they are added and cairo_restore leaves the path alone, so the ellipse stays while the
    // matrix goes back, and a later stroke keeps an even line width.
    cairo_save(cr_);
    cairo_translate(cr_, s.midX(), s.midY());
    cairo_scale(cr_, s.size.width / 2, s.size.height / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    cairo_close_path(cr_);
}

void Context::addRoundedRect(const Rect& r, double radius)
{
    const Rect s = r.standardized();
    if (s.isEmpty()) return;
    // The radius is cut to half the shorter side, so that opposite corners cannot overlap: 30 on a
    // 100 by 20 rectangle becomes 10, which makes both ends half circles.
    radius = std::clamp(radius, 0.0, std::min(s.size.width, s.size.height) / 2);
    if (radius == 0) {
        addRect(s);
        return;
    }
    const double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    cairo_new_sub_path(cr_);
    // The corners run top right, bottom right, bottom left, top left (y grows downwards). Cairo
    // joins each arc to the previous one with a line, and that line is the straight side.
    cairo_arc(cr_, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void Context::closePath()
{
    if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

bool Context::isPathEmpty() const { return !cairo_has_current_point(cr_); }

Point Context::currentPoint() const
{
    double x = 0, y = 0;
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x, &y);
    return {x, y};
}

// The user-space box of what filling (or stroking) the current path covers, when the drawing
// goes through a group (translucent or shadowed) and the box can keep that group small.
std::optional<Rect> Context::pathExtent(bool stroke) const
{
    // On the direct route no group is made, so the cost of measuring the path is saved.
    if (state_.alpha >= 1 && !(state_.shadow.color.alpha() > 0)) return std::nullopt;
    double x0, y0, x1, y1;
    if (stroke) cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    else cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Context::fillPath(FillRule rule)
{
    const Color fill = state_.fill;
    // cairo_fill_extents follows the fill rule set on the cairo_t, so it is set for the
    // measurement and then put back to winding, which the other calls take for granted. The
    // painting below sets it again for itself, inside the save or group that drawWith opens.
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const std::optional<Rect> extent = pathExtent(false);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    drawWith(
        [fill, rule](cairo_t* cr) {
            setSource(cr, fill);
            cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        },
        extent ? &*extent : nullptr);
    cairo_new_path(cr_);
}

void Context::strokePath()
{
    const Color stroke = state_.stroke;
    // The extents take in the line width, caps, joins and dashes, so they are measured with the
    // settings the stroke will use.
    const std::optional<Rect> extent = pathExtent(true);
    drawWith(
        [stroke](cairo_t* cr) {
            setSource(cr, stroke);
            cairo_stroke(cr);
        },
        extent ? &*extent : nullptr);
    cairo_new_path(cr_);
}

// cairo_clip intersects the clip with the path and empties the path. The clip can just shrink
// until a restore() brings the earlier one back.
void Context::clip(FillRule rule)
{
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Context::clipToRect(const Rect& r)
{
    // A null rectangle adds no path, and clipping to an empty path leaves an empty clip: nothing
    // shows until the clip is restored.
    withOwnPath(cr_, [&] {
        addRect(r);
        cairo_clip(cr_);
    });
}

Rect Context::clipBoundingBox() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Context::fillRect(const Rect& r)
{
    // fillPath ends by emptying the path, which here is the private one; the path the caller was
    // building returns when withOwnPath finishes.
    withOwnPath(cr_, [&] {
        addRect(r);
        fillPath();
    });
}

void Context::strokeRect(const Rect& r)
{
    withOwnPath(cr_, [&] {
        addRect(r);
        strokePath();
    });
}

void Context::fillEllipseInRect(const Rect& r)
{
    withOwnPath(cr_, [&] {
        addEllipseInRect(r);
        fillPath();
    });
}

void Context::strokeEllipseInRect(const Rect& r)
{
    withOwnPath(cr_, [&] {
        addEllipseInRect(r);
        strokePath();
    });
}

// Goes straight to cairo and not through drawWith, so alpha, blend mode and shadow play no part:
// the pixels become transparent within the clip.
void Context::clearRect(const Rect& r)
{
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        addRect(r);
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
}

void Context::setFillColor(Color c) { state_.fill = c; }
void Context::setStrokeColor(Color c) { state_.stroke = c; }
Color Context::fillColor() const { return state_.fill; }
Color Context::strokeColor() const { return state_.stroke; }

void Context::setLineWidth(double width)
{
    // Negative and NaN widths leave the old one in place. The width lives in the cairo_t, so
    // cairo's own save and restore carry it.
    if (width >= 0) cairo_set_line_width(cr_, width);
}

double Context::lineWidth() const { return cairo_get_line_width(cr_); }

void Context::setLineCap(LineCap cap)
{
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join)
{
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

// An empty list turns dashing off. Lengths must not be negative and at least one must be above
// zero, or cairo enters its error state.
void Context::setLineDash(double phase, const std::vector<double>& lengths)
{
    cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

// NaN counts as opaque here, unlike a colour component, where it becomes 0.
void Context::setAlpha(double alpha) { state_.alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0); }
double Context::alpha() const { return state_.alpha; }
void Context::setBlendMode(BlendMode mode) { state_.blend = mode; }
BlendMode Context::blendMode() const { return state_.blend; }

void Context::setShadow(Size offset, double blur, Color color)
{
    // The order of the arguments to std::max matters: a NaN blur compares false and yields 0.0, as
    // a negative one does.
    state_.shadow = {offset, std::max(0.0, blur), color};
}

void Context::clearShadow() { state_.shadow = {}; }

namespace {

// Adds the stops to `pattern` and returns the same pattern, so the caller keeps the one reference
// and must destroy it.
cairo_pattern_t* makeGradientPattern(cairo_pattern_t* pattern, const Gradient& g, GradientOptions options)
{
    for (const Gradient::Stop& stop : g.stops) {
        const Color& c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stop.location, 0.0, 1.0), c.red(), c.green(), c.blue(),
                                          c.alpha());
    }
    // Cairo extends both ends or neither; one-sided extension is approximated by both.
    cairo_pattern_set_extend(pattern, options.drawsBeforeStart || options.drawsAfterEnd ? CAIRO_EXTEND_PAD
                                                                                         : CAIRO_EXTEND_NONE);
    return pattern;
}

}  // namespace

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, GradientOptions options)
{
    if (g.stops.empty()) return;
    // cairo_paint covers the whole clip, so callers shape a gradient by clipping first. No extent
    // is passed, and a translucent or shadowed gradient therefore uses a group as large as the
    // clip. Capturing by reference works because drawWith runs the function before it returns.
    drawWith([&](cairo_t* cr) {
        cairo_pattern_t* p = makeGradientPattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g, options);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

void Context::drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                                 double endRadius, GradientOptions options)
{
    // Cairo refuses negative radii, so such a gradient is dropped before a pattern is made.
    if (g.stops.empty() || startRadius < 0 || endRadius < 0) return;
    drawWith([&](cairo_t* cr) {
        cairo_pattern_t* p = makeGradientPattern(
            cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius),
            g, options);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

// Cuts the image into up to nine pieces by its cap insets: corners keep their size, edges stretch
// one way and the middle both ways. The cuts are worked out for each direction on its own, then
// every pairing of a row and a column is drawn as one piece.
void Context::drawImage(const Image& image, const Rect& rect)
{
    const Rect dest = rect.standardized();
    if (image.isNull() || dest.isEmpty()) return;
    cairo_surface_t* surface = image.surface();
    const double pw = image.pixelWidth(), ph = image.pixelHeight(), scale = image.scale();

    // Three spans per direction: source pixels and destination points. A direction without caps
    // has one span covering everything.
    struct Span {
        double src0, src1, dst0, dst1;
    };
    // Caps are in points and source lengths in pixels. For 60 pixels at scale 2 with caps of 10
    // over 100 points, the spans are 0-20 to 0-10, 20-40 to 10-90 and 40-60 to 90-100.
    auto spans = [](double capLo, double capHi, double srcLength, double scale, double dstLength) {
        std::vector<Span> out;
        if (capLo <= 0 && capHi <= 0) {
            out.push_back({0, srcLength, 0, dstLength});
            return out;
        }
        double lo = capLo, hi = capHi;
        // Caps of 30 and 10 over 20 points shrink by half to 15 and 5, leaving a middle of no
        // width, which the drawing loop skips. The source cuts stay as they were, so the cap
        // pictures are squeezed and not cropped.
        if (lo + hi > dstLength) {  // the caps do not fit: shrink them in proportion
            const double f = dstLength / (lo + hi);
            lo *= f;
            hi *= f;
        }
        const double sLo = std::min(capLo * scale, srcLength), sHi = std::min(capHi * scale, srcLength - sLo);
        out.push_back({0, sLo, 0, lo});
        out.push_back({sLo, srcLength - sHi, lo, dstLength - hi});
        out.push_back({srcLength - sHi, srcLength, dstLength - hi, dstLength});
        return out;
    };
    const EdgeInsets caps = image.capInsets();
    std::vector<Span> xs = spans(caps.left, caps.right, pw, scale, dest.size.width);
    std::vector<Span> ys = spans(caps.top, caps.bottom, ph, scale, dest.size.height);
    // Where two pieces meet inside the rectangle, both edges are moved to the same whole device
    // pixel: two antialiased edges meeting inside a pixel each cover it in part, and what shows
    // through is a seam (a grid of lines across a stretched bubble).
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Without rotation or skew the edges stay level with the pixel grid; otherwise no shift along
    // one axis could line them up.
    if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
        auto snap = [](std::vector<Span>& parts, double origin, double k, double offset) {
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                // At k = 2 with no offset, an edge at 10.3 points is device 20.6, rounds to 21 and
                // returns as 10.5. The clamp keeps the edge between the ends of its two
                // neighbours, so a narrow span may shrink to nothing but does not turn inside out.
                // The outer edges of the rectangle are not moved.
                const double device = std::round((origin + parts[i].dst1) * k + offset);
                const double user = (device - offset) / k - origin;
                parts[i].dst1 = parts[i + 1].dst0 = std::clamp(user, parts[i].dst0, parts[i + 1].dst1);
            }
        };
        snap(xs, dest.origin.x, m.xx, m.x0);
        snap(ys, dest.origin.y, m.yy, m.y0);
    }

    withOwnPath(cr_, [&] {
        drawWith([&](cairo_t* cr) {
            for (const Span& sy : ys) {
                for (const Span& sx : xs) {
                    const double sw = sx.src1 - sx.src0, sh = sy.src1 - sy.src0;
                    const double dw = sx.dst1 - sx.dst0, dh = sy.dst1 - sy.dst0;
                    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
                    // A surface of just this piece keeps the smoothing filter from reading pixels
                    // of the next piece. PAD then repeats the border pixels where the filter looks
                    // past the edge, where the default would blend in transparency.
                    cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx.src0, sy.src0, sw, sh);
                    cairo_save(cr);
                    cairo_rectangle(cr, dest.origin.x + sx.dst0, dest.origin.y + sy.dst0, dw, dh);
                    cairo_clip(cr);
                    cairo_translate(cr, dest.origin.x + sx.dst0, dest.origin.y + sy.dst0);
                    cairo_scale(cr, dw / sw, dh / sh);
                    cairo_set_source_surface(cr, part, 0, 0);
                    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                    cairo_paint(cr);
                    cairo_restore(cr);
                    cairo_surface_destroy(part);
                }
            }
        }, &dest);
    });
}

// Clips to the device-space box around `extent`, widened by `grow` pixels on each side. Opens a
// cairo_save that it does not close: the caller owes one cairo_restore for each call.
void Context::clipToExtent(const Rect& extent, double grow)
{
    cairo_save(cr_);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const Rect e = extent.standardized();
    // All four corners are mapped because under a rotation any of them can be the outermost.
    for (Point p : {e.origin, Point{e.maxX(), e.minY()}, Point{e.minX(), e.maxY()}, Point{e.maxX(), e.maxY()}}) {
        cairo_user_to_device(cr_, &p.x, &p.y);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // The save is already open at this point, so the caller's restore still matches when the clip
    // is left as it was.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // The path may be the very one about to be filled or stroked, so it is set aside while the
    // clip rectangle is built and added back under the original matrix.
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    // Rounding outwards gives a clip on whole pixels: 10.4 to 20.1 with a grow of 2 becomes 8 to
    // 23.
    x0 = std::floor(x0 - grow);
    y0 = std::floor(y0 - grow);
    cairo_rectangle(cr_, x0, y0, std::ceil(x1 + grow) - x0, std::ceil(y1 + grow) - y0);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path);
    cairo_path_destroy(path);
}

// How far the current shadow reaches beyond what casts it, in device pixels: three box passes
// of the blur, and the offset, which moves the whole shadow. 0 without a shadow.
double Context::shadowReach() const
{
    const Shadow& shadow = state_.shadow;
    // The larger offset component serves all four sides. An offset of (3, 4) at scale 2 adds 8
    // pixels, plus 1 to spare, to the reach of the blur.
    if (!(shadow.color.alpha() > 0)) return 0;
    return BlurGrid::forBlur(shadow.blur, scale_).reach() +
           std::max(std::fabs(shadow.offset.width), std::fabs(shadow.offset.height)) * scale_ + 1;
}

// A group with an extent is composed inside two clips: the extent grown by the shadow's reach
// (the shadow is painted there, and a clip of whole pixels lets it leave out what the group
// hides), and the extent itself, which sizes the group: the group holds no more pixels than
// its content can cover.
int Context::clipForGroup(const Rect* extent)
{
    // The result is the number of saves left open, 0, 1 or 2. The caller closes the inner one
    // before composing the group and the outer one after it.
    if (!extent) return 0;
    const double reach = shadowReach();
    if (reach > 0) clipToExtent(*extent, reach);
    clipToExtent(*extent, 0);
    return reach > 0 ? 2 : 1;
}

void Context::beginTransparencyLayer(const Rect* extent)
{
    // Copied before the reset below, and the clips are made while the shadow is still set, since
    // its reach sizes the outer one. Inside the layer alpha, blend mode and shadow start neutral,
    // so they act once on the finished layer and not on each thing drawn in it.
    const State outer = state_;
    const int clips = clipForGroup(extent);
    layers_.push_back({outer, clips});
    cairo_push_group(cr_);
    state_.alpha = 1;
    state_.blend = BlendMode::Normal;
    state_.shadow = {};
}

void Context::endTransparencyLayer()
{
    if (layers_.empty()) return;
    cairo_pattern_t* group = cairo_pop_group(cr_);
    // The state from the start of the layer comes back before composing, because composeGroup
    // reads alpha, blend mode and shadow from it. Colours set inside the layer are dropped as
    // well.
    state_ = layers_.back().state;
    const int clips = layers_.back().clips;
    layers_.pop_back();
    if (clips > 0) cairo_restore(cr_);  // the extent's own clip
    composeGroup(group);
    cairo_pattern_destroy(group);
    if (clips > 1) cairo_restore(cr_);
}

// `paint` draws in full strength with the current path and matrix; this method adds alpha, blend
// mode and shadow around it. `extent` must hold all that `paint` covers, as the group is clipped
// to it.
void Context::drawWith(const std::function<void(cairo_t*)>& paint, const Rect* extent)
{
    const State& s = state_;
    const bool shadow = s.shadow.color.alpha() > 0;
    // Direct route: the blend mode becomes cairo's operator for this one call, and the restore
    // takes it away again.
    if (!shadow && s.alpha >= 1) {
        cairo_save(cr_);
        cairo_set_operator(cr_, toCairo(s.blend));
        paint(cr_);
        cairo_restore(cr_);
        return;
    }
    // A group is as large as the clip: the extent, when known, keeps it (and the shadow's blur)
    // to the size of what is drawn.
    const int clips = clipForGroup(extent);
    cairo_push_group(cr_);
    paint(cr_);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    // The extent's own clip goes before composing, so that the shadow can fall outside the
    // content; the wider clip stays until the shadow has been painted.
    if (clips > 0) cairo_restore(cr_);
    composeGroup(group);
    cairo_pattern_destroy(group);
    if (clips > 1) cairo_restore(cr_);
}

// Paints a popped group: its shadow first (when there is one and the group is an image), then
// the group itself with the alpha and blend mode in force.
void Context::composeGroup(cairo_pattern_t* group)
{
    const cairo_operator_t op = toCairo(state_.blend);
    cairo_surface_t* groupSurface = nullptr;
    // The surface is borrowed from the pattern and lives as long as the group does. The shadow may
    // be left out under the content just when the group replaces what lies below it, at full alpha
    // with the normal blend.
    if (state_.shadow.color.alpha() > 0 && cairo_pattern_get_surface(group, &groupSurface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_IMAGE)
        paintShadow(groupSurface, state_.alpha >= 1 && op == CAIRO_OPERATOR_OVER);
    cairo_save(cr_);
    cairo_set_operator(cr_, op);
    cairo_set_source(cr_, group);
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
}

// Paints the shadow of what `group` (a pushed group's image, in device pixels) holds: its alpha
// blurred, in the shadow colour, moved by the shadow offset (ShadowCache makes the shadow and
// keeps it for the next frame). When `hidden` the group is about to be drawn over it opaque
// where it is opaque (alpha 1, normal blend), so the shadow is left out under the group's
// opaque box; only when the clip is whole device pixels, as no partly covered clip edge may
// then let the missing shadow show.
void Context::paintShadow(cairo_surface_t* group, bool hidden)
{
    cairo_surface_flush(group);
    const unsigned char* src = cairo_image_surface_get_data(group);
    if (!src || cairo_image_surface_get_format(group) != CAIRO_FORMAT_ARGB32) return;
    double devX = 0, devY = 0;
    // A group covers part of the target, and its device offset holds the negated position of its
    // first pixel: an offset of (-40, -10) places the group at (40, 10).
    cairo_surface_get_device_offset(group, &devX, &devY);
    const ShadowCache::Group pixels{src,
                                    cairo_image_surface_get_width(group),
                                    cairo_image_surface_get_height(group),
                                    cairo_image_surface_get_stride(group),
                                    static_cast<int>(std::lround(-devX)),
                                    static_cast<int>(std::lround(-devY))};
    cairo_save(cr_);
    cairo_identity_matrix(cr_);  // user space is device space
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    const double limit = 1 << 30;  // keeps the window in int range
    // The clip box, rounded outwards, is the window the shadow is asked for.
    const int window[4] = {static_cast<int>(std::clamp(std::floor(cx0), -limit, limit)),
                           static_cast<int>(std::clamp(std::floor(cy0), -limit, limit)),
                           static_cast<int>(std::clamp(std::ceil(cx1), -limit, limit)),
                           static_cast<int>(std::clamp(std::ceil(cy1), -limit, limit))};
    const Shadow& s = state_.shadow;
    // The shadow fades along with its content: shadow alpha 0.5 under a context alpha of 0.5 is
    // painted at 0.25.
    const Color color = s.color.withAlpha(s.color.alpha() * state_.alpha);
    // Blur and offset are scaled by scale_ alone and not by the matrix, so rotating or enlarging
    // the content leaves the shadow's softness and direction as they were.
    const std::optional<ShadowCache::Shadow> shadow = ShadowCache::thisThread().shadowOf(
        pixels, BlurGrid::forBlur(s.blur, scale_), s.offset.width * scale_, s.offset.height * scale_, color, window);
    if (!shadow) {
        cairo_restore(cr_);
        return;
    }
    // The shadow colour painted through the kept coverage.
    cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(shadow->pixels),
                                                                 CAIRO_FORMAT_A8, shadow->width, shadow->height,
                                                                 shadow->stride);
    // Cairo reads the shadow's coverage in place without copying it, so those pixels must stay
    // valid until the last mask call below.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        cairo_restore(cr_);
        return;
    }
    // The shadow's box, or the bands of it around the hole: each drawn on its own, as a clip of
    // one box keeps cairo on its direct path where a box with a hole would not.
    const int* hole = shadow->hole;
    const int x0 = shadow->x, y0 = shadow->y, x1 = x0 + shadow->width, y1 = y0 + shadow->height;
    int bands[4][4] = {{x0, y0, x1, y1}};
    int count = 1;
    // A hole with no width or height means there is nothing to leave out, and the single box
    // stands.
    if (hidden && hole[2] > hole[0] && hole[3] > hole[1] && clipIsWholePixels(cr_)) {
        const int hx0 = std::clamp(hole[0], x0, x1), hx1 = std::clamp(hole[2], x0, x1);
        const int hy0 = std::clamp(hole[1], y0, y1), hy1 = std::clamp(hole[3], y0, y1);
        // Bands above and below take the full width, those left and right just the height of the
        // hole, so none overlap and a translucent shadow is not laid down twice. For a box 0-100
        // both ways with a hole from (20, 30) to (80, 70) they are rows 0-30, rows 70-100, columns
        // 0-20 and columns 80-100. Empty bands are dropped.
        const int ring[4][4] = {{x0, y0, x1, hy0}, {x0, hy1, x1, y1}, {x0, hy0, hx0, hy1}, {hx1, hy0, x1, hy1}};
        count = 0;
        for (const auto& band : ring)
            if (band[2] > band[0] && band[3] > band[1]) std::copy(band, band + 4, bands[count++]);
    }
    cairo_set_operator(cr_, toCairo(state_.blend));
    cairo_set_source_rgba(cr_, std::clamp(color.red(), 0.0, 1.0), std::clamp(color.green(), 0.0, 1.0),
                          std::clamp(color.blue(), 0.0, 1.0), std::clamp(color.alpha(), 0.0, 1.0));
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_matrix_t at;
    // A pattern matrix maps user space to pattern space, hence the minus signs: device pixel (x0,
    // y0) reads mask pixel (0, 0). The shift is whole pixels, so NEAREST takes each value
    // unchanged.
    cairo_matrix_init_translate(&at, -x0, -y0);
    cairo_pattern_set_matrix(mask, &at);
    // Each band gets a save of its own, as a clip can otherwise just shrink and the second band
    // would meet an empty one.
    for (int i = 0; i < count; ++i) {
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, bands[i][0], bands[i][1], bands[i][2] - bands[i][0], bands[i][3] - bands[i][1]);
        cairo_clip(cr_);
        cairo_mask(cr_, mask);
        cairo_restore(cr_);
    }
    cairo_pattern_destroy(mask);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
}

}  // namespace gfx
