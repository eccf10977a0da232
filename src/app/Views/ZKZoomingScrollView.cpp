/*
 * Shows one picture in a scroll view that zooms between a fitting scale and a fixed maximum.
 * setImage gives the picture view its pixel size at scale 1, setMaxMinZoomScalesForCurrentBounds
 * derives the limits from that size, and layoutSubviews centres whatever is smaller than the view.
 * Views have to come from one of the two factories: setup makes the subviews that the other
 * methods use unchecked, and it needs a shared_ptr owner, so the constructor cannot run it.
 */
#include "app/Views/ZKZoomingScrollView.h"

#include <cmath>

#include "platform/ui/Device.h"

std::shared_ptr<ZKZoomingScrollView> ZKZoomingScrollView::initWithFrame(const gfx::Rect& frame)
{
    auto view = std::make_shared<ZKZoomingScrollView>(frame);
    view->setup();
    return view;
}

std::shared_ptr<ZKZoomingScrollView> ZKZoomingScrollView::initWithImage(const gfx::Image& image)
{
    auto view = std::make_shared<ZKZoomingScrollView>(gfx::Rect{});
    view->image_ = image;
    view->setup();
    // Has to follow setup, which turns both indicators on.
    view->setShowsHorizontalScrollIndicator(false);
    view->setShowsVerticalScrollIndicator(false);
    view->setDecelerationRate(ui::ScrollViewDecelerationRateFast);
    return view;
}

ZKZoomingScrollView::ZKZoomingScrollView(const gfx::Rect& frame) : ui::ScrollView(frame) {}

void ZKZoomingScrollView::setup()
{
    const auto self = std::static_pointer_cast<ZKZoomingScrollView>(sharedFromThis());
    tapView_ = std::make_shared<ui::TapDetectingView>(bounds());
    tapView_->setTapDelegate(self);
    tapView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    tapView_->setBackgroundColor(gfx::Color::blackColor());
    // Added before the picture view, so it lies beneath it and receives the taps that miss the
    // picture.
    addSubview(tapView_);

    photoImageView_ = std::make_shared<ui::TapDetectingImageView>(gfx::Rect{});
    photoImageView_->setTapDelegate(self);
    photoImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    photoImageView_->setBackgroundColor(gfx::Color::blackColor());
    addSubview(photoImageView_);

    setBackgroundColor(gfx::Color::blackColor());
    setDelegate(self);
    setShowsHorizontalScrollIndicator(true);
    setShowsVerticalScrollIndicator(true);
    setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
}

void ZKZoomingScrollView::setImagewithBackground(const gfx::Image& image, std::optional<gfx::Color> background)
{
    setImage(image);
    if (!background) return;
    setBackgroundColor(background);
    photoImageView_->setBackgroundColor(background);
    tapView_->setBackgroundColor(background);
}

void ZKZoomingScrollView::setImage(const gfx::Image& image)
{
    if (image) image_ = image;
    if (!image || photoImageView_->image()) return;
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    setContentSize({0, 0});
    photoImageView_->setImage(image);
    photoImageView_->setHidden(false);
    // The picture's pixel size: a "@2x" picture shows twice its point size.
    const gfx::Size pixels{image.size().width * image.scale(), image.size().height * image.scale()};
    photoImageView_->setFrame({0, 0, pixels.width, pixels.height});
    setContentSize(pixels);
    setMaxMinZoomScalesForCurrentBounds();
    setNeedsLayout();
}

void ZKZoomingScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    // The picture view's frame shrinks and grows with the zoom, so the scale goes back to 1 before
    // the frame is read; at a leftover 0.5 the picture would measure half its size and the minimum
    // would come out doubled.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    if (!photoImageView_->image()) return;
    const gfx::Size visible = bounds().size;
    const gfx::Size picture = photoImageView_->frame().size;
    if (picture.width <= 0 || picture.height <= 0) return;
    const double xScale = visible.width / picture.width;
    const double yScale = visible.height / picture.height;
    // The smaller ratio fits the whole picture: a view of 320 by 480 and a picture of 640 by 1200
    // give 0.5 and 0.4, so it opens at 0.4, as 256 by 480.
    double minScale = std::min(xScale, yScale);
    const double maxScale = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 4 : 3;
    // A picture smaller than the view both ways is shown at its own size, not enlarged.
    if (xScale >= 1 && yScale >= 1) minScale = 1;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(minScale);
    gfx::Rect frame = photoImageView_->frame();
    frame.origin = {0, 0};
    photoImageView_->setFrame(frame);
    setNeedsLayout();
}

void ZKZoomingScrollView::layoutSubviews()
{
    // The origin of the bounds moves with the scrolling, so the tap view follows the visible part
    // of the content.
    tapView_->setFrame(bounds());
    ui::ScrollView::layoutSubviews();
    const gfx::Size visible = bounds().size;
    gfx::Rect centred = photoImageView_->frame();
    // A picture 256 wide in a view of 320 starts at 32; a side longer than the view's starts at 0,
    // where scrolling can reach all of it.
    centred.origin.x = visible.width > centred.size.width ? std::floor((visible.width - centred.size.width) / 2) : 0;
    centred.origin.y = visible.height > centred.size.height ? std::floor((visible.height - centred.size.height) / 2) : 0;
    if (centred != photoImageView_->frame()) photoImageView_->setFrame(centred);
    // The content always exceeds the visible area by a point, so the view bounces both ways.
    const gfx::Size tap = tapView_->frame().size;
    if (contentSize().width == tap.width || contentSize().height == tap.height) {
        setContentSize({tap.width + 1, tap.height + 1});
    }
}

std::shared_ptr<ui::View> ZKZoomingScrollView::viewForZoomingInScrollView(ui::ScrollView&)
{
    return photoImageView_;
}

void ZKZoomingScrollView::handleDoubleTap(gfx::Point point)
{
    if (zoomScale() == maximumZoomScale()) {
        setZoomScale(minimumZoomScale(), true);
        return;
    }
    // The area that fills the view at the maximum scale: with a view of 300 by 480 and a maximum
    // of 3 it is 100 by 160, so a tap at 100, 200 zooms to the area starting at 50, 120.
    const gfx::Size visible = bounds().size;
    const double width = visible.width / maximumZoomScale();
    const double height = visible.height / maximumZoomScale();
    zoomToRect({point.x - width / 2, point.y - height / 2, width, height}, true);
}

gfx::Point ZKZoomingScrollView::tapPoint(ui::View& view, const ui::Touch& touch) const
{
    const gfx::Point at = touch.locationInView(&view);
    // The picture view's own coordinates do not change with the zoom, so they need no conversion.
    if (&view == photoImageView_.get()) return at;
    const double scale = zoomScale() > 0 ? zoomScale() : 1;
    return {at.x / scale + contentOffset().x, at.y / scale + contentOffset().y};
}

void ZKZoomingScrollView::viewsingleTapDetected(ui::View& view, const ui::Touch& touch)
{
    handleSingleTap(tapPoint(view, touch));
}

void ZKZoomingScrollView::viewdoubleTapDetected(ui::View& view, const ui::Touch& touch)
{
    handleDoubleTap(tapPoint(view, touch));
}
