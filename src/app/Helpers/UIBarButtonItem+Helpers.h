#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"

namespace ui {
class BarButtonItem;
class ViewController;
}

// The screens' back, close and send buttons of their navigation bars. Main thread only.
namespace UIBarButtonItemHelpers {

inline constexpr double kMinimumWidth = 40;
inline constexpr double kHeight = 32;
inline constexpr double kTitleFontSize = 18;

// A bar button item whose custom view is a plain button: 40 x 32, or as wide as the title in
// the 18-point system font when that is wider; the title in the bar's blue (0, 122, 251), grey
// while pressed; an image shifted 8 points to the left. A tap (touch up inside) calls `action`;
// `target` and `actionName` name the pair as the toolkit's target and selector do.
std::shared_ptr<ui::BarButtonItem> itemWithTargetselectortitleimage(const void* target, std::string actionName,
                                                                    std::function<void()> action,
                                                                    const std::optional<std::string>& title,
                                                                    const gfx::Image& image);

// A "back" item titled `title` whose tap pops `screen` off its navigation controller; it holds
// the screen weakly, so a screen gone meanwhile makes the tap do nothing.
std::shared_ptr<ui::BarButtonItem> backItemPopping(ui::ViewController& screen, const std::string& title);

}  // namespace UIBarButtonItemHelpers
