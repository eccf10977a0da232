#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"

namespace ui {

// Told of the taps a tap-detecting view sees, each with its touch, as the finger lifts: the
// first tap as single, the second of a quick series as double, the third as triple.
class TapDetectingViewDelegate {
public:
    virtual ~TapDetectingViewDelegate() = default;
    virtual void viewsingleTapDetected(View&, const Touch&) {}
    virtual void viewdoubleTapDetected(View&, const Touch&) {}
    virtual void viewtripleTapDetected(View&, const Touch&) {}
};

// Reports the tap of `touch` (by its tap count) to `delegate` for `view`.
void reportTap(const std::shared_ptr<TapDetectingViewDelegate>& delegate, View& view, const Touch& touch);

// A view of class `Base` that takes touches and reports the single, double and triple taps of
// its own touches (by the touch's tap count) to its tap delegate, held weakly. Main thread only.
template <class Base>
class TapDetecting : public Base {
public:
    TapDetecting() { this->setUserInteractionEnabled(true); }
    explicit TapDetecting(const gfx::Rect& frame) : Base(frame) { this->setUserInteractionEnabled(true); }

    std::shared_ptr<TapDetectingViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<TapDetectingViewDelegate> delegate) { tapDelegate_ = std::move(delegate); }

    void touchesEnded(const TouchSet& touches, const Event* event) override
    {
        if (touches.empty()) return Base::touchesEnded(touches, event);
        auto keep = this->sharedFromThis();
        reportTap(tapDelegate(), *this, *touches.front());
    }

private:
    std::weak_ptr<TapDetectingViewDelegate> tapDelegate_;
};

class TapDetectingView : public TapDetecting<View> {
public:
    using TapDetecting::TapDetecting;
    const char* className() const override { return "TapDetectingView"; }
};

class TapDetectingImageView : public TapDetecting<ImageView> {
public:
    using TapDetecting::TapDetecting;
    const char* className() const override { return "TapDetectingImageView"; }
};

}  // namespace ui
