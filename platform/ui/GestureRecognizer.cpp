/*
 * Runs the state machine shared by gestures. Touches come in through the handleTouch methods,
 * which keep the tracked list and the last screen location and call the overridable touches hooks;
 * those move the gesture on through setState. That method settles the matter with the other
 * recognizers of the same touches, takes the touches from the hit view and fires the actions. A
 * finished gesture takes no new touch until its last one has left the list; then it is reset to
 * Possible.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

bool isTerminal(GestureRecognizerState s)
{
    return s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled ||
           s == GestureRecognizerState::Failed;
}

bool isActive(GestureRecognizerState s)
{
    return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed;
}

}  // namespace

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::GestureRecognizer(Action action) { addAction(std::move(action)); }

GestureRecognizer::~GestureRecognizer() { stopTimer(); }

void GestureRecognizer::addTarget(const void* target, Action action)
{
    // An empty action is dropped here, because calling an empty std::function in fireActions would
    // throw.
    if (action) targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target)
{
    // Actions added with addAction carry a null target, so they cannot be removed singly: null
    // clears the whole list.
    if (!target) {
        targets_.clear();
        return;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.target == target; }),
                   targets_.end());
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) {
        // A gesture under way is cancelled, which its actions hear; an undecided one with touches
        // down fails silently. A Possible recognizer with no touches needs no change.
        if (isActive(state_)) {
            setState(GestureRecognizerState::Cancelled);
        } else if (state_ == GestureRecognizerState::Possible && !touches_.empty()) {
            setState(GestureRecognizerState::Failed);
        }
    }
}

gfx::Point GestureRecognizer::locationInView(const View* view) const
{
    // Touches at (10, 20) and (30, 40) give (20, 30). A null view means the window's coordinates,
    // or the screen's while the recognizer has no view in a window.
    gfx::Point screen = lastLocation_;
    if (!touches_.empty()) {
        double x = 0, y = 0;
        for (const auto& t : touches_) {
            x += t->screenLocation().x;
            y += t->screenLocation().y;
        }
        screen = {x / touches_.size(), y / touches_.size()};
    }
    if (view) return view->convertPointFromScreen(screen);
    if (view_ && view_->window()) return static_cast<const View*>(view_->window())->convertPointFromScreen(screen);
    return screen;
}

bool GestureRecognizer::shouldReceive(const Touch& touch)
{
    if (!enabled_ || isTerminal(state_)) return false;
    if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*this, touch)) return false;
    return true;
}

void GestureRecognizer::handleTouchBegan(const std::shared_ptr<Touch>& touch, const Event* event)
{
    touches_.push_back(touch);
    lastLocation_ = touch->screenLocation();
    auto self = weak_from_this().lock();  // an action may drop the last reference
    touchesBegan({touch}, event);
}

void GestureRecognizer::handleTouchMoved(const std::shared_ptr<Touch>& touch, const Event* event)
{
    if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) return;
    lastLocation_ = touch->screenLocation();
    if (isTerminal(state_)) return;
    auto self = weak_from_this().lock();
    touchesMoved({touch}, event);
}

void GestureRecognizer::handleTouchEnded(const std::shared_ptr<Touch>& touch, const Event* event, bool cancelled)
{
    auto it = std::find(touches_.begin(), touches_.end(), touch);
    if (it == touches_.end()) return;
    lastLocation_ = touch->screenLocation();
    auto self = weak_from_this().lock();
    if (!isTerminal(state_)) {
        if (cancelled) {
            touchesCancelled({touch}, event);
        } else {
            touchesEnded({touch}, event);
        }
    }
    // Taken out only after the hook, so actions still count the lifting touch. While it was listed
    // setState could not reset a finished gesture, hence the check that follows.
    touches_.erase(std::find(touches_.begin(), touches_.end(), touch));
    resetIfDone();
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event*) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event*) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event*) {}

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event*)
{
    // A gesture that had not begun fails and runs no actions; one under way ends as cancelled and
    // does run them.
    setState(isActive(state_) ? GestureRecognizerState::Cancelled : GestureRecognizerState::Failed);
}

void GestureRecognizer::reset()
{
    stopTimer();
    // Written directly, not through setState, so going back to Possible asks and tells nobody.
    state_ = GestureRecognizerState::Possible;
}

void GestureRecognizer::resetIfDone()
{
    if (touches_.empty() && isTerminal(state_)) reset();
}

// Asks in turn the delegate, the recognizer's own view, the view each touch hit, and the
// recognizers already active on those touches. The first refusal settles it.
bool GestureRecognizer::mayBegin()
{
    if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    if (view_ && !view_->gestureRecognizerShouldBegin(*this)) return false;
    for (const auto& t : touches_) {
        auto hit = t->view();
        if (hit && hit.get() != view_ && !hit->gestureRecognizerShouldBegin(*this)) return false;
        // Another recognizer already owns these touches.
        for (const auto& other : t->gestureRecognizers()) {
            // Only Began or Changed blocks: a rival that has already ended does not, and one still
            // Possible is left to failOthers. Without a delegate an active rival always wins.
            if (other.get() == this || !isActive(other->state())) continue;
            auto d = delegate_.lock();
            if (!d || !d->gestureRecognizerShouldRecognizeSimultaneously(*this, *other)) return false;
        }
    }
    return true;
}

void GestureRecognizer::failOthers()
{
    const auto touches = touches_;
    for (const auto& t : touches) {
        for (const auto& other : t->gestureRecognizers()) {
            // Rivals already active were accepted in mayBegin, so just the undecided ones are
            // failed. As Failed runs no actions, their targets hear nothing.
            if (other.get() == this || other->state() != GestureRecognizerState::Possible) continue;
            auto d = delegate_.lock();
            if (d && d->gestureRecognizerShouldRecognizeSimultaneously(*this, *other)) continue;
            other->setState(GestureRecognizerState::Failed);
        }
    }
}

void GestureRecognizer::cancelTouchesInView()
{
    // The copy keeps the loop valid if code run by the view's touchesCancelled changes touches_.
    const auto touches = touches_;
    for (const auto& t : touches) {
        // The mark makes the cancel happen once per touch, even if a second recognizer recognizes
        // on it later. It is set before the view is called, and also for a touch whose began was
        // held back.
        if (t->isCancelledForView()) continue;
        t->setCancelledForView();
        // A view that never got the began (the touch was held back) hears nothing more.
        if (!t->beganDelivered()) continue;
        if (auto hit = t->view()) {
            Event event(dispatch::clock()->now(), {t});
            hit->touchesCancelled({t}, &event);
        }
    }
}

// The one place states change. Recognizing (Possible to Began or Ended) first asks the
// delegate, the views and the other recognizers of the touches whether it may; refused, the
// gesture fails. Once recognized, the others fail and the hit views lose their touches (with
// cancelsTouchesInView). Actions run for every state but Possible and Failed; a finished
// gesture with no touch down is reset at once.
void GestureRecognizer::setState(GestureRecognizerState state)
{
    // Changed may repeat, so that each movement can fire the actions; other repeated states are
    // ignored.
    if (state == state_ && state != GestureRecognizerState::Changed) return;
    // Ended asks for permission only when it comes straight from Possible, as with a tap. Began to
    // Ended passes unasked, since the question was settled at Began.
    const bool recognizing = state_ == GestureRecognizerState::Possible &&
                             (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended);
    if (recognizing && !mayBegin()) state = GestureRecognizerState::Failed;
    state_ = state;
    auto self = weak_from_this().lock();
    if (recognizing && state != GestureRecognizerState::Failed) {
        failOthers();
        if (cancelsTouchesInView_) cancelTouchesInView();
    }
    if (state != GestureRecognizerState::Failed && state != GestureRecognizerState::Possible) fireActions();
    // Tests state_ rather than the argument, because an action may have moved the gesture on, for
    // example by disabling the recognizer.
    if (isTerminal(state_)) {
        stopTimer();
        resetIfDone();
    }
}

void GestureRecognizer::fireActions()
{
    const auto targets = targets_;  // an action may add or remove targets
    for (const auto& t : targets) t.action(*this);
}

void GestureRecognizer::startTimer(double seconds, std::function<void()> fire)
{
    stopTimer();
    // Held weakly, so a pending timer does not keep the recognizer alive. The strong reference
    // taken when it fires keeps the recognizer from being destroyed halfway through the callback.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    timer_ = dispatch::Timer::make(seconds, false, [weak, fire = std::move(fire)](dispatch::Timer&) {
        if (auto self = weak.lock()) fire();
    });
    dispatch::RunLoop::main()->addTimer(timer_);
}

void GestureRecognizer::stopTimer()
{
    // The run loop was handed the timer too, so it is invalidated before this pointer is dropped.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

}  // namespace ui
