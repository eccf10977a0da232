#include "app/Helpers/UIImage+UIImageUtils.h"

#include <functional>
#include <mutex>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/ui/categories/UIImageAdditions.h"

namespace UIImageUtils {

namespace {

// The placements for 1 to 4 avatars and their corner radius.
struct MucLayout {
    double radius;
    std::vector<gfx::Rect> rects;
};

const MucLayout* mucLayout(std::size_t count)
{
    static const MucLayout kLayouts[] = {
        {3, {{0, 0, 49, 49}}},
        {2, {{1.5, 13.5, 22, 22}, {25.5, 13.5, 22, 22}}},
        {2, {{13.5, 1.5, 22, 22}, {1.5, 25.5, 22, 22}, {25.5, 25.5, 22, 22}}},
        {2, {{1.5, 1.5, 22, 22}, {25.5, 1.5, 22, 22}, {1.5, 25.5, 22, 22}, {25.5, 25.5, 22, 22}}},
    };
    return count >= 1 && count <= std::size(kLayouts) ? &kLayouts[count - 1] : nullptr;
}

// The ratio of height to width from which a picture counts as tall.
constexpr double kTallRatio = 1.3333334;
constexpr double kScreenLongSide = 1024;
constexpr double kScreenShortSide = 768;

}  // namespace

gfx::Image scaleToSize(const gfx::Image& image, gfx::Size size)
{
    if (image.isNull()) return {};
    const auto context = gfx::Context::makeBitmap(size, 1);
    if (!context) return {};
    context->drawImage(image, {0, 0, size.width, size.height});
    return context->makeImage();
}

gfx::Image imageWithRadius(const gfx::Image& image, double radius)
{
    const gfx::Size size = image.size();
    return UIImageAdditions::imageWithRadius(image, radius, size.width, size.height);
}

namespace {

// The tinted pictures made so far, per picture (its pixels, scale and caps), tint and screen
// scale: a list scrolling over the same few avatars tints each once. The entry holds the source
// picture too, so its pixels cannot be freed and another picture take their address. Bounded:
// when full it starts again.
class TintedPictures {
public:
    static constexpr std::size_t kLimit = 256;

    gfx::Image tinted(const gfx::Image& image, gfx::Color color, const std::function<gfx::Image()>& make)
    {
        const double screen = gfx::Image::screenScale();
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : entries_) {
                if (entry.source.surface() == image.surface() && entry.source.scale() == image.scale() &&
                    entry.source.capInsets() == image.capInsets() && entry.color == color && entry.screen == screen)
                    return entry.tinted;
            }
        }
        gfx::Image made = make();
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kLimit) entries_.clear();
        entries_.push_back({image, color, screen, made});
        return made;
    }

private:
    struct Entry {
        gfx::Image source;
        gfx::Color color;
        double screen;
        gfx::Image tinted;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace

gfx::Image imageWithGradientTintColor(const gfx::Image& image, gfx::Color color)
{
    if (image.isNull()) return {};
    // Never destroyed: a screen may still tint while the process exits.
    static auto* const pictures = new TintedPictures();
    return pictures->tinted(image, color, [&] { return tintedPicture(image, color); });
}

gfx::Image tintedPicture(const gfx::Image& image, gfx::Color color)
{
    if (image.isNull()) return {};
    const gfx::Size size = image.size();
    const auto context = gfx::Context::makeBitmap(size, gfx::Image::screenScale());
    if (!context) return {};
    const gfx::Rect all{0, 0, size.width, size.height};
    context->setFillColor(color);
    context->fillRect(all);
    context->setBlendMode(gfx::BlendMode::Overlay);
    context->setAlpha(1);
    context->drawImage(image, all);
    return context->makeImage();
}

gfx::Image imageforMucWithArray(const std::vector<gfx::Image>& images)
{
    const auto context = gfx::Context::makeBitmap({kMucAvatarSide, kMucAvatarSide}, gfx::Image::screenScale());
    if (!context) return {};
    context->setFillColor(gfx::Color::fromHex(kMucAvatarBackground));
    context->fillRect({0, 0, kMucAvatarSide, kMucAvatarSide});
    if (const MucLayout* layout = mucLayout(images.size())) {
        for (std::size_t i = 0; i < images.size(); ++i)
            UIImageAdditions::drawInRect(*context, images[i], layout->rects[i], layout->radius);
    }
    return context->makeImage();
}

gfx::Image imageWithColor(gfx::Color color)
{
    const gfx::Image plain = gfx::Image::filled(10, 10, color);
    return plain.resizable({5, 5, 5, 5});
}

gfx::Image autoScale(const gfx::Image& image)
{
    if (image.isNull()) return image;
    const double w = image.size().width;
    const double h = image.size().height;
    if (w <= 0) return image;
    const bool tall = h / w >= kTallRatio;
    if (tall && h > kScreenLongSide) return scaleToSize(image, {w * kScreenLongSide / h, kScreenLongSide});
    if (!tall && w > kScreenShortSide) return scaleToSize(image, {kScreenShortSide, h * kScreenShortSide / w});
    return image;
}

}  // namespace UIImageUtils
