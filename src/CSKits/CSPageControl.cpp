/*
 * Keeps two page numbers: the selected page, and the displayed page that drawRect highlights,
 * which may lag behind when display is deferred. Taps and scroll positions both end in one setter
 * that checks the range, updates the numbers and sends the event if asked. Geometry comes from a
 * measured slot size, derived from the diameter and the two shared images and refreshed whenever
 * one of them changes. Layout, hit testing and drawing compute the row from that slot size and the
 * margin, so they agree on where it lies.
 */
#include "CSKits/CSPageControl.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"

namespace {

// Images are equal when they show the same pixels (or are both null).
bool samePicture(const gfx::Image& a, const gfx::Image& b) { return a.surface() == b.surface(); }

}  // namespace

CSPageControl::CSPageControl() { initialize(); }

CSPageControl::CSPageControl(const gfx::Rect& frame) : ui::Control(frame) { initialize(); }

void CSPageControl::initialize()
{
    // The fields are set directly and not through the setters, so no redraw or event comes from
    // construction.
    numberOfPages_ = 0;
    currentPage_ = 0;
    indicatorMargin_ = 10;
    indicatorDiameter_ = 6;
    alignment_ = kAlignmentCenter;
    verticalAlignment_ = kAlignmentCenter;
    hidesForSinglePage_ = false;
    defersCurrentPageDisplay_ = false;
    displayedPage_ = 0;
    // This is what updateMeasuredIndicatorSizes gives for a diameter of 6 without images; change
    // it together with the default diameter.
    measuredWidth_ = measuredHeight_ = 6;
    setBackgroundColor(gfx::Color::clearColor());
}

void CSPageControl::setNumberOfPages(int pages)
{
    if (pages == numberOfPages_) return;
    // A count of zero puts every page index out of range, so the count has to be set before a
    // current page or per-page images.
    numberOfPages_ = std::max(0, pages);
    setNeedsDisplay();
}

void CSPageControl::setCurrentPage(int page) { setCurrentPagesendEventcanDefer(page, false, false); }

// When display is deferred, displayedPage_ keeps its old value until updateCurrentPageDisplay
// copies the new one. Selecting the page that is already current still redraws and, if asked,
// still sends the event.
void CSPageControl::setCurrentPagesendEventcanDefer(int page, bool sendEvent, bool canDefer)
{
    if (page < 0 || page >= numberOfPages_) return;
    currentPage_ = page;
    if (!(defersCurrentPageDisplay_ && canDefer)) {
        displayedPage_ = currentPage_;
        setNeedsDisplay();
    }
    if (sendEvent) sendActionsForControlEvents(ui::ControlEventValueChanged);
}

void CSPageControl::updateCurrentPageDisplay()
{
    displayedPage_ = currentPage_;
    setNeedsDisplay();
}

void CSPageControl::updatePageNumberForScrollView(const ui::ScrollView& scrollView)
{
    // Rounds down, so a page counts only once its left edge is reached: with a frame 320 wide,
    // offset 639 gives page 1 and 640 gives page 2. A small negative offset, as in a bounce, gives
    // -1 and is ignored.
    setCurrentPage(int(std::floor(scrollView.contentOffset().x / scrollView.frame().width())));
}

void CSPageControl::setIndicatorDiameter(float diameter)
{
    if (diameter == indicatorDiameter_) return;
    indicatorDiameter_ = diameter;
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void CSPageControl::setIndicatorMargin(float margin)
{
    if (margin == indicatorMargin_) return;
    indicatorMargin_ = margin;
    // The margin is no part of the slot size, so nothing needs measuring again.
    setNeedsDisplay();
}

void CSPageControl::setPageIndicatorImage(const gfx::Image& image)
{
    if (samePicture(image, pageIndicatorImage_)) return;
    pageIndicatorImage_ = image;
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void CSPageControl::setCurrentPageIndicatorImage(const gfx::Image& image)
{
    if (samePicture(image, currentPageIndicatorImage_)) return;
    currentPageIndicatorImage_ = image;
    updateMeasuredIndicatorSizes();
    setNeedsDisplay();
}

void CSPageControl::updateMeasuredIndicatorSizes()
{
    // The diameter counts as a minimum as long as one of the two states may still be drawn as a
    // circle. With diameter 6 and a single 4 by 9 image the slot is 6 by 9; with a second image of
    // 5 by 3 it is 5 by 9. Per-page images are not measured.
    const bool both = !pageIndicatorImage_.isNull() && !currentPageIndicatorImage_.isNull();
    float width = both ? 0 : indicatorDiameter_;
    float height = width;
    for (const gfx::Image* image : {&pageIndicatorImage_, &currentPageIndicatorImage_}) {
        if (image->isNull()) continue;
        width = std::max(width, float(image->size().width));
        height = std::max(height, float(image->size().height));
    }
    measuredWidth_ = width;
    measuredHeight_ = height;
}

void CSPageControl::setImageforPagecurrent(const gfx::Image& image, int page, bool current)
{
    if (page < 0 || page >= numberOfPages_) return;
    auto& images = current ? currentPageImages_ : pageImages_;
    if (image.isNull()) {
        images.erase(page);
    } else {
        images[page] = image;
    }
    setNeedsDisplay();
}

gfx::Image CSPageControl::imageForPagecurrent(int page, bool current) const
{
    if (page < 0 || page >= numberOfPages_) return {};
    const auto& images = current ? currentPageImages_ : pageImages_;
    const auto it = images.find(page);
    return it == images.end() ? gfx::Image{} : it->second;
}

void CSPageControl::setImageforPage(const gfx::Image& image, int page) { setImageforPagecurrent(image, page, false); }
void CSPageControl::setCurrentImageforPage(const gfx::Image& image, int page)
{
    setImageforPagecurrent(image, page, true);
}
gfx::Image CSPageControl::imageForPage(int page) const { return imageForPagecurrent(page, false); }
gfx::Image CSPageControl::currentImageForPage(int page) const { return imageForPagecurrent(page, true); }

gfx::Size CSPageControl::sizeForNumberOfPages(int pages) const
{
    // Margins lie only between indicators: 5 pages of width 6 with margin 10 take 30 + 40 = 70.
    // The max keeps zero pages from giving a negative width.
    return {pages * measuredWidth_ + std::max(pages - 1, 0) * indicatorMargin_, measuredHeight_};
}

gfx::Rect CSPageControl::rectForPageIndicator(int index) const
{
    if (index < 0 || index >= numberOfPages_) return {};
    // The row up to and including this index, less one slot, ends at the indicator's left edge:
    // for index 2 with width 6 and margin 10, 38 - 6 = 32 from the row's start.
    const double left = leftOffset() + sizeForNumberOfPages(index + 1).width - measuredWidth_;
    return {left, 0, measuredWidth_, measuredWidth_};
}

gfx::Size CSPageControl::sizeThatFits(gfx::Size) const
{
    gfx::Size size = sizeForNumberOfPages(numberOfPages_);
    // Asks for at least 36 in height even for small dots; topOffset then places the row within it.
    size.height = std::max(size.height, 36.0);
    return size;
}

void CSPageControl::setFrame(const gfx::Rect& frame)
{
    ui::Control::setFrame(frame);
    setNeedsDisplay();
}

// Drawing and hit testing both start from here. In bounds 100 wide, a row of 70 starts at 15 when
// centred and at 30 when aligned to the end.
double CSPageControl::leftOffset() const
{
    const gfx::Rect b = bounds();
    const gfx::Size s = sizeForNumberOfPages(numberOfPages_);
    if (alignment_ == kAlignmentEnd) return b.maxX() - s.width;
    if (alignment_ == kAlignmentCenter) return b.midX() - s.width / 2;
    return 0;
}

double CSPageControl::topOffset() const
{
    const gfx::Rect b = bounds();
    if (verticalAlignment_ == kAlignmentEnd) return b.maxY() - sizeForNumberOfPages(numberOfPages_).height;
    if (verticalAlignment_ == kAlignmentCenter) return b.midY() - measuredHeight_ / 2;
    return 0;
}

void CSPageControl::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    if (!touches.empty()) {
        const gfx::Point at = touches.front()->locationInView(this);
        const double centre = leftOffset() + sizeForNumberOfPages(numberOfPages_).width / 2;
        // At the first or last page the step leaves the range, so the setter returns early and no
        // event is sent. A tap exactly on the centre counts as forward.
        setCurrentPagesendEventcanDefer(at.x < centre ? currentPage_ - 1 : currentPage_ + 1, true, true);
    }
    ui::Control::touchesEnded(touches, event);
}

void CSPageControl::drawRect(gfx::Context& context, const gfx::Rect&)
{
    if (numberOfPages_ == 0 || (numberOfPages_ <= 1 && hidesForSinglePage_)) return;
    double x = leftOffset();
    const double y = topOffset();
    for (int i = 0; i < numberOfPages_; ++i) {
        const bool current = i == displayedPage_;
        const gfx::Color color =
            current ? currentTint_.value_or(gfx::Color::whiteColor()) : pageTint_.value_or(gfx::Color::white(1, 0.3));
        gfx::Image image = imageForPagecurrent(i, current);
        // The page's own image wins over the shared one; with neither, a tinted circle is drawn.
        if (image.isNull()) image = current ? currentPageIndicatorImage_ : pageIndicatorImage_;
        context.setFillColor(color);
        if (!image.isNull()) {
            context.drawImage(image, {x, y, image.size().width, image.size().height});
        } else {
            context.fillEllipseInRect({x, y, measuredWidth_, measuredHeight_});
        }
        // Images are drawn at their own size but the step is the slot width, so a narrower image
        // sits at the left of its slot.
        x += measuredWidth_ + indicatorMargin_;
    }
}
