/*
 * Builds a platform gradient from colours and locations and paints it along a line or out from a
 * centre. The factories all end in createWithColorsatLocations, which fills the platform gradient
 * and the two parallel vectors together, so an index means the same stop in all three. The path
 * and rectangle fills derive their geometry from the bounding box, then clip and draw between save
 * and restore. The lookups read the vectors, not the platform gradient.
 */
#include "CSKits/koaGradient.h"

#include <cmath>

#include "platform/ui/BezierPath.h"

namespace {

// The stops' arithmetic is single precision, so that locations and axis lengths come out as the
// drawing code of the widget kit has always had them.
constexpr float kGradientPi = 3.1415927f;
// Half of the single-precision pi above, widened to double, so that it matches the angles
// linearAxis derives from that constant.
constexpr double kGradientHalfPi = 1.5707963705062866;

}  // namespace

std::shared_ptr<koaGradient> koaGradient::initWithStartingColorendingColor(std::optional<gfx::Color> start,
                                                                           std::optional<gfx::Color> end)
{
    std::vector<gfx::Color> colors;
    // With start missing the list stays empty even if end is set, and the result is null.
    if (start) {
        colors.push_back(*start);
        if (end) colors.push_back(*end);
    }
    return initWithColors(colors);
}

std::shared_ptr<koaGradient> koaGradient::initWithColors(const std::vector<gfx::Color>& colors)
{
    std::vector<float> locations;
    const std::size_t n = colors.size();
    // One colour cannot be spread: its stop sits at 0 and the colour fills everything.
    const float step = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    // Three colours give a step of 0.5 and so the locations 0, 0.5 and 1.
    for (std::size_t i = 0; i < n; ++i) locations.push_back(float(i) * step);
    return initWithColorsatLocations(colors, locations);
}

std::shared_ptr<koaGradient>
koaGradient::initWithColorsAndLocations(const std::vector<std::pair<gfx::Color, double>>& stops)
{
    std::vector<gfx::Color> colors;
    std::vector<float> locations;
    for (const auto& [color, location] : stops) {
        colors.push_back(color);
        locations.push_back(float(location));
    }
    return initWithColorsatLocations(colors, locations);
}

std::shared_ptr<koaGradient> koaGradient::initWithColorsatLocations(const std::vector<gfx::Color>& colors,
                                                                    const std::vector<float>& locations)
{
    auto gradient = std::make_shared<koaGradient>();
    if (!gradient->createWithColorsatLocations(colors, locations)) return nullptr;
    return gradient;
}

bool koaGradient::createWithColorsatLocations(const std::vector<gfx::Color>& colors,
                                              const std::vector<float>& locations)
{
    // Tested before a member changes. The lookups check an index against colors_ alone and then
    // use it on locations_, so the two must have equal sizes.
    if (colors.empty() || colors.size() != locations.size()) return false;
    colors_ = colors;
    locations_ = locations;
    gradient_.stops.clear();
    for (std::size_t i = 0; i < colors.size(); ++i) gradient_.stops.push_back({double(locations[i]), colors[i]});
    return true;
}

std::pair<gfx::Point, gfx::Point> koaGradient::linearAxis(const gfx::Rect& box, float angle)
{
    // The axis may lie on an edge, because a linear gradient does not vary across its axis. Only
    // exactly 0 and 90 come here; 180 takes the general formula.
    if (angle == 0) return {{box.minX(), box.minY()}, {box.maxX(), box.minY()}};
    if (angle == 90) return {{box.minX(), box.minY()}, {box.minX(), box.maxY()}};
    const double r = double(angle * kGradientPi / 180.0f);
    const double w = box.width(), h = box.height();
    // Both branches give the box's extent along the axis, w × |cos r| + h × |sin r|, so that the
    // gradient spans corner to corner. Splitting at a slope of 1 keeps the divisor well away from
    // zero. A 100 × 100 box at 30 degrees gives 115.5 + 42.3 × 0.5, about 136.6.
    double length;
    if (std::fabs(std::tan(r)) <= 1) {
        length = w / std::fabs(std::cos(r)) + (h - w * std::fabs(std::tan(r))) * std::fabs(std::sin(r));
    } else {
        const double q = r - kGradientHalfPi;
        length = h / std::fabs(std::cos(q)) + (w - h * std::fabs(std::tan(q))) * std::fabs(std::sin(q));
    }
    const double dx = std::cos(r) * length / 2, dy = std::sin(r) * length / 2;
    return {{box.midX() - dx, box.midY() - dy}, {box.midX() + dx, box.midY() + dy}};
}

koaGradient::Radial koaGradient::radialCircle(const gfx::Rect& box, gfx::Point offset)
{
    const gfx::Point c{box.midX() + offset.x, box.midY() + offset.y};
    // The reach to the far edge, measured from the box's own edges (not the origin's), so a
    // path anywhere gets the same circle as at the origin.
    const double rx = offset.x >= 0 ? c.x - box.minX() : box.maxX() - c.x;
    const double ry = offset.y >= 0 ? c.y - box.minY() : box.maxY() - c.y;
    // The radius reaches the farthest corner. A 100 × 60 box with offset (20, 0) has its centre 70
    // from the left edge and 30 from the top, so the radius is about 76.2.
    return {c, std::sqrt(rx * rx + ry * ry)};
}

void koaGradient::drawInBezierPathangle(gfx::Context& context, const ui::BezierPath& path, float angle) const
{
    const gfx::Rect box = path.isEmpty() ? gfx::Rect{} : path.bounds();
    const auto [start, end] = linearAxis(box, angle);
    // The clip would also limit the caller's later drawing, so save and restore must enclose it.
    context.save();
    context.beginPath();
    path.addToContext(context);
    context.clip();
    context.drawLinearGradient(gradient_, start, end);
    context.restore();
}

void koaGradient::drawInRectangle(gfx::Context& context, const gfx::Rect& rect, float angle) const
{
    drawInBezierPathangle(context, ui::BezierPath::bezierPathWithRect(rect), angle);
}

void koaGradient::drawInBezierPathrelativeCenterPosition(gfx::Context& context, const ui::BezierPath& path,
                                                         gfx::Point offset) const
{
    const gfx::Rect box = path.isEmpty() ? gfx::Rect{} : path.bounds();
    const Radial circle = radialCircle(box, offset);
    context.save();
    context.beginPath();
    path.addToContext(context);
    context.clip();
    // The inner circle has radius 0, so location 0 lies at the centre and location 1 on the outer
    // circle.
    context.drawRadialGradient(gradient_, circle.center, 0, circle.center, circle.radius);
    context.restore();
}

void koaGradient::drawInRectrelativeCenterPosition(gfx::Context& context, const gfx::Rect& rect,
                                                   gfx::Point offset) const
{
    drawInBezierPathrelativeCenterPosition(context, ui::BezierPath::bezierPathWithRect(rect), offset);
}

void koaGradient::drawFromPointtoPointoptions(gfx::Context& context, gfx::Point start, gfx::Point end,
                                              gfx::GradientOptions options) const
{
    context.drawLinearGradient(gradient_, start, end, options);
}

void koaGradient::drawFromCenterradiustoCenterradiusoptions(gfx::Context& context, gfx::Point startCenter,
                                                            double startRadius, gfx::Point endCenter, double endRadius,
                                                            gfx::GradientOptions options) const
{
    context.drawRadialGradient(gradient_, startCenter, startRadius, endCenter, endRadius, options);
}

void koaGradient::getColorlocationatIndex(std::optional<gfx::Color>* color, float* location, unsigned index) const
{
    // The past-the-end answer is written first, so an index out of range still leaves defined
    // outputs. Either pointer may be null.
    if (color) color->reset();
    if (location) *location = 1.0f;
    if (index >= numberOfColorStops()) return;
    if (color) *color = colors_[index];
    if (location) *location = locations_[index];
}

std::optional<gfx::Color> koaGradient::interpolatedColorAtLocation(float t) const
{
    // The empty test must come first, since front and back are undefined on an empty vector.
    if (colors_.empty() || t < locations_.front() || t > locations_.back()) return std::nullopt;
    std::size_t i = 0;
    // Of several stops at one location the last wins: with 0, 0.5, 0.5, 1 and t = 0.5, i ends at
    // 2. This presumes ascending locations; creation keeps the caller's order.
    for (std::size_t k = 0; k < locations_.size(); ++k) {
        if (locations_[k] <= t) i = k;
    }
    if (i + 1 >= colors_.size()) return colors_[i];
    // The two stops weigh by t's place between them (t itself would be right only for stops
    // at 0 and 1).
    const float span = locations_[i + 1] - locations_[i];
    // Stops at 0.2 and 0.6 with t = 0.3 give f = 0.25: three quarters of a and one quarter of b.
    const double f = span > 0 ? double((t - locations_[i]) / span) : 1.0;
    const gfx::Color& a = colors_[i];
    const gfx::Color& b = colors_[i + 1];
    return gfx::Color::rgb((1 - f) * a.red() + f * b.red(), (1 - f) * a.green() + f * b.green(),
                           (1 - f) * a.blue() + f * b.blue(), (1 - f) * a.alpha() + f * b.alpha());
}
