/*
 * Shows an image in a zooming scroll view, working out the zoom limits from the image's and the
 * view's sizes each time an image is set.
 */
#include "platform/ui/ZoomablePhotoView.h"

#include <algorithm>

#include "platform/ui/ImageView.h"

namespace ui {

ZoomablePhotoView::ZoomablePhotoView(const gfx::Rect& frame) : ScrollView(frame)
{
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
}

const gfx::Image& ZoomablePhotoView::image() const { return imageView_->image(); }

void ZoomablePhotoView::setImage(const gfx::Image& image)
{
    // Zoom and transform are reset before the frame is set, so the frame means the image's
    // unscaled size.
    setZoomScale(1);
    imageView_->setTransform(gfx::AffineTransform::identity());
    imageView_->setImage(image);
    const gfx::Size size = image.isNull() ? gfx::Size{} : image.size();
    imageView_->setFrame({{0, 0}, size});
    setContentSize(size);
    const gfx::Size visible = bounds().size;
    double fit = 1;
    // The smaller ratio lets both sides fit: 2000 x 1000 in a 1000 x 800 view gives min(0.5, 0.8)
    // = 0.5. A null image keeps 1 and avoids dividing by zero.
    if (size.width > 0 && size.height > 0) fit = std::min(visible.width / size.width, visible.height / size.height);
    setMinimumZoomScale(std::min(1.0, fit));
    setMaximumZoomScale(std::max(maximumZoomScale(), minimumZoomScale()));
    setContentOffset(minimumContentOffset());
}

std::shared_ptr<View> ZoomablePhotoView::zoomingView()
{
    if (auto view = ScrollView::zoomingView()) return view;
    return imageView_;
}

}  // namespace ui
