#include "platform/graphics/Context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/graphics/Image.h"

namespace gfx {

namespace {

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

// Box blur passes over an 8-bit coverage image of `stride` bytes a row, in place: each pixel
// becomes the mean of the 2 * radius + 1 pixels around it along its row (blurRows) or its
// column (blurColumns), pixels beyond the edge counting as 0. The mean is a multiplication by
// the window's reciprocal in 24-bit fixed point (255 times any window stays within 32 bits).
// The column pass walks the rows with one running sum per column, so both read memory in order.
struct BoxBlur {
    int width, height, stride, radius;
    std::uint32_t reciprocal;
    std::vector<unsigned char>& copy;
    std::vector<std::uint32_t>& sums;

    BoxBlur(int w, int h, int s, int r, std::vector<unsigned char>& copyScratch, std::vector<std::uint32_t>& sumScratch)
        : width(w), height(h), stride(s), radius(r),
          reciprocal(static_cast<std::uint32_t>(((1u << 24) + r) / static_cast<std::uint32_t>(2 * r + 1))),
          copy(copyScratch), sums(sumScratch)
    {
    }

    unsigned char mean(std::uint32_t sum) const
    {
        return static_cast<unsigned char>(std::min<std::uint32_t>(255, (sum * reciprocal + (1u << 23)) >> 24));
    }

    void blurRows(unsigned char* data)
    {
        copy.resize(static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            std::memcpy(copy.data(), row, copy.size());
            std::uint32_t sum = 0;
            for (int i = 0; i <= radius && i < width; ++i) sum += copy[i];
            for (int x = 0; x < width; ++x) {
                row[x] = mean(sum);
                if (x - radius >= 0) sum -= copy[x - radius];
                if (x + radius + 1 < width) sum += copy[x + radius + 1];
            }
        }
    }

    void blurColumns(unsigned char* data)
    {
        copy.assign(data, data + static_cast<std::ptrdiff_t>(height) * stride);
        sums.assign(static_cast<std::size_t>(width), 0);
        for (int y = 0; y <= radius && y < height; ++y) {
            const unsigned char* in = copy.data() + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) sums[x] += in[x];
        }
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) row[x] = mean(sums[x]);
            if (y - radius >= 0) {
                const unsigned char* out = copy.data() + static_cast<std::ptrdiff_t>(y - radius) * stride;
                for (int x = 0; x < width; ++x) sums[x] -= out[x];
            }
            if (y + radius + 1 < height) {
                const unsigned char* in = copy.data() + static_cast<std::ptrdiff_t>(y + radius + 1) * stride;
                for (int x = 0; x < width; ++x) sums[x] += in[x];
            }
        }
    }
};

// How a shadow's blur of `blur` points is computed at `scale` pixels per point: on a grid of
// `factor` device pixels a cell, with a box of `radius` cells. A wide blur uses a coarser grid
// (soft shadows look the same, at a fraction of the cost).
struct BlurGrid {
    int factor = 1;
    int radius = 0;
    // How far beyond the shape the shadow reaches, in device pixels, before its offset: three
    // box passes, the cell the shape's edge falls in and the smoothing between cells.
    int reach() const { return (3 * radius + 2) * factor; }
};

BlurGrid blurGrid(double blur, double scale)
{
    const int full = static_cast<int>(std::lround(blur * scale / 2));
    const int factor = full >= 4 ? 4 : full >= 2 ? 2 : 1;
    return {factor, (full + factor / 2) / factor};
}

// Paints a popped group: its shadow first, through `paintShadow` with the group's image (when
// `shadowed` and the group is one), then the group itself with `alpha` and `op`.
void composeGroup(cairo_t* cr, cairo_pattern_t* group, cairo_operator_t op, double alpha, bool shadowed,
                  const std::function<void(cairo_surface_t*)>& paintShadow)
{
    cairo_surface_t* groupSurface = nullptr;
    if (shadowed && cairo_pattern_get_surface(group, &groupSurface) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_IMAGE)
        paintShadow(groupSurface);
    cairo_save(cr);
    cairo_set_operator(cr, op);
    cairo_set_source(cr, group);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// The buffers a shadow is computed in, kept from one shadow to the next on each thread: a new
// large allocation per shadow costs more in fresh pages than the blur itself.
struct ShadowScratch {
    std::vector<unsigned char> mask;
    std::vector<std::uint32_t> cells;
    std::vector<int> cellOfColumn;
    std::vector<unsigned char> copy;
    std::vector<std::uint32_t> sums;
};

ShadowScratch& shadowScratch()
{
    thread_local ShadowScratch scratch;
    return scratch;
}

// Runs `body` with an empty current path and puts the caller's path back afterwards, so that
// the rectangle and image calls leave the path being built alone.
template <typename Body>
void withOwnPath(cairo_t* cr, Body body)
{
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
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
    const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (w > Image::kMaxDimension || h > Image::kMaxDimension) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::unique_ptr<Context> context(new Context(surface, size, scale));
    if (opaque) {
        cairo_set_source_rgb(context->cr_, 1, 1, 1);
        cairo_paint(context->cr_);
    }
    return context;
}

Context::Context(cairo_surface_t* surface, Size size, double scale)
    : cr_(cairo_create(surface)), surface_(surface), size_(size), scale_(scale)
{
    cairo_scale(cr_, scale, scale);
}

Context::Context(cairo_t* cr, double scale) : cr_(cairo_reference(cr)), scale_(scale > 0 ? scale : 1)
{
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE)
        size_ = {cairo_image_surface_get_width(target) / scale_, cairo_image_surface_get_height(target) / scale_};
}

Context::~Context()
{
    while (!layers_.empty()) endTransparencyLayer();
    cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

Image Context::makeImage() const
{
    if (!surface_) return {};
    cairo_surface_flush(surface_);
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image = Image::fromSurface(copy, scale_);
    cairo_surface_destroy(copy);
    return image;
}

void Context::save()
{
    cairo_save(cr_);
    saved_.push_back(state_);
}

void Context::restore()
{
    if (saved_.empty()) return;
    cairo_restore(cr_);
    state_ = saved_.back();
    saved_.pop_back();
}

void Context::translate(double tx, double ty) { cairo_translate(cr_, tx, ty); }

void Context::scaleBy(double sx, double sy)
{
    if (sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}

void Context::rotate(double angle) { cairo_rotate(cr_, angle); }

void Context::concat(const AffineTransform& t)
{
    if (!t.isInvertible()) return;  // cairo refuses singular matrices
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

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
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, control.x, control.y);
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (control.x - x0), y0 + 2.0 / 3 * (control.y - y0),
                   end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y), end.x, end.y);
}

void Context::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    if (radius < 0) return;
    if (clockwise) cairo_arc_negative(cr_, center.x, center.y, radius, startAngle, endAngle);
    else cairo_arc(cr_, center.x, center.y, radius, startAngle, endAngle);
}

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
    if (radius <= 0 || l1 == 0 || l2 == 0 || std::fabs(cross) < 1e-9 * l1 * l2) {
        cairo_line_to(cr_, p1.x, p1.y);
        return;
    }
    const double u1x = v1x / l1, u1y = v1y / l1, u2x = v2x / l2, u2y = v2y / l2;
    const double cosTheta = std::clamp(u1x * u2x + u1y * u2y, -1.0, 1.0);
    const double theta = std::acos(cosTheta);  // angle at p1 between the two lines
    const double tangent = radius / std::tan(theta / 2);
    const double t1x = p1.x + u1x * tangent, t1y = p1.y + u1y * tangent;
    const double t2x = p1.x + u2x * tangent, t2y = p1.y + u2y * tangent;
    double bx = u1x + u2x, by = u1y + u2y;
    const double bl = std::hypot(bx, by);
    bx /= bl;
    by /= bl;
    const double d = radius / std::sin(theta / 2);
    const double cx = p1.x + bx * d, cy = p1.y + by * d;
    const double a1 = std::atan2(t1y - cy, t1x - cx);
    const double a2 = std::atan2(t2y - cy, t2x - cx);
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
    cairo_new_sub_path(cr_);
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
    radius = std::clamp(radius, 0.0, std::min(s.size.width, s.size.height) / 2);
    if (radius == 0) {
        addRect(s);
        return;
    }
    const double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    cairo_new_sub_path(cr_);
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
    if (state_.alpha >= 1 && !(state_.shadow.color.alpha() > 0)) return std::nullopt;
    double x0, y0, x1, y1;
    if (stroke) cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    else cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Context::fillPath(FillRule rule)
{
    const Color fill = state_.fill;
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
    const std::optional<Rect> extent = pathExtent(true);
    drawWith(
        [stroke](cairo_t* cr) {
            setSource(cr, stroke);
            cairo_stroke(cr);
        },
        extent ? &*extent : nullptr);
    cairo_new_path(cr_);
}

void Context::clip(FillRule rule)
{
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void Context::clipToRect(const Rect& r)
{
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

void Context::setLineDash(double phase, const std::vector<double>& lengths)
{
    cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setAlpha(double alpha) { state_.alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0); }
double Context::alpha() const { return state_.alpha; }
void Context::setBlendMode(BlendMode mode) { state_.blend = mode; }
BlendMode Context::blendMode() const { return state_.blend; }

void Context::setShadow(Size offset, double blur, Color color)
{
    state_.shadow = {offset, std::max(0.0, blur), color};
}

void Context::clearShadow() { state_.shadow = {}; }

namespace {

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
    auto spans = [](double capLo, double capHi, double srcLength, double scale, double dstLength) {
        std::vector<Span> out;
        if (capLo <= 0 && capHi <= 0) {
            out.push_back({0, srcLength, 0, dstLength});
            return out;
        }
        double lo = capLo, hi = capHi;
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
    if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
        auto snap = [](std::vector<Span>& parts, double origin, double k, double offset) {
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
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

void Context::clipToExtent(const Rect& extent)
{
    cairo_save(cr_);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const Rect e = extent.standardized();
    for (Point p : {e.origin, Point{e.maxX(), e.minY()}, Point{e.minX(), e.maxY()}, Point{e.maxX(), e.maxY()}}) {
        cairo_user_to_device(cr_, &p.x, &p.y);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // The blur spreads three box passes of its radius; the offset moves the whole shadow.
    const Shadow& shadow = state_.shadow;
    double reach = 0;
    if (shadow.color.alpha() > 0) {
        reach = blurGrid(shadow.blur, scale_).reach() +
                std::max(std::fabs(shadow.offset.width), std::fabs(shadow.offset.height)) * scale_ + 1;
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    x0 = std::floor(x0 - reach);
    y0 = std::floor(y0 - reach);
    cairo_rectangle(cr_, x0, y0, std::ceil(x1 + reach) - x0, std::ceil(y1 + reach) - y0);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &m);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path);
    cairo_path_destroy(path);
}

void Context::beginTransparencyLayer(const Rect* extent)
{
    layers_.push_back({state_, extent != nullptr});
    if (extent) clipToExtent(*extent);
    cairo_push_group(cr_);
    state_.alpha = 1;
    state_.blend = BlendMode::Normal;
    state_.shadow = {};
}

void Context::endTransparencyLayer()
{
    if (layers_.empty()) return;
    cairo_pattern_t* group = cairo_pop_group(cr_);
    state_ = layers_.back().state;
    const bool clipped = layers_.back().clipped;
    layers_.pop_back();
    composeGroup(cr_, group, toCairo(state_.blend), state_.alpha, state_.shadow.color.alpha() > 0,
                 [this](cairo_surface_t* image) { paintShadow(image); });
    cairo_pattern_destroy(group);
    if (clipped) cairo_restore(cr_);
}

void Context::drawWith(const std::function<void(cairo_t*)>& paint, const Rect* extent)
{
    const State& s = state_;
    const bool shadow = s.shadow.color.alpha() > 0;
    if (!shadow && s.alpha >= 1) {
        cairo_save(cr_);
        cairo_set_operator(cr_, toCairo(s.blend));
        paint(cr_);
        cairo_restore(cr_);
        return;
    }
    // A group is as large as the clip: the extent, when known, keeps it (and the shadow's blur)
    // to the size of what is drawn.
    if (extent) clipToExtent(*extent);
    cairo_push_group(cr_);
    paint(cr_);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    composeGroup(cr_, group, toCairo(state_.blend), state_.alpha, state_.shadow.color.alpha() > 0,
                 [this](cairo_surface_t* image) { paintShadow(image); });
    cairo_pattern_destroy(group);
    if (extent) cairo_restore(cr_);
}

// Paints the shadow of what `group` (a pushed group's image, in device pixels) holds: its alpha
// blurred, in the shadow colour, moved by the shadow offset.
//
// A wide blur is computed on a coarser grid (blurGrid) and drawn back scaled up, smoothly. The
// grid is laid on whole multiples of its factor in device space, so the shadow does not depend
// on where the group happens to start.
void Context::paintShadow(cairo_surface_t* group)
{
    const Shadow& shadow = state_.shadow;
    cairo_surface_flush(group);
    const int gw = cairo_image_surface_get_width(group), gh = cairo_image_surface_get_height(group);
    const unsigned char* src = cairo_image_surface_get_data(group);
    const int srcStride = cairo_image_surface_get_stride(group);
    if (gw <= 0 || gh <= 0 || !src || cairo_image_surface_get_format(group) != CAIRO_FORMAT_ARGB32) return;
    double devX = 0, devY = 0;
    cairo_surface_get_device_offset(group, &devX, &devY);
    const BlurGrid grid = blurGrid(shadow.blur, scale_);
    const int factor = grid.factor, radius = grid.radius;
    const int pad = 3 * radius;
    // The group's pixel (0, 0) sits at device (gx0, gy0); coarse cell (i, j) covers device
    // pixels from ((cx0 + i) * factor, (cy0 + j) * factor), `pad` cells of room on every side.
    const int gx0 = static_cast<int>(std::lround(-devX)), gy0 = static_cast<int>(std::lround(-devY));
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int cx0 = floorDiv(gx0, factor) - pad, cy0 = floorDiv(gy0, factor) - pad;
    const int bw = floorDiv(gx0 + gw - 1, factor) + 1 + pad - cx0;
    const int bh = floorDiv(gy0 + gh - 1, factor) + 1 + pad - cy0;
    ShadowScratch& scratch = shadowScratch();
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, bw);
    if (stride <= 0) return;
    scratch.mask.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(bh), 0);
    unsigned char* data = scratch.mask.data();
    {
        // The coverage of each cell: the mean alpha of its pixels.
        std::vector<std::uint32_t>& sums = scratch.cells;
        sums.assign(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), 0);
        std::vector<int>& cellOfColumn = scratch.cellOfColumn;
        cellOfColumn.resize(static_cast<std::size_t>(gw));
        for (int x = 0; x < gw; ++x) cellOfColumn[x] = floorDiv(gx0 + x, factor) - cx0;
        for (int y = 0; y < gh; ++y) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * srcStride);
            std::uint32_t* row = sums.data() + static_cast<std::ptrdiff_t>(floorDiv(gy0 + y, factor) - cy0) * bw;
            if (factor == 1) {
                for (int x = 0; x < gw; ++x) row[x + pad] += in[x] >> 24;
            } else {
                for (int x = 0; x < gw; ++x) row[cellOfColumn[x]] += in[x] >> 24;
            }
        }
        const std::uint32_t cell = static_cast<std::uint32_t>(factor * factor);
        for (int y = 0; y < bh; ++y) {
            unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
            const std::uint32_t* row = sums.data() + static_cast<std::ptrdiff_t>(y) * bw;
            for (int x = 0; x < bw; ++x) out[x] = static_cast<unsigned char>((row[x] + cell / 2) / cell);
        }
    }
    if (radius > 0) {
        // Three box passes each way come close to a Gaussian.
        BoxBlur blur(bw, bh, stride, radius, scratch.copy, scratch.sums);
        for (int pass = 0; pass < 3; ++pass) {
            blur.blurRows(data);
            blur.blurColumns(data);
        }
    }
    cairo_surface_t* blurred = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_A8, bw, bh, stride);
    if (cairo_surface_status(blurred) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(blurred);
        return;
    }

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, toCairo(state_.blend));
    const Color c = shadow.color;
    cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha() * state_.alpha);
    // With the identity matrix user space is device space: cell (i, j) of the mask goes to
    // device ((cx0 + i) * factor, (cy0 + j) * factor), moved by the offset.
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(blurred);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1.0 / factor, 1.0 / factor);
    cairo_matrix_translate(&m, -(static_cast<double>(cx0) * factor + shadow.offset.width * scale_),
                           -(static_cast<double>(cy0) * factor + shadow.offset.height * scale_));
    cairo_pattern_set_matrix(mask, &m);
    cairo_pattern_set_filter(mask, factor > 1 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr_);
    cairo_surface_destroy(blurred);
}

}  // namespace gfx
