#pragma once

#include <memory>

#include "platform/ui/ImageView.h"

namespace ui {

class Touch;

// Told of the taps a tap-detecting view sees, each with its touch, as the finger lifts: the
// first tap as single, the second of a quick series as double, the third as triple.
class TapDetectingViewDelegate {
public:
    virtual ~TapDetectingViewDelegate() = default;
    virtual void viewsingleTapDetected(View&, const Touch&) {}
    virtual void viewdoubleTapDetected(View&, const Touch&) {}
    virtual void viewtripleTapDetected(View&, const Touch&) {}
};

// Reports the single, double and triple taps of its own touches (by the touch's tap count)
// to its tap delegate, held weakly. Takes touches. Main thread only.
class TapDetectingView : public View {
public:
    TapDetectingView();
    explicit TapDetectingView(const gfx::Rect& frame);

    const char* className() const override { return "TapDetectingView"; }

    std::shared_ptr<TapDetectingViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<TapDetectingViewDelegate> delegate) { tapDelegate_ = std::move(delegate); }

    void touchesEnded(const TouchSet& touches, const Event* event) override;

private:
    std::weak_ptr<TapDetectingViewDelegate> tapDelegate_;
};

// An image view that reports its taps the same way (and, unlike a plain image view, takes
// touches).
class TapDetectingImageView : public ImageView {
public:
    TapDetectingImageView();
    explicit TapDetectingImageView(const gfx::Rect& frame);

    const char* className() const override { return "TapDetectingImageView"; }

    std::shared_ptr<TapDetectingViewDelegate> tapDelegate() const { return tapDelegate_.lock(); }
    void setTapDelegate(std::weak_ptr<TapDetectingViewDelegate> delegate) { tapDelegate_ = std::move(delegate); }

    void touchesEnded(const TouchSet& touches, const Event* event) override;

private:
    std::weak_ptr<TapDetectingViewDelegate> tapDelegate_;
};

// Reports the tap of `touch` (by its tap count) to `delegate` for `view`.
void reportTap(const std::shared_ptr<TapDetectingViewDelegate>& delegate, View& view, const Touch& touch);

}  // namespace ui
