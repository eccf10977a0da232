#pragma once

#include <map>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace ui {
class ScrollView;
}

// The row of page dots under a paged view: one indicator per page, drawn as a circle in a tint
// or as an image, the current one highlighted; a tap left or right of the row's centre moves one
// page back or forward and sends the value-changed event. Main thread only.
class CSPageControl : public ui::Control {
public:
    // Horizontal (alignment) and vertical placement of the row; other values mean left / top.
    static constexpr int kAlignmentCenter = 2;
    static constexpr int kAlignmentEnd = 3;

    CSPageControl();
    explicit CSPageControl(const gfx::Rect& frame);

    const char* className() const override { return "CSPageControl"; }

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    // Ignored for a page out of range. Shown at once unless deferred display is on and the
    // caller may defer; the event goes to the targets when asked for.
    void setCurrentPagesendEventcanDefer(int page, bool sendEvent, bool canDefer);
    void updateCurrentPageDisplay();
    void updatePageNumberForScrollView(const ui::ScrollView& scrollView);

    float indicatorMargin() const { return indicatorMargin_; }
    void setIndicatorMargin(float margin);
    float indicatorDiameter() const { return indicatorDiameter_; }
    void setIndicatorDiameter(float diameter);
    int alignment() const { return alignment_; }
    void setAlignment(int alignment) { alignment_ = alignment; }
    int verticalAlignment() const { return verticalAlignment_; }
    void setVerticalAlignment(int alignment) { verticalAlignment_ = alignment; }
    const gfx::Image& pageIndicatorImage() const { return pageIndicatorImage_; }
    void setPageIndicatorImage(const gfx::Image& image);
    const gfx::Image& currentPageIndicatorImage() const { return currentPageIndicatorImage_; }
    void setCurrentPageIndicatorImage(const gfx::Image& image);
    std::optional<gfx::Color> pageIndicatorTintColor() const { return pageTint_; }
    void setPageIndicatorTintColor(std::optional<gfx::Color> c) { pageTint_ = c; }
    std::optional<gfx::Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<gfx::Color> c) { currentTint_ = c; }
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
    bool defersCurrentPageDisplay() const { return defersCurrentPageDisplay_; }
    void setDefersCurrentPageDisplay(bool defers) { defersCurrentPageDisplay_ = defers; }
    int displayedPage() const { return displayedPage_; }
    float measuredIndicatorWidth() const { return measuredWidth_; }
    float measuredIndicatorHeight() const { return measuredHeight_; }

    // Per-page images for a page in range (others are ignored); a null image removes the page's
    // stored one.
    void setImageforPage(const gfx::Image& image, int page);
    void setCurrentImageforPage(const gfx::Image& image, int page);
    gfx::Image imageForPage(int page) const;
    gfx::Image currentImageForPage(int page) const;

    gfx::Size sizeForNumberOfPages(int pages) const;
    gfx::Rect rectForPageIndicator(int index) const;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void setFrame(const gfx::Rect& frame) override;

    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void initialize();
    void updateMeasuredIndicatorSizes();
    double leftOffset() const;
    double topOffset() const;
    void setImageforPagecurrent(const gfx::Image& image, int page, bool current);
    gfx::Image imageForPagecurrent(int page, bool current) const;

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    float indicatorMargin_ = 10;
    float indicatorDiameter_ = 6;
    int alignment_ = kAlignmentCenter;
    int verticalAlignment_ = kAlignmentCenter;
    gfx::Image pageIndicatorImage_;
    std::optional<gfx::Color> pageTint_;
    gfx::Image currentPageIndicatorImage_;
    std::optional<gfx::Color> currentTint_;
    bool hidesForSinglePage_ = false;
    bool defersCurrentPageDisplay_ = false;
    int displayedPage_ = 0;
    float measuredWidth_ = 6;
    float measuredHeight_ = 6;
    std::map<int, gfx::Image> pageImages_;
    std::map<int, gfx::Image> currentPageImages_;
};
