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

void Screen::setScale(double scale)
{
    scale_ = std::isfinite(scale) ? std::clamp(std::round(scale), 1.0, 2.0) : 1;
    gfx::Image::setScreenScale(scale_);
}

}  // namespace ui
