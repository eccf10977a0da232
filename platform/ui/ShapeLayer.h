#pragma once

#include <optional>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Layer.h"

namespace ui {

// A layer that fills and strokes a path (in its own bounds space): fill first (none when the
// fill colour is unset), then the stroke (none when unset or the width is 0). Held by
// std::shared_ptr and added with Layer::addSublayer. Main thread only.
class ShapeLayer : public Layer {
public:
    const BezierPath& path() const { return path_; }
    void setPath(BezierPath path);
    // Black by default, as the toolkit's.
    std::optional<gfx::Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<gfx::Color> color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);

    void drawInContext(gfx::Context& context) override;

private:
    BezierPath path_;
    std::optional<gfx::Color> fillColor_ = gfx::Color::blackColor();
    std::optional<gfx::Color> strokeColor_;
    double lineWidth_ = 1;
};

}  // namespace ui
