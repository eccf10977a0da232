#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

// Control events (the toolkit's bit values), combinable with '|'.
enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventApplicationReserved = 0x0F000000u,
    ControlEventSystemReserved = 0xF0000000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// Control states, combinable with '|'; Normal is the absence of the others.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that turns touches into events (touch down, drag, touch up inside, ...) and sends
// them to the actions registered for them, and that has enabled, selected and highlighted
// states. While a touch is tracked the control is highlighted as long as the finger is within
// kTrackingMargin points of its bounds; lifting there is a touch-up-inside.
// Main thread only.
class Control : public View {
public:
    static constexpr double kTrackingMargin = 70;

    using Action = std::function<void(Control& sender, const Event* event)>;

    using View::View;

    const char* className() const override { return "Control"; }

    // Registers `action` for `events`. `target` and `name` identify the pair for removal and
    // for actionsForTarget (the toolkit's target and selector); either may be empty.
    void addTarget(const void* target, std::string name, unsigned events, Action action);
    void addTarget(unsigned events, Action action) { addTarget(nullptr, {}, events, std::move(action)); }
    // Removes `events` from the matching registrations (null target: every target; empty
    // name: every name of the target); registrations left with no event go.
    void removeTarget(const void* target, std::string_view name, unsigned events);
    std::vector<const void*> allTargets() const;
    // The names registered by `target` for `event`.
    std::vector<std::string> actionsForTarget(const void* target, unsigned event) const;
    unsigned allControlEvents() const;
    // Calls, in registration order, every action registered for any of `events`.
    void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }

    // Tracking hooks; returning false from begin or continue stops tracking the touch.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event* event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event* event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    // A single-tap recognizer of an ancestor does not take a tap meant for this control.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

protected:
    // Called after enabled, selected or highlighted changed; the default redraws.
    virtual void stateDidChange();

private:
    bool isNear(gfx::Point point) const;

    struct Registration {
        const void* target;
        std::string name;
        unsigned events;
        Action action;
    };
    std::vector<Registration> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace ui
