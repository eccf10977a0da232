#pragma once

#include "platform/ui/Control.h"

// What a TouchControl reports; every operation is optional.
class TouchControlDelegate {
public:
    virtual ~TouchControlDelegate() = default;
    virtual void touchBeginLocation(const ui::Touch&) {}
    virtual void touchContinueLocation(const ui::Touch&) {}
    virtual void touchEndLocation(const ui::Touch&) {}
};

// A transparent control that reports where touches begin, move and end (the alert's tap-outside
// detection over its whole window). The delegate is not owned and must outlive the control's
// use. Main thread only.
class TouchControl : public ui::Control {
public:
    using ui::Control::Control;
    const char* className() const override { return "TouchControl"; }

    TouchControlDelegate* delegate() const { return delegate_; }
    void setDelegate(TouchControlDelegate* delegate) { delegate_ = delegate; }

    bool beginTrackingWithTouch(const ui::Touch& touch, const ui::Event* event) override;
    bool continueTrackingWithTouch(const ui::Touch& touch, const ui::Event* event) override;
    void endTrackingWithTouch(const ui::Touch* touch, const ui::Event* event) override;

private:
    TouchControlDelegate* delegate_ = nullptr;
};
