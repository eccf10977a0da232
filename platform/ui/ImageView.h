#pragma once

#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace ui {

// Shows an image placed in its bounds by its content mode (scale to fill by default); the
// highlighted image instead while highlighted, when there is one. No touches by default.
// Main thread only.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const gfx::Rect& frame);
    // A view the size of the image, at the origin.
    explicit ImageView(const gfx::Image& image);

    const char* className() const override { return "ImageView"; }

    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image);
    const gfx::Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const gfx::Image& image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // Where an image of `imageSize` lands in `bounds` by `mode`.
    static gfx::Rect placement(ContentMode mode, gfx::Size imageSize, const gfx::Rect& bounds);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    // The image's size.
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    gfx::Image image_;
    gfx::Image highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
