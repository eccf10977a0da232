/*
 * Keeps a touch's current and previous screen points and converts them to a view's coordinates
 * when asked.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

// Both points start out equal, so a new touch shows no movement.
Touch::Touch(int identifier, gfx::Point screenLocation, double timestamp)
    : identifier_(identifier), location_(screenLocation), previous_(screenLocation), timestamp_(timestamp)
{
}

// Without a view or a live window the screen point is returned unconverted.
gfx::Point Touch::locationInView(const View* view) const
{
    if (view) return view->convertPointFromScreen(location_);
    if (auto window = window_.lock()) return window->convertPointFromScreen(location_);
    return location_;
}

gfx::Point Touch::previousLocationInView(const View* view) const
{
    if (view) return view->convertPointFromScreen(previous_);
    if (auto window = window_.lock()) return window->convertPointFromScreen(previous_);
    return previous_;
}

// The old location is saved before it is overwritten; the difference between the two is the last
// step only, not the whole path.
void Touch::moveTo(gfx::Point screenLocation, double timestamp)
{
    previous_ = location_;
    location_ = screenLocation;
    timestamp_ = timestamp;
}

void Touch::setView(const std::shared_ptr<View>& view, const std::shared_ptr<Window>& window)
{
    view_ = view;
    window_ = window;
}

void Touch::setGestureRecognizers(std::vector<std::shared_ptr<GestureRecognizer>> recognizers)
{
    recognizers_ = std::move(recognizers);
}

}  // namespace ui
