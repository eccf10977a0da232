/*
 * Draws one of two images into a view's bounds. The setters store a value and ask for a redraw;
 * drawRect then chooses the image and has placement turn the content mode, image size and bounds
 * into the destination rectangle. Placement is plain arithmetic on its arguments, so it needs no
 * view.
 */
#include "platform/ui/ImageView.h"

#include <algorithm>

#include "platform/graphics/Context.h"

namespace ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }

ImageView::ImageView(const gfx::Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(const gfx::Image& image) : View(gfx::Rect{{0, 0}, image.size()}), image_(image)
{
    setUserInteractionEnabled(false);
}

void ImageView::setImage(const gfx::Image& image)
{
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const gfx::Image& image)
{
    highlightedImage_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    setNeedsDisplay();
}

gfx::Rect ImageView::placement(ContentMode mode, gfx::Size s, const gfx::Rect& b)
{
    const double x = b.origin.x, y = b.origin.y, w = b.width(), h = b.height();
    switch (mode) {
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // A side of zero or less would make the divisions below meaningless, so such an image
        // takes the whole bounds.
        if (s.width <= 0 || s.height <= 0) return b;
        const double sx = w / s.width, sy = h / s.height;
        // The smaller scale keeps the whole image inside, the larger leaves no gap: 200x100 in
        // 100x100 gives 0.5 and a 100x50 rectangle at y 25 for fit, but 1 and 200x100 at x -50 for
        // fill.
        const double k = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double nw = s.width * k, nh = s.height * k;
        return {x + (w - nw) / 2, y + (h - nh) / 2, nw, nh};
    }
    case ContentMode::Center: return {x + (w - s.width) / 2, y + (h - s.height) / 2, s.width, s.height};
    case ContentMode::Top: return {x + (w - s.width) / 2, y, s.width, s.height};
    case ContentMode::Bottom: return {x + (w - s.width) / 2, y + h - s.height, s.width, s.height};
    case ContentMode::Left: return {x, y + (h - s.height) / 2, s.width, s.height};
    case ContentMode::Right: return {x + w - s.width, y + (h - s.height) / 2, s.width, s.height};
    case ContentMode::TopLeft: return {x, y, s.width, s.height};
    case ContentMode::TopRight: return {x + w - s.width, y, s.width, s.height};
    case ContentMode::BottomLeft: return {x, y + h - s.height, s.width, s.height};
    case ContentMode::BottomRight: return {x + w - s.width, y + h - s.height, s.width, s.height};
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: break;
    }
    return b;
}

void ImageView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    // Highlighted without a highlighted image, the view keeps showing the ordinary one.
    const gfx::Image& image = highlighted_ && !highlightedImage_.isNull() ? highlightedImage_ : image_;
    if (image.isNull()) return;
    context.drawImage(image, placement(contentMode(), image.size(), bounds()));
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const { return image_.size(); }

}  // namespace ui
