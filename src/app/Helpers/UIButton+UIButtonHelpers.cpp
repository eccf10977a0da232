/*
 * Grows a button's touch area and gives it plain colour backgrounds. The setters attach four
 * numbers to the button, and enlargedRect reads them back on each call. The rule registered by
 * install compares that rectangle with the bounds, so changed numbers count the next time the rule
 * is asked.
 */
#include "app/Helpers/UIButton+UIButtonHelpers.h"

#include <optional>

#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"

namespace UIButtonHelpers {

namespace {

std::optional<double> enlargement(const ui::Button& button, const char* key)
{
    const ns::Value value = button.associatedValue(key);
    if (value.isNull()) return std::nullopt;
    return value.doubleValue();
}

}  // namespace

void setEnlargeEdge(ui::Button& button, double size) { setEnlargeEdgeWithToprightbottomleft(button, size, size, size, size); }

void setEnlargeEdgeWithToprightbottomleft(ui::Button& button, double top, double right, double bottom, double left)
{
    button.setAssociatedValue(kEnlargeTopKey, top);
    button.setAssociatedValue(kEnlargeRightKey, right);
    button.setAssociatedValue(kEnlargeBottomKey, bottom);
    button.setAssociatedValue(kEnlargeLeftKey, left);
}

gfx::Rect enlargedRect(const ui::Button& button)
{
    const gfx::Rect b = button.bounds();
    const auto top = enlargement(button, kEnlargeTopKey);
    const auto right = enlargement(button, kEnlargeRightKey);
    const auto bottom = enlargement(button, kEnlargeBottomKey);
    const auto left = enlargement(button, kEnlargeLeftKey);
    // Zero is a set value; a single missing number cancels the other three.
    if (!top || !right || !bottom || !left) return b;
    // Bounds at (0, 0) of 40 x 20 with top 5, right 10, bottom 5 and left 10 give (-10, -5) and 60
    // x 30.
    return {b.origin.x - *left, b.origin.y - *top, b.width() + *left + *right, b.height() + *top + *bottom};
}

void install()
{
    ui::Button::setTouchAreaRule([](const ui::Button& button) -> std::optional<gfx::Rect> {
        const gfx::Rect area = enlargedRect(button);
        // Four zeros end here too and leave the view's own hit test in charge.
        if (area == button.bounds()) return std::nullopt;
        return area;
    });
}

void setBackgroundColorforState(ui::Button& button, gfx::Color color, unsigned state)
{
    button.setBackgroundImage(imageWithColor(color), state);
}

gfx::Image imageWithColorsize(gfx::Color color, gfx::Size size)
{
    const auto context = gfx::Context::makeBitmap(size, 1);
    if (!context) return {};
    context->setFillColor(color);
    context->fillRect({0, 0, size.width, size.height});
    return context->makeImage();
}

gfx::Image imageWithColor(gfx::Color color) { return imageWithColorsize(color, {1, 1}); }

}  // namespace UIButtonHelpers
