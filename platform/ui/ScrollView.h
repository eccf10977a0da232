#pragma once

#include "platform/ui/View.h"

namespace ui {

// A view that shows part of a larger content area: the content offset is the origin of its
// bounds, so its subviews move up as the offset grows. Clips to its bounds. Scrolling by
// touch is not handled here; the offset is set by code. Main thread only.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const gfx::Rect& frame);

    const char* className() const override { return "ScrollView"; }

    gfx::Point contentOffset() const { return bounds().origin; }
    // Moves the offset (in a 0.3-second animation when `animated`).
    void setContentOffset(gfx::Point offset, bool animated = false);
    gfx::Size contentSize() const { return contentSize_; }
    void setContentSize(gfx::Size size) { contentSize_ = size; }
    gfx::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const gfx::EdgeInsets& insets) { contentInset_ = insets; }

private:
    gfx::Size contentSize_;
    gfx::EdgeInsets contentInset_;
};

}  // namespace ui
