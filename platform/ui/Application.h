#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Touch.h"

namespace ui {

class View;
class Window;

// The application object: its windows in level order, the key window, the first responder,
// the status bar, and the entry of touches and typed text (from the desktop window, or from
// tests through the same calls).
//
// Windows register themselves when first shown; the application holds them weakly. Touches
// are found their window by asking the visible windows from the top level down for a hit
// (each window's hitTest sees every point, so a window may take touches outside its frame
// or let them pass through). Main thread only.
class Application : public Responder {
public:
    // The one application; made on first use and never destroyed.
    static Application& shared();

    const char* className() const override { return "Application"; }

    // Live windows that have been shown, from the lowest level to the highest (windows of
    // one level in the order they were first shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;
    // Called by Window.
    void registerWindow(const std::shared_ptr<Window>& window);
    void setKeyWindow(Window* window);

    Responder* firstResponder() const;
    // Called by Responder; no checks.
    void setFirstResponder(Responder* responder);

    // Status bar (20 points along the top of the landscape screen; drawn by nobody).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    // The interface orientation (the toolkit's values: 3 landscape right, 4 landscape left).
    int statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(int orientation) { orientation_ = orientation; }

    // --- Input. Points are screen points. `id` tells simultaneous touches apart.
    // Returns whether a window took the touch (began) or the touch was known (other phases).
    bool sendTouch(TouchPhase phase, gfx::Point point, int id = 0);
    // A touch down and up at `point`.
    void tap(gfx::Point point);
    // A tap at the middle of `view` (wherever it is on the screen).
    void tapView(const View& view);
    // A mouse wheel at `point`: the innermost scroll view under it that can take the motion
    // scrolls by (dx, dy) points (or, with `zoom`, zooms by dy notches). False when none did.
    bool sendScrollWheel(gfx::Point point, double dx, double dy, bool zoom);
    // Typed text and the backspace key, to the first responder.
    void sendText(std::string_view text);
    void sendDeleteBackward();
    // Touches are ignored while this is above zero (counted begin/end pairs).
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Forgets every window, touch, the key window and the first responder (between tests).
    void reset();

private:
    struct Registered {
        std::weak_ptr<Window> window;
        std::uint64_t order;
    };
    std::vector<Registered> windows_;
    std::uint64_t nextOrder_ = 0;
    std::weak_ptr<ns::Object> keyWindow_;
    std::weak_ptr<ns::Object> firstResponder_;
    Responder* firstResponderRaw_ = nullptr;
    std::map<int, std::shared_ptr<Touch>> touches_;
    bool statusBarHidden_ = false;
    int orientation_ = 3;
    int ignoring_ = 0;
    // The last lift, for tap counts.
    double lastTapTime_ = -1;
    gfx::Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace ui
