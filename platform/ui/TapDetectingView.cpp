/*
 * Turns a touch's tap count of 1, 2 or 3 into the matching delegate call; other counts and a null
 * delegate report nothing.
 */
#include "platform/ui/TapDetectingView.h"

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

}  // namespace ui
