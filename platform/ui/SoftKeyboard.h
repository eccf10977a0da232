#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"

namespace ui {

class Responder;
class View;
class Window;

// Keyboard windows lie above the application's windows, those at the status bar's level (a
// floating button) included: nothing of the application is drawn over the keyboard or an input
// view. Alerts and the edit menu lie above them.
inline constexpr double WindowLevelKeyboard = 1500;

// The simulated keyboard. When a text input becomes first responder it comes up along the
// bottom of the screen: the system keyboard as a plain band of the configured size (1024 x 352
// points unless set), or the input's input view at its own height. It posts will-show, then
// did-show once it has slid in (Keyboard's names and user-info keys: begin and end frames in
// screen coordinates, bounds, centres, duration kAnimationDuration, curve kAnimationCurve, no
// object); when no text input is first responder any more, will-hide and did-hide. Swapping
// the system keyboard and an input view (reloadInputViews) posts will-show and did-show again
// with the old frame as the begin frame. Moving the first responder between text inputs with
// the same keyboard posts nothing.
//
// The keyboard is a window of its own at WindowLevelKeyboard, so an input view takes its
// touches there; the band draws in snapshots so that screens look as they will with a keyboard.
// With a hardware keyboard attached (the desktop window, whose keyboard types), the system
// keyboard takes no room and draws nothing: it comes up as a band of no height at the bottom
// edge of the screen and its notifications give that frame, so that screens keep what they
// show where the user sees it; an input view still comes up in its place. Main thread only.
class SoftKeyboard {
public:
    static constexpr double kAnimationDuration = 0.25;
    // The toolkit's curve value for the keyboard's slide.
    static constexpr int kAnimationCurve = 7;

    static SoftKeyboard& shared();

    // The size of the system keyboard (a setting); applies from the next time it comes up.
    gfx::Size systemKeyboardSize() const { return systemSize_; }
    void setSystemKeyboardSize(gfx::Size size);
    // Whether a hardware keyboard stands in for the system keyboard (off unless set); applies
    // from the next time the keyboard comes up or changes.
    bool isHardwareKeyboardAttached() const { return hardwareKeyboard_; }
    void setHardwareKeyboardAttached(bool attached) { hardwareKeyboard_ = attached; }

    bool isVisible() const { return visible_; }
    // Where the keyboard is (or is sliding to), in screen coordinates; null when hidden.
    gfx::Rect frame() const;
    // The view shown as the keyboard: the input view, or the band of the system keyboard.
    std::shared_ptr<View> keyboardView() const;
    const std::shared_ptr<Window>& window() const { return window_; }

    // Brings the keyboard in line with `firstResponder`: up for a text input, down otherwise.
    // Called by the application once a change of first responder has settled.
    void followFirstResponder(Responder* firstResponder);
    // The first responder's input view changed (TextInput::reloadInputViews).
    void reloadInputViews();
    // Takes the keyboard down at once without any notification (between tests).
    void reset();

private:
    SoftKeyboard();
    // What should show for `responder`: nothing (null) or the view (the band for the system).
    std::shared_ptr<View> viewFor(Responder* responder) const;
    gfx::Rect frameFor(const std::shared_ptr<View>& view, bool onScreen) const;
    void show(const std::shared_ptr<View>& view);
    void hide();
    void post(bool showing, const gfx::Rect& begin, const gfx::Rect& end, bool did) const;

    gfx::Size systemSize_{1024, 352};
    bool hardwareKeyboard_ = false;
    bool visible_ = false;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> band_;
    std::shared_ptr<View> shown_;  // the input view or band_ while visible
};

}  // namespace ui
