#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapDetectingView.h"

// The zooming picture view inside the picture viewer: a scroll view whose zooming view is the
// picture, which starts at the scale that shows the whole picture (or its own size when it is
// smaller than the view), centred; a double tap zooms straight to the maximum around the tapped
// place, or back to the minimum from the maximum; pinching is the scroll view's own. The
// maximum is 4 on a tablet and 3 on any other device. It is its own scroll-view delegate and
// the tap delegate of its background view and picture view. Main thread only.
class ZKZoomingScrollView : public ui::ScrollView,
                            public ui::ScrollViewDelegate,
                            public ui::TapDetectingViewDelegate {
public:
    static std::shared_ptr<ZKZoomingScrollView> initWithFrame(const gfx::Rect& frame);
    // The same with an empty frame, the picture kept but not shown until setImage, no scroll
    // indicators and the fast deceleration.
    static std::shared_ptr<ZKZoomingScrollView> initWithImage(const gfx::Image& image);
    explicit ZKZoomingScrollView(const gfx::Rect& frame);
    const char* className() const override { return "ZKZoomingScrollView"; }

    // setImage, then, with a colour, that colour behind the picture everywhere.
    void setImagewithBackground(const gfx::Image& image, std::optional<gfx::Color> background);
    // Shows `image` at the minimum scale; the first picture shown stays: a later one is kept
    // but not shown. A null image shows nothing.
    void setImage(const gfx::Image& image);
    const gfx::Image& image() const { return image_; }
    // The zoom limits for the view's size and the picture's (see the class comment), at the
    // minimum scale.
    void setMaxMinZoomScalesForCurrentBounds();
    void layoutSubviews() override;

    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override;
    void handleSingleTap(gfx::Point) {}
    // `point` in the picture view's coordinates.
    void handleDoubleTap(gfx::Point point);
    void viewsingleTapDetected(ui::View& view, const ui::Touch& touch) override;
    void viewdoubleTapDetected(ui::View& view, const ui::Touch& touch) override;

    const std::shared_ptr<ui::TapDetectingView>& tapView() const { return tapView_; }
    const std::shared_ptr<ui::TapDetectingImageView>& photoImageView() const { return photoImageView_; }

private:
    void setup();
    // Where a tap on `view` lies in the picture's coordinates.
    gfx::Point tapPoint(ui::View& view, const ui::Touch& touch) const;

    std::shared_ptr<ui::TapDetectingView> tapView_;
    std::shared_ptr<ui::TapDetectingImageView> photoImageView_;
    gfx::Image image_;
};
