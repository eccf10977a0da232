#pragma once

#include <string>

#include "app/Views/CSLabel/Style/CSStyle.h"
#include "platform/graphics/Image.h"

// Draws a picture into the content frame by a content mode (0 scale to fill, 1 fit keeping the
// aspect ratio, 2 fill keeping it, 4 to 12 unscaled at the centre, an edge or a corner),
// clipped to the context's shape. The picture is `image`, fetched once from the shared
// picture cache by `imageURL`, or else the delegate's.
class CSImageStyle : public CSStyle {
public:
    CSImageStyle() = default;
    const char* className() const override { return "CSImageStyle"; }

    static std::shared_ptr<CSImageStyle> styleWithImageURLnext(std::string url, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSImageStyle> styleWithImageURLdefaultImagenext(std::string url, gfx::Image defaultImage,
                                                                           std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSImageStyle> styleWithImageURLdefaultImagecontentModesizenext(
        std::string url, gfx::Image defaultImage, int contentMode, gfx::Size size, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSImageStyle> styleWithImagenext(gfx::Image image, std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSImageStyle> styleWithImagedefaultImagenext(gfx::Image image, gfx::Image defaultImage,
                                                                        std::shared_ptr<CSStyle> next);
    static std::shared_ptr<CSImageStyle> styleWithImagedefaultImagecontentModesizenext(
        gfx::Image image, gfx::Image defaultImage, int contentMode, gfx::Size size, std::shared_ptr<CSStyle> next);

    void draw(CSStyleContext& context) override;
    gfx::Size addToSizecontext(gfx::Size size, CSStyleContext* context) const override;

    // `image`, else the delegate's picture.
    gfx::Image imageForContext(CSStyleContext& context) const;

    const std::string& imageURL() const { return imageURL_; }
    void setImageURL(std::string url) { imageURL_ = std::move(url); }
    // The picture; read from the shared cache by imageURL on the first read when none is set.
    const gfx::Image& image() const;
    void setImage(gfx::Image image) { image_ = std::move(image); }
    // Stored for the frames; not drawn.
    const gfx::Image& defaultImage() const { return defaultImage_; }
    void setDefaultImage(gfx::Image image) { defaultImage_ = std::move(image); }
    int contentMode() const { return contentMode_; }
    void setContentMode(int mode) { contentMode_ = mode; }
    gfx::Size size() const { return size_; }
    void setSize(gfx::Size size) { size_ = size; }

private:
    std::string imageURL_;
    mutable gfx::Image image_;
    mutable bool fetched_ = false;
    gfx::Image defaultImage_;
    int contentMode_ = 0;
    gfx::Size size_;
};
