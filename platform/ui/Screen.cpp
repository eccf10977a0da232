#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Image.h"

namespace ui {

Screen& Screen::mainScreen()
{
    static Screen screen;
    return screen;
}

gfx::AffineTransform Screen::fixedToInterfaceTransform(int orientation)
{
    // Written out rather than made from a rotation, so that whole points stay whole.
    switch (orientation) {
    case 3: return {0, -1, 1, 0, 0, kHeight};
    case 4: return {0, 1, -1, 0, kWidth, 0};
    default: return gfx::AffineTransform::identity();
    }
}

void Screen::setScale(double scale)
{
    scale_ = std::isfinite(scale) ? std::clamp(std::round(scale), 1.0, 2.0) : 1;
    gfx::Image::setScreenScale(scale_);
}

}  // namespace ui
