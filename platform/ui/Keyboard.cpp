/*
 * Packs rectangles and points into arrays of numbers for a notification's user info and unpacks
 * them again, giving nullopt for a value of another shape.
 */
#include "platform/ui/Keyboard.h"

namespace ui::Keyboard {

ns::Value rectValue(const gfx::Rect& rect)
{
    return ns::Value(ns::Array{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

ns::Value pointValue(gfx::Point point) { return ns::Value(ns::Array{point.x, point.y}); }

// Both readers call this before indexing the array: the count must match exactly and every element
// must be a number.
static bool numbers(const ns::Value& value, std::size_t count)
{
    if (!value.isArray() || value.array().size() != count) return false;
    for (const auto& v : value.array()) {
        if (!v.isNumber()) return false;
    }
    return true;
}

std::optional<gfx::Rect> rectFromValue(const ns::Value& value)
{
    if (!numbers(value, 4)) return std::nullopt;
    const auto& a = value.array();
    return gfx::Rect{a[0].doubleValue(), a[1].doubleValue(), a[2].doubleValue(), a[3].doubleValue()};
}

std::optional<gfx::Point> pointFromValue(const ns::Value& value)
{
    if (!numbers(value, 2)) return std::nullopt;
    const auto& a = value.array();
    return gfx::Point{a[0].doubleValue(), a[1].doubleValue()};
}

}  // namespace ui::Keyboard
