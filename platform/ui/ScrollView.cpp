#include "platform/ui/ScrollView.h"

namespace ui {

ScrollView::ScrollView() { setClipsToBounds(true); }

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(gfx::Point offset, bool animated)
{
    const gfx::Rect b = bounds();
    if (animated) {
        View::animate(0.3, [&] { setBounds({offset, b.size}); });
    } else {
        setBounds({offset, b.size});
    }
}

}  // namespace ui
