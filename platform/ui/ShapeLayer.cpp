/*
 * Holds a path with its paint settings and draws both on demand. The setters only store a value
 * and mark the layer for redisplay; drawInContext reads them when the layer is next drawn.
 */
#include "platform/ui/ShapeLayer.h"

#include <cmath>

#include "platform/graphics/Context.h"

namespace ui {

void ShapeLayer::setPath(BezierPath path)
{
    path_ = std::move(path);
    setNeedsDisplay();
}

void ShapeLayer::setFillColor(std::optional<gfx::Color> color)
{
    fillColor_ = color;
    setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(std::optional<gfx::Color> color)
{
    strokeColor_ = color;
    setNeedsDisplay();
}

void ShapeLayer::setLineWidth(double width)
{
    // NaN, infinite, zero and negative widths are stored as 0, which drawInContext takes as no
    // stroke.
    lineWidth_ = std::isfinite(width) && width > 0 ? width : 0;
    setNeedsDisplay();
}

void ShapeLayer::drawInContext(gfx::Context& c)
{
    if (path_.isEmpty()) return;
    if (fillColor_ && fillColor_->alpha() > 0) {
        c.setFillColor(*fillColor_);
        c.beginPath();
        path_.addToContext(c);
        c.fillPath();
    }
    if (strokeColor_ && lineWidth_ > 0) {
        c.setStrokeColor(*strokeColor_);
        c.setLineWidth(lineWidth_);
        c.beginPath();
        path_.addToContext(c);
        c.strokePath();
    }
}

}  // namespace ui
