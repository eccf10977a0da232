/*
 * Draws images into rectangles and bitmaps, and reads or rewrites their pixels. The drawInRect
 * overloads build on one another: the rounded ones set a clip from addRoundedRectToPath, then hand
 * over to the plain one, which gets its target from convertRect. imageWithRadius and
 * transformWidth draw into a bitmap of their own and return it as a new image. The pixel functions
 * form a chain as well: blackImage takes its bytes from RequestImagePixelData, which draws into a
 * context from CreateRGBABitmapContext.
 */
#include "platform/ui/categories/UIImageAdditions.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace UIImageAdditions {

gfx::Image imageWithRadius(const gfx::Image& image, double radius, double width, double height)
{
    if (image.isNull()) return {};
    auto context = gfx::Context::makeBitmap({width, height}, image.scale());
    if (!context) return {};
    const gfx::Rect r{0, 0, width, height};
    context->beginPath();
    // Starting midway along the right edge puts the current point on a straight side, so the first
    // arc has a line to leave from; the later arcs and closePath supply the remaining sides.
    context->moveTo({r.maxX(), r.midY()});
    context->addArcToPoint({r.maxX(), r.maxY()}, {r.midX(), r.maxY()}, radius);
    context->addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.midY()}, radius);
    context->addArcToPoint({r.minX(), r.minY()}, {r.midX(), r.minY()}, radius);
    context->addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.midY()}, radius);
    context->closePath();
    context->clip();
    // The source is not scaled to the new size: a 200 x 100 image with width and height 50 shows
    // its top-left 50 x 50 part.
    context->drawImage(image, {{0, 0}, image.size()});
    return context->makeImage();
}

gfx::Rect convertRect(gfx::Size imageSize, const gfx::Rect& rect, ui::ContentMode mode)
{
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const double iw = imageSize.width, ih = imageSize.height;
    // Equal sizes need no placement in any mode, and returning rect itself lets drawInRect skip
    // its clip.
    if (iw == w && ih == h) return rect;
    // Places a box of the given size around the middle of rect; the offset goes negative when the
    // box is larger than rect.
    auto centred = [&](double nw, double nh) {
        return gfx::Rect{x + std::floor(w / 2 - nw / 2), y + std::floor(h / 2 - nh / 2), nw, nh};
    };
    switch (mode) {
    case ui::ContentMode::ScaleAspectFit:
        // Guards the divisions below against an image without width or height.
        if (iw <= 0 || ih <= 0) return rect;
        // A wide image takes the full width, any other (square included) the full height. A 200 x
        // 100 image in a 100 x 100 rect at the origin gets height 100 * 100 / 200 = 50 and lands
        // at (0, 25, 100, 50).
        return iw > ih ? centred(w, std::floor(w * ih / iw)) : centred(std::floor(h * iw / ih), h);
    case ui::ContentMode::ScaleAspectFill:
        if (iw <= 0 || ih <= 0) return rect;
        // The opposite choice to the fit case: the same 200 x 100 image gets width 100 * 200 / 100
        // = 200 and lands at (-50, 0, 200, 100), overhanging both sides.
        return iw > ih ? centred(std::floor(h * iw / ih), h) : centred(w, std::floor(w * ih / iw));
    case ui::ContentMode::Center: return {x + std::floor(w / 2 - iw / 2), y + std::floor(h / 2 - ih / 2), iw, ih};
    case ui::ContentMode::Top: return {x + std::floor(w / 2 - iw / 2), y, iw, ih};
    case ui::ContentMode::Bottom: return {x + std::floor(w / 2 - iw / 2), y + std::floor(h - ih), iw, ih};
    case ui::ContentMode::Left: return {x, y + std::floor(h / 2 - ih / 2), iw, ih};
    case ui::ContentMode::Right: return {x + (w - iw), y + std::floor(h / 2 - ih / 2), iw, ih};
    case ui::ContentMode::TopLeft: return {x, y, iw, ih};
    case ui::ContentMode::TopRight: return {x + w - iw, y, iw, ih};
    case ui::ContentMode::BottomLeft: return {x, y + std::floor(h - ih), iw, ih};
    case ui::ContentMode::BottomRight: return {x + w - iw, y + h - ih, iw, ih};
    case ui::ContentMode::ScaleToFill:
    case ui::ContentMode::Redraw: break;
    }
    return rect;
}

void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, ui::ContentMode mode)
{
    const gfx::Rect placed = convertRect(image.size(), rect, mode);
    const int m = static_cast<int>(mode);
    // Compares enumerator values, so it depends on Top through BottomRight staying contiguous in
    // ContentMode; a mode added between them would be clipped too.
    const bool clip = placed != rect && m >= static_cast<int>(ui::ContentMode::Top) &&
                      m <= static_cast<int>(ui::ContentMode::BottomRight);
    if (clip) {
        // The saved state is what removes the clip again after drawing, so save and restore must
        // stay under the same condition.
        context.save();
        context.clipToRect(rect);
    }
    context.drawImage(image, placed);
    if (clip) context.restore();
}

void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, double radius,
                ui::ContentMode mode)
{
    // Saved even for radius 0, so that the restore at the end is balanced on both paths.
    context.save();
    if (radius != 0) {
        addRoundedRectToPath(context, rect, radius);
        context.clip();
    }
    drawInRect(context, image, rect, mode);
    context.restore();
}

void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, double radius)
{
    drawInRect(context, image, rect, radius, ui::ContentMode::ScaleToFill);
}

void addRoundedRectToPath(gfx::Context& context, const gfx::Rect& rect, double radius)
{
    context.beginPath();
    // Handled apart because the general path divides by the radius.
    if (radius == 0) {
        context.addRect(rect);
        return;
    }
    // The path keeps its device-space points when the transform is restored.
    context.save();
    context.translate(rect.minX(), rect.minY());
    // One unit now equals the radius. For a 100 x 40 rect and radius 10, fw is 10 and fh is 4, so
    // the start point (10, 2) lies at (100, 20) from the rect's corner.
    context.scaleBy(radius, radius);
    const double fw = rect.width() / radius;
    const double fh = rect.height() / radius;
    context.moveTo({fw, fh / 2});
    context.addArcToPoint({fw, fh}, {fw / 2, fh}, 1);
    context.addArcToPoint({0, fh}, {0, fh / 2}, 1);
    context.addArcToPoint({0, 0}, {fw / 2, 0}, 1);
    context.addArcToPoint({fw, 0}, {fw, fh / 2}, 1);
    context.closePath();
    context.restore();
}

gfx::Image transformWidth(const gfx::Image& image, double width, double height, bool rotate,
                          ImageOrientation orientation)
{
    if (image.isNull()) return {};
    auto context = gfx::Context::makeBitmap({width, height}, 1);
    if (!context) return {};
    // The size of the drawing before it is turned. A quarter turn exchanges the sides, so they are
    // exchanged beforehand to make the result cover width x height.
    double dw = width, dh = height;
    if (rotate) {
        if (orientation == ImageOrientation::Left || orientation == ImageOrientation::Right) std::swap(dw, dh);
        switch (orientation) {
        case ImageOrientation::Down:
            // Turning about the origin carries the drawing out of the bitmap; the translation in
            // each of these cases brings it back.
            context->translate(dw, dh);
            context->rotate(std::numbers::pi);
            break;
        case ImageOrientation::Left:
            // For width 100 and height 60, dw is 60 and dh is 100: the turn sends (60, 100) to
            // (-100, 60), and moving by dh puts it at (0, 60).
            context->translate(dh, 0);
            context->rotate(std::numbers::pi / 2);
            break;
        case ImageOrientation::Right:
            context->translate(0, dw);
            context->rotate(-std::numbers::pi / 2);
            break;
        case ImageOrientation::Up: break;
        }
    }
    context->drawImage(image, {0, 0, dw, dh});
    return context->makeImage();
}

std::unique_ptr<gfx::Context> CreateRGBABitmapContext(const gfx::Image& image)
{
    // Sized in pixels with scale 1, so that one drawing unit is one pixel of the source.
    const int w = image.pixelWidth(), h = image.pixelHeight();
    if (w <= 0 || h <= 0) {
        std::fputs("Memory not allocated!", stderr);
        return nullptr;
    }
    auto context = gfx::Context::makeBitmap({static_cast<double>(w), static_cast<double>(h)}, 1);
    if (!context) std::fputs("Context not created!", stderr);
    return context;
}

std::vector<std::uint8_t> RequestImagePixelData(const gfx::Image& image)
{
    auto context = CreateRGBABitmapContext(image);
    if (!context) return {};
    const int w = image.pixelWidth(), h = image.pixelHeight();
    context->drawImage(image, {0, 0, static_cast<double>(w), static_cast<double>(h)});
    const gfx::Image drawn = context->makeImage();
    cairo_surface_t* surface = drawn.surface();
    // Cairo requires pending drawing to be flushed before the pixel memory is accessed directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so source rows are found by stride while the output is packed at w *
    // 4 bytes.
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // ARGB32 is a native-endian word with alpha in the top byte, so shifting works on
            // either byte order: 0x80402010 is stored as 40, 20, 10, 80 in hexadecimal.
            const std::uint32_t p = row[x];
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
            o[0] = static_cast<std::uint8_t>(p >> 16);
            o[1] = static_cast<std::uint8_t>(p >> 8);
            o[2] = static_cast<std::uint8_t>(p);
            o[3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return out;
}

gfx::Image blackImage(const gfx::Image& image)
{
    std::vector<std::uint8_t> pixels = RequestImagePixelData(image);
    if (pixels.empty()) return {};
    const int w = image.pixelWidth(), h = image.pixelHeight();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // On failure cairo returns a surface in an error state instead of null, hence the status test.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            // Summed in 32 bits, so three bytes cannot overflow: 200, 100 and 51 give 351 / 3 =
            // 117. The average of premultiplied components cannot exceed the largest of them, so
            // it stays within alpha.
            const std::uint32_t grey = (static_cast<std::uint32_t>(p[0]) + p[1] + p[2]) / 3;
            row[x] = (static_cast<std::uint32_t>(p[3]) << 24) | (grey << 16) | (grey << 8) | grey;
        }
    }
    // Tells cairo that the memory was changed behind its back; without it, cached contents could
    // be used.
    cairo_surface_mark_dirty(surface);
    gfx::Image out = gfx::Image::fromSurface(surface, image.scale());
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace UIImageAdditions
