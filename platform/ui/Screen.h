#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

namespace ui {

// The device's screen: 1024 x 768 points, landscape, at 1 or 2 pixels per point.
// Main thread only.
class Screen {
public:
    static constexpr double kWidth = 1024;
    static constexpr double kHeight = 768;
    static constexpr double kStatusBarHeight = 20;

    static Screen& mainScreen();

    // (0, 0, 1024, 768): the screen as the user sees it in landscape.
    gfx::Rect bounds() const { return {0, 0, kWidth, kHeight}; }
    // The screen less the status bar along its top.
    gfx::Rect applicationFrame() const { return {0, kStatusBarHeight, kWidth, kHeight - kStatusBarHeight}; }
    // (0, 0, 768, 1024): the device's fixed, portrait coordinate space.
    gfx::Rect fixedCoordinateBounds() const { return {0, 0, kHeight, kWidth}; }

    // From the fixed coordinate space to the screen as the user sees it in the interface
    // orientation `orientation`: in landscape right (3) fixed x runs up from the bottom and
    // fixed y from left to right, so (x, y) shows at (y, 768 - x); in landscape left (4) fixed
    // x runs down from the top and fixed y from right to left, (x, y) at (1024 - y, x). Any
    // other orientation is the identity (the fixed space laid on the screen as it is).
    static gfx::AffineTransform fixedToInterfaceTransform(int orientation);

    double scale() const { return scale_; }
    // 1 or 2 (other values are clamped to that range); also the scale images are looked up at.
    void setScale(double scale);

private:
    Screen() = default;
    double scale_ = 1;
};

}  // namespace ui
