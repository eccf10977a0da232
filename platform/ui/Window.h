#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

class Touch;
class ViewController;

// Window levels: a window of a higher level lies above every window of a lower one.
inline constexpr double WindowLevelNormal = 0;
inline constexpr double WindowLevelStatusBar = 1000;
inline constexpr double WindowLevelAlert = 2000;

// The root of a view tree on the screen. Its frame is in screen points; several windows may
// be up at once, stacked by level (and, within a level, by the order they were shown). A
// window starts hidden; makeKeyAndVisible (or setHidden(false)) shows it and registers it
// with the application, which keeps it only weakly: its owner keeps it alive.
//
// The window hands the touches that went down in it to the gesture recognizers of the hit
// view and its ancestors, then to the hit view (unless a recognizer took them).
// Main thread only.
class Window : public View {
public:
    // A window covering the main screen.
    Window();
    explicit Window(const gfx::Rect& frame);
    ~Window() override;

    const char* className() const override { return "Window"; }

    double windowLevel() const { return level_; }
    void setWindowLevel(double level)
    {
        level_ = level;
        setNeedsDisplay();
    }

    // A window in the fixed coordinate space has its frame and centre in the screen's fixed,
    // portrait space (768 x 1024, Screen::fixedCoordinateBounds) whatever the orientation,
    // and is drawn and hit-tested through the interface orientation (the application's status
    // bar orientation, read at each frame and touch): the same fixed point shows where the
    // orientation puts it (Screen::fixedToInterfaceTransform). Off by default: a window's
    // frame is in screen points.
    bool usesFixedCoordinateSpace() const { return fixedSpace_; }
    void setUsesFixedCoordinateSpace(bool on);
    // From the space the window's frame is in to the screen (identity unless in the fixed space).
    gfx::AffineTransform placementTransform() const;

    // Shows the window and makes it the key window (the one typed text goes to).
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Called when the window gains or loses key status; the defaults do nothing.
    virtual void becomeKeyWindow();
    virtual void resignKeyWindow();
    void setHidden(bool hidden) override;

    // The controller whose view fills the window (it gets the appearance calls).
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // Delivers one touch change of `event` (see the class comment). Called by the application.
    // A touch held by a recognizer (Touch::hold) reaches its view only once released; one
    // still held when it lifts is released then, so its view sees the began before the end.
    void sendTouch(const std::shared_ptr<Touch>& touch, const Event& event);
    // Drops one hold of `touch`; after the last, its view gets the began it was kept from
    // (unless a recognizer has taken the touch over meanwhile).
    static void releaseTouch(const std::shared_ptr<Touch>& touch);

    Responder* nextResponder() const override;

protected:
    gfx::AffineTransform rootSpaceToScreen() const override { return placementTransform(); }

private:
    double level_ = WindowLevelNormal;
    bool fixedSpace_ = false;
    std::shared_ptr<ViewController> root_;
};

}  // namespace ui
