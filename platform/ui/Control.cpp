/*
 * Turns a view's touches into control events and runs the actions registered for them. Each touch
 * handler takes the first touch of the set, updates the highlight and the tracking flags, calls
 * the tracking hooks, and sends its events last, so actions see the settled state. Enabled,
 * selected and highlighted changes meet in stateDidChange, which subclasses can override.
 * Registrations are kept in one list in the order they were added, and each carries a mask of
 * events.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace ui {

void Control::addTarget(const void* target, std::string name, unsigned events, Action action)
{
    // Calling an empty std::function would throw, so such an action is never stored. Equal
    // registrations are not merged: adding the same one twice runs it twice.
    if (!action || events == 0) return;
    targets_.push_back({target, std::move(name), events, std::move(action)});
}

void Control::removeTarget(const void* target, std::string_view name, unsigned events)
{
    for (auto& r : targets_) {
        if ((target && r.target != target) || (!name.empty() && r.name != name)) continue;
        // Clears just the given bits: a registration for touch down and touch up inside (0x41)
        // that loses touch up inside (0x40) stays for touch down (0x01).
        r.events &= ~events;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Registration& r) { return r.events == 0; }),
                   targets_.end());
}

std::vector<const void*> Control::allTargets() const
{
    std::vector<const void*> out;
    for (const auto& r : targets_) {
        // Targets come in order of first registration; one null stands for all registrations made
        // without a target.
        if (std::find(out.begin(), out.end(), r.target) == out.end()) out.push_back(r.target);
    }
    return out;
}

std::vector<std::string> Control::actionsForTarget(const void* target, unsigned event) const
{
    std::vector<std::string> out;
    for (const auto& r : targets_) {
        // Null matches only registrations made without a target here, whereas in removeTarget it
        // matches every target.
        if (r.target == target && (r.events & event)) out.push_back(r.name);
    }
    return out;
}

unsigned Control::allControlEvents() const
{
    unsigned all = 0;
    for (const auto& r : targets_) all |= r.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event)
{
    auto keep = weak_from_this().lock();  // an action may drop the last reference
    // Iterating a copy keeps the loop valid: an action removed during the send still runs this
    // time, and one added waits for the next send.
    const auto targets = targets_;   // and may add or remove actions
    for (const auto& r : targets) {
        // A registration runs once per send, even when several of its bits match.
        if (r.events & events) r.action(*this, event);
    }
}

void Control::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const
{
    // The flags combine: a disabled, selected control gives 2 | 4 = 6.
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::stateDidChange()
{
    setNeedsDisplay();
    setNeedsLayout();
}

bool Control::beginTrackingWithTouch(const Touch&, const Event*) { return true; }
bool Control::continueTrackingWithTouch(const Touch&, const Event*) { return true; }
void Control::endTrackingWithTouch(const Touch*, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

bool Control::isNear(gfx::Point point) const
{
    // Negative insets grow the rectangle: bounds of 100 by 40 at the origin accept x from -70 to
    // 170 and y from -70 to 110.
    return bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(point);
}

void Control::touchesBegan(const TouchSet& touches, const Event* event)
{
    if (!enabled_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& touch = *touches.front();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    unsigned events = ControlEventTouchDown;
    if (touch.tapCount() > 1) events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events, event);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (!enabled_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& touch = *touches.front();
    const bool inside = isNear(touch.locationInView(this));
    const bool was = touchInside_;
    touchInside_ = inside;
    setHighlighted(inside);
    // Once a hook has returned false it is not asked again for this touch, but highlighting and
    // drag events go on.
    if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
    unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Crossing the margin adds to the drag event: moving out sends outside and exit together (0x08
    // | 0x20 = 0x28).
    if (inside != was) events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (!enabled_ || touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& touch = *touches.front();
    const bool inside = isNear(touch.locationInView(this));
    touchInside_ = inside;
    setHighlighted(false);
    if (tracking_) endTrackingWithTouch(&touch, event);
    tracking_ = false;
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, event);
}

void Control::touchesCancelled(const TouchSet&, const Event* event)
{
    auto keep = weak_from_this().lock();
    // The reset happens even when the control was disabled during the touch; only the cancel event
    // depends on being enabled.
    setHighlighted(false);
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    if (enabled_) sendActionsForControlEvents(ControlEventTouchCancel, event);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
    // The control's own recognizers, multi-tap ones, and any recognizer when nothing listens for
    // touch up inside may still begin.
    if (tap && recognizer.view() != this && tap->numberOfTapsRequired() == 1 &&
        (allControlEvents() & ControlEventTouchUpInside)) {
        return false;
    }
    return true;
}

}  // namespace ui
