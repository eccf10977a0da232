#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class ImageView;

// A scroll view that shows one image and zooms it: the image view is the zooming view (unless
// the delegate names another), pinch and wheel zoom it between the limits, and the delegate
// still hears every scroll and zoom. Setting an image puts the image view at the origin at
// the image's size, makes that the content size and resets the zoom to 1 with a minimum that
// fits the whole image in the view (never above 1). Main thread only.
class ZoomablePhotoView : public ScrollView {
public:
    explicit ZoomablePhotoView(const gfx::Rect& frame = {});

    const char* className() const override { return "ZoomablePhotoView"; }

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const gfx::Image& image() const;
    void setImage(const gfx::Image& image);

protected:
    std::shared_ptr<View> zoomingView() override;

private:
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
