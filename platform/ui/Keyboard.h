#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace ui {

// The names and user-info keys of the keyboard notifications, and how rectangles and points
// travel in their user info: a rectangle as the array [x, y, width, height], a point as
// [x, y] (numbers). Any thread (plain values).
namespace Keyboard {

inline constexpr std::string_view kWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view kDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr std::string_view kWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view kDidHideNotification = "UIKeyboardDidHideNotification";

inline constexpr std::string_view kBoundsUserInfoKey = "UIKeyboardBoundsUserInfoKey";
inline constexpr std::string_view kCenterBeginUserInfoKey = "UIKeyboardCenterBeginUserInfoKey";
inline constexpr std::string_view kCenterEndUserInfoKey = "UIKeyboardCenterEndUserInfoKey";
inline constexpr std::string_view kFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr std::string_view kFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr std::string_view kAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr std::string_view kAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

ns::Value rectValue(const gfx::Rect& rect);
ns::Value pointValue(gfx::Point point);
// nullopt when the value is not an array of that many numbers.
std::optional<gfx::Rect> rectFromValue(const ns::Value& value);
std::optional<gfx::Point> pointFromValue(const ns::Value& value);

}  // namespace Keyboard

}  // namespace ui
