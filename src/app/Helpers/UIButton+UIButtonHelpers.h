#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace ui {
class Button;
}

// Helpers of every button of the application: a touch area enlarged beyond the bounds, kept as
// four numbers attached to the button for its life (top, right, bottom, left), and plain colour
// backgrounds. The enlargement counts only when all four numbers are set. Main thread only.
namespace UIButtonHelpers {

// The keys of the four numbers attached to a button (ns::Object::associatedValue).
inline constexpr const char* kEnlargeTopKey = "UIButtonHelpers.enlargeTop";
inline constexpr const char* kEnlargeRightKey = "UIButtonHelpers.enlargeRight";
inline constexpr const char* kEnlargeBottomKey = "UIButtonHelpers.enlargeBottom";
inline constexpr const char* kEnlargeLeftKey = "UIButtonHelpers.enlargeLeft";

void setEnlargeEdge(ui::Button& button, double size);
void setEnlargeEdgeWithToprightbottomleft(ui::Button& button, double top, double right, double bottom, double left);
// The bounds grown by the four enlargements when all four are set; the bounds otherwise.
gfx::Rect enlargedRect(const ui::Button& button);
// Makes every button of the process answer touches in its enlarged rectangle (itself inside,
// nothing outside) once it has one, and keep the view's own hit test otherwise. Installed at
// start-up; installing again changes nothing.
void install();

// The background image for `state` becomes a plain image of `color`.
void setBackgroundColorforState(ui::Button& button, gfx::Color color, unsigned state);
// A bitmap of `size` at scale 1 filled with `color`.
gfx::Image imageWithColorsize(gfx::Color color, gfx::Size size);
// The same, 1 x 1.
gfx::Image imageWithColor(gfx::Color color);

}  // namespace UIButtonHelpers
