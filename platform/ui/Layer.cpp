#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/View.h"

namespace ui {

void Layer::setCornerRadius(double radius)
{
    cornerRadius_ = std::isfinite(radius) ? std::max(0.0, radius) : 0;
    owner_.setNeedsDisplay();
}

void Layer::setBorderWidth(double width)
{
    borderWidth_ = std::isfinite(width) ? std::max(0.0, width) : 0;
    owner_.setNeedsDisplay();
}

void Layer::setBorderColor(gfx::Color color)
{
    borderColor_ = color;
    owner_.setNeedsDisplay();
}

bool Layer::masksToBounds() const { return owner_.clipsToBounds(); }

void Layer::setMasksToBounds(bool masks) { owner_.setClipsToBounds(masks); }

void Layer::removeAllAnimations() { owner_.removeAllAnimations(); }

}  // namespace ui
