#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"

namespace ui {
class BezierPath;
}

// A small gradient: colour stops built once into a platform gradient, filling a path with a
// linear gradient at an angle or with a radial gradient about its centre. Colours are the
// platform's sRGB colours (its only colour space). The fills clip to the path within a saved
// state of the given context; main thread (the context's thread).
class koaGradient : public ns::Object {
public:
    const char* className() const override { return "koaGradient"; }

    // The factories answer null when no gradient can be built (no colour at all).
    // Two colours; a missing first colour gives no stops, a missing second one stop.
    static std::shared_ptr<koaGradient> initWithStartingColorendingColor(std::optional<gfx::Color> start,
                                                                         std::optional<gfx::Color> end);
    // n colours at i × (1 / (n − 1)) in single precision; one colour sits at 0 and fills everything.
    static std::shared_ptr<koaGradient> initWithColors(const std::vector<gfx::Color>& colors);
    // (colour, location) pairs, in the order given.
    static std::shared_ptr<koaGradient>
    initWithColorsAndLocations(const std::vector<std::pair<gfx::Color, double>>& stops);
    // One location per colour; null when the counts differ.
    static std::shared_ptr<koaGradient> initWithColorsatLocations(const std::vector<gfx::Color>& colors,
                                                                  const std::vector<float>& locations);

    // Linear fill of the path (or rectangle) along `angle` degrees (0 left to right, 90 top to
    // bottom), not extended beyond the axis' ends.
    void drawInBezierPathangle(gfx::Context& context, const ui::BezierPath& path, float angle) const;
    void drawInRectangle(gfx::Context& context, const gfx::Rect& rect, float angle) const;
    // Radial fill of the path (or rectangle) from its centre moved by `offset`, out to the
    // farthest reach the offset leaves.
    void drawInBezierPathrelativeCenterPosition(gfx::Context& context, const ui::BezierPath& path,
                                                gfx::Point offset) const;
    void drawInRectrelativeCenterPosition(gfx::Context& context, const gfx::Rect& rect, gfx::Point offset) const;
    // Straight into the context's clip with the caller's options.
    void drawFromPointtoPointoptions(gfx::Context& context, gfx::Point start, gfx::Point end,
                                     gfx::GradientOptions options) const;
    void drawFromCenterradiustoCenterradiusoptions(gfx::Context& context, gfx::Point startCenter, double startRadius,
                                                   gfx::Point endCenter, double endRadius,
                                                   gfx::GradientOptions options) const;

    // The axis of the linear fill of a path whose bounding box is `box`.
    static std::pair<gfx::Point, gfx::Point> linearAxis(const gfx::Rect& box, float angle);
    struct Radial {
        gfx::Point center;
        double radius = 0;
    };
    // The circle of the radial fill of a path whose bounding box is `box`.
    static Radial radialCircle(const gfx::Rect& box, gfx::Point offset);

    // Stop `index`: its colour and location; no colour and location 1.0 past the last stop.
    void getColorlocationatIndex(std::optional<gfx::Color>* color, float* location, unsigned index) const;
    // The colour at `t`, mixing the two stops around it by t's place between them; none
    // outside the first and last stops' locations; the last stop's colour at its location.
    std::optional<gfx::Color> interpolatedColorAtLocation(float t) const;

    const gfx::Gradient& CGGradient() const { return gradient_; }
    unsigned numberOfColorStops() const { return unsigned(colors_.size()); }
    const std::vector<gfx::Color>& cgColors() const { return colors_; }
    const std::vector<float>& colorLocations() const { return locations_; }

private:
    bool createWithColorsatLocations(const std::vector<gfx::Color>& colors, const std::vector<float>& locations);

    gfx::Gradient gradient_;
    std::vector<gfx::Color> colors_;
    std::vector<float> locations_;
};
