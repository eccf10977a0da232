#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger (or the mouse) on the screen, from touch-down to lift. The application makes and
// updates touches; handlers read them. Locations are kept in screen points and converted on
// request, so a view that moves while it is touched still reads where the finger is.
// Main thread only.
class Touch {
public:
    Touch(int identifier, gfx::Point screenLocation, double timestamp);

    int identifier() const { return identifier_; }
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    // 1 for a single tap, 2 for the second of a quick double tap, and so on.
    int tapCount() const { return tapCount_; }

    // The view the touch went down in (the hit-test result) and its window; null when none.
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }

    // The location in `view`'s coordinates; in the window's coordinates when `view` is null.
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;
    gfx::Point screenLocation() const { return location_; }
    gfx::Point previousScreenLocation() const { return previous_; }

    // The recognizers that see this touch (those of its view and the view's ancestors).
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Set by the application as the touch goes.
    void setPhase(TouchPhase phase) { phase_ = phase; }
    void moveTo(gfx::Point screenLocation, double timestamp);
    void setTapCount(int count) { tapCount_ = count; }
    void setView(const std::shared_ptr<View>& view, const std::shared_ptr<Window>& window);
    void setGestureRecognizers(std::vector<std::shared_ptr<GestureRecognizer>> recognizers);

    // Whether the view no longer gets this touch (a recognizer took it over).
    bool isCancelledForView() const { return cancelledForView_; }
    void setCancelledForView() { cancelledForView_ = true; }

    // Delayed delivery (a scroll view that waits to see whether a touch starts a drag): while
    // a recognizer holds the touch, its view gets nothing; the window hands it the began once
    // the last hold is released (see Window::releaseTouch).
    void hold() { ++holds_; }
    // Drops one hold; true when that was the last one.
    bool dropHold() { return holds_ > 0 && --holds_ == 0; }
    bool isHeld() const { return holds_ > 0; }
    // Whether the view has been handed the touch's began.
    bool beganDelivered() const { return beganDelivered_; }
    void setBeganDelivered() { beganDelivered_ = true; }

private:
    int identifier_;
    TouchPhase phase_ = TouchPhase::Began;
    gfx::Point location_;
    gfx::Point previous_;
    double timestamp_;
    int tapCount_ = 1;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    bool cancelledForView_ = false;
    int holds_ = 0;
    bool beganDelivered_ = false;
};

}  // namespace ui
