/*
 * Draws a link's picture into the content frame and adds its size to a measurement. Drawing asks
 * imageForContext, which tries the link's own picture through image() and then the delegate, and
 * it goes on to the next link whether or not a picture was found. The picture fetched by URL is
 * kept in mutable members, so a const read can fill it in and frames sharing the link share the
 * result.
 */
#include "app/Views/CSLabel/Style/CSImageStyle.h"

#include "app/Views/CSLabel/CSURLCache.h"
#include "app/Views/CSLabel/Shape/CSShape.h"
#include "app/Views/CSLabel/Style/CSStyleContext.h"
#include "platform/graphics/Context.h"
#include "platform/ui/categories/UIImageAdditions.h"

namespace {

ui::ContentMode contentModeOf(int code)
{
    // The bounds are checked before the cast: -1, or a code above BottomRight, falls back to scale
    // to fill.
    return code >= 0 && code <= static_cast<int>(ui::ContentMode::BottomRight) ? static_cast<ui::ContentMode>(code)
                                                                               : ui::ContentMode::ScaleToFill;
}

}  // namespace

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImageURLdefaultImagecontentModesizenext(
    std::string url, gfx::Image defaultImage, int contentMode, gfx::Size size, std::shared_ptr<CSStyle> next)
{
    auto style = makeWithNext<CSImageStyle>(std::move(next));
    style->imageURL_ = std::move(url);
    style->defaultImage_ = std::move(defaultImage);
    style->contentMode_ = contentMode;
    style->size_ = size;
    return style;
}

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImageURLnext(std::string url, std::shared_ptr<CSStyle> next)
{
    return styleWithImageURLdefaultImagecontentModesizenext(std::move(url), {}, 0, {}, std::move(next));
}

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImageURLdefaultImagenext(std::string url, gfx::Image defaultImage,
                                                                             std::shared_ptr<CSStyle> next)
{
    return styleWithImageURLdefaultImagecontentModesizenext(std::move(url), std::move(defaultImage), 0, {},
                                                           std::move(next));
}

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImagedefaultImagecontentModesizenext(
    gfx::Image image, gfx::Image defaultImage, int contentMode, gfx::Size size, std::shared_ptr<CSStyle> next)
{
    // No URL is passed on, so image() does not turn to the cache for a link made from a picture.
    auto style = styleWithImageURLdefaultImagecontentModesizenext({}, std::move(defaultImage), contentMode, size,
                                                                  std::move(next));
    style->image_ = std::move(image);
    return style;
}

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImagenext(gfx::Image image, std::shared_ptr<CSStyle> next)
{
    return styleWithImagedefaultImagecontentModesizenext(std::move(image), {}, 0, {}, std::move(next));
}

std::shared_ptr<CSImageStyle> CSImageStyle::styleWithImagedefaultImagenext(gfx::Image image, gfx::Image defaultImage,
                                                                          std::shared_ptr<CSStyle> next)
{
    return styleWithImagedefaultImagecontentModesizenext(std::move(image), std::move(defaultImage), 0, {},
                                                         std::move(next));
}

const gfx::Image& CSImageStyle::image() const
{
    // A lookup needs all three: no picture yet, a URL to ask for and no earlier try. A picture
    // that was set directly therefore wins over the URL.
    if (image_.isNull() && !imageURL_.empty() && !fetched_) {
        fetched_ = true;  // once: a missing picture is not asked for again
        image_ = CSURLCache::sharedCache()->imageForURL(imageURL_);
    }
    return image_;
}

gfx::Image CSImageStyle::imageForContext(CSStyleContext& context) const
{
    const gfx::Image& own = image();
    if (!own.isNull()) return own;
    // The link passes itself so that the delegate can tell which style is asking; the delegate's
    // parameter is not const, hence the cast.
    if (context.delegate) return context.delegate->imageForLayerWithStyle(const_cast<CSImageStyle&>(*this));
    return {};
}

void CSImageStyle::draw(CSStyleContext& context)
{
    const gfx::Image picture = imageForContext(context);
    if (!picture.isNull()) {
        gfx::Context& g = context.context;
        const ui::ContentMode mode = contentModeOf(contentMode_);
        // Keeps the clip to this picture; without the save and restore the following links would
        // be clipped as well.
        g.save();
        if (context.shape) {
            // The outline is laid on the rectangle worked out from the picture's size and the
            // mode, not simply on the content frame. Without a shape this link sets no clip.
            const gfx::Rect placed = UIImageAdditions::convertRect(picture.size(), context.contentFrame, mode);
            context.shape->addToPath(g, placed);
            g.clip();
        }
        UIImageAdditions::drawInRect(g, picture, context.contentFrame, mode);
        g.restore();
    }
    drawNext(context);
}

gfx::Size CSImageStyle::addToSizecontext(gfx::Size size, CSStyleContext* context) const
{
    // A set size wins even if only one side is non-zero: 40 by 0 adds 40 to the width and nothing
    // to the height. Otherwise modes above 2 count the picture's own size, and modes 0 to 2, which
    // scale to the frame, add nothing.
    if (size_.width != 0 || size_.height != 0) {
        size.width += size_.width;
        size.height += size_.height;
    } else if (contentMode_ > 2) {
        // Measures the link's own picture only, without asking the delegate; this read may be the
        // one that starts the fetch.
        const gfx::Size own = image().size();
        size.width += own.width;
        size.height += own.height;
    }
    return CSStyle::addToSizecontext(size, context);
}
