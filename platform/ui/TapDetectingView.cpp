#include "platform/ui/TapDetectingView.h"

#include "platform/ui/Touch.h"

namespace ui {

void reportTap(const std::shared_ptr<TapDetectingViewDelegate>& delegate, View& view, const Touch& touch)
{
    if (!delegate) return;
    switch (touch.tapCount()) {
    case 1: delegate->viewsingleTapDetected(view, touch); break;
    case 2: delegate->viewdoubleTapDetected(view, touch); break;
    case 3: delegate->viewtripleTapDetected(view, touch); break;
    default: break;
    }
}

TapDetectingView::TapDetectingView() { setUserInteractionEnabled(true); }

TapDetectingView::TapDetectingView(const gfx::Rect& frame) : View(frame) { setUserInteractionEnabled(true); }

void TapDetectingView::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (touches.empty()) return View::touchesEnded(touches, event);
    auto keep = sharedFromThis();
    reportTap(tapDelegate(), *this, *touches.front());
}

TapDetectingImageView::TapDetectingImageView() { setUserInteractionEnabled(true); }

TapDetectingImageView::TapDetectingImageView(const gfx::Rect& frame) : ImageView(frame) { setUserInteractionEnabled(true); }

void TapDetectingImageView::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (touches.empty()) return ImageView::touchesEnded(touches, event);
    auto keep = sharedFromThis();
    reportTap(tapDelegate(), *this, *touches.front());
}

}  // namespace ui
