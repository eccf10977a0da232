#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace dispatch {
class Timer;
}

namespace ui {

class GestureRecognizer;
class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
// A discrete gesture (a tap) goes straight from Possible to Recognized.
inline constexpr GestureRecognizerState GestureRecognizerStateRecognized = GestureRecognizerState::Ended;

// What a recognizer asks its delegate; every answer defaults to yes (no for simultaneity).
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    // Asked once per touch, before the recognizer sees it; no keeps the touch from it.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
};

// Turns the touches of a view (and of its subviews) into a gesture with a state, and calls
// its actions as the state changes to began, changed, ended (recognized) or cancelled.
//
// Attached with View::addGestureRecognizer; the window hands it the touches of its view's
// subtree before the hit view gets them. When it recognizes, the other recognizers of those
// touches that have not yet recognized fail (unless the delegate allows both), and with
// cancelsTouchesInView (the default) the hit view gets touchesCancelled instead of the rest.
// Once every touch has lifted after it ended, failed or was cancelled, it is reset to
// Possible. Timed recognizers use timers on the main run loop (the dispatch clock).
// Main thread only.
class GestureRecognizer : public ns::Object {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    explicit GestureRecognizer(Action action);
    ~GestureRecognizer() override;

    const char* className() const override { return "GestureRecognizer"; }

    // Adds an action for `target` (an identity for removeTarget; may be null).
    void addTarget(const void* target, Action action);
    void addAction(Action action) { addTarget(nullptr, std::move(action)); }
    // Removes every action of `target` (all actions when null).
    void removeTarget(const void* target);

    GestureRecognizerState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    // The middle of the touches being tracked (the last one's place once they lifted).
    gfx::Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }

    // --- Called by the window.
    void setView(View* view) { view_ = view; }
    // Whether the recognizer takes `touch` (enabled, not finished, delegate agrees).
    bool shouldReceive(const Touch& touch);
    void handleTouchBegan(const std::shared_ptr<Touch>& touch, const Event* event);
    void handleTouchMoved(const std::shared_ptr<Touch>& touch, const Event* event);
    void handleTouchEnded(const std::shared_ptr<Touch>& touch, const Event* event, bool cancelled);

protected:
    // The gesture's own logic; `touches_` already holds the new touch (began) or still holds
    // the lifting one (ended, cancelled).
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);
    // Back to the start of a gesture; subclasses clear their own state and call this.
    virtual void reset();

    // Moves to `state`, with the checks and effects described above.
    void setState(GestureRecognizerState state);
    // A one-shot timer on the main loop; replaces the previous one.
    void startTimer(double seconds, std::function<void()> fire);
    void stopTimer();

    const TouchSet& touches() const { return touches_; }

private:
    void fireActions();
    void resetIfDone();
    bool mayBegin();
    void cancelTouchesInView();
    void failOthers();

    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> targets_;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    TouchSet touches_;
    gfx::Point lastLocation_;  // screen
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace ui
