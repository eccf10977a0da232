#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ns {
class Bundle;
}

namespace gfx {

class Context;

// Why an image could not be made.
enum class ImageError {
    None,
    NotFound,     // no such file or bundle resource
    Unreadable,   // the file could not be read
    Unsupported,  // not PNG or JPEG, or a JPEG colour space we do not decode (CMYK)
    Corrupt,      // the codec rejected the data, or warned of corrupt data or a broken progression
    TooLarge,     // wider or taller than kMaxDimension pixels, or more pixels than the budget
    TooManyScans, // a progressive JPEG of more than kMaxJpegScans scans
};

// A short English name of the error ("too large"), for log lines.
const char* imageErrorName(ImageError error);

// What a picture file's header says, read without decoding the pixels.
struct ImageHeader {
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1;  // 2 when the file name ends in "@2x.<ext>"

    // Size in points (pixels divided by the scale).
    Size size() const { return {pixelWidth / scale, pixelHeight / scale}; }
    // Width times height in pixels.
    std::uint64_t pixelCount() const { return std::uint64_t(pixelWidth) * std::uint64_t(pixelHeight); }
};

// An immutable bitmap: premultiplied 32-bit ARGB pixels with a scale (pixels per point, 1 or 2
// for "@2x" artwork) and, for stretchable images, the cap widths that stay unscaled when the
// image is drawn into a larger rectangle.
//
// Copies share the pixels (they are never changed after the image is made). A default-made
// image is null: it has no pixels, size zero, draws nothing and encodes to nothing.
// Safe to use from any thread; drawing goes through a Context owned by one thread.
class Image {
public:
    static constexpr int kMaxDimension = 16384;
    // The default pixel budget of decode (width times height): a larger picture is refused
    // from its header, before any pixel is allocated.
    static constexpr std::uint64_t kDefaultPixelBudget = 40'000'000;
    // The most scans a JPEG may have. A progressive picture needs a few dozen at most (the
    // usual progression has ten); every scan walks the whole picture again, so a file that
    // repeats scans costs time out of all proportion to its size.
    static constexpr int kMaxJpegScans = 64;

    Image() = default;

    // Decodes PNG or JPEG data (told apart by their signatures). A null image and *error set
    // when the data cannot be decoded. Every picture is treated as coming from outside: one
    // whose header claims more pixels than pixelBudget() is refused before decoding
    // (TooLarge), a JPEG of more than kMaxJpegScans scans is refused (TooManyScans), and a
    // JPEG on which the codec warns of corrupt data or a broken progression is refused
    // (Corrupt) instead of being decoded as well as it can.
    [[nodiscard]] static Image decode(std::span<const std::uint8_t> data, ImageError* error = nullptr, double scale = 1);
    // Reads and decodes a file; the scale is 2 when the file name ends in "@2x.<ext>".
    [[nodiscard]] static Image fromFile(const std::filesystem::path& path, ImageError* error = nullptr);
    // The dimensions in a PNG or JPEG file's header; only the header is read. Empty (and *error
    // set) when the file is missing, not PNG or JPEG, or its header is corrupt or wider or
    // taller than kMaxDimension.
    [[nodiscard]] static std::optional<ImageHeader> headerOfFile(const std::filesystem::path& path,
                                                                 ImageError* error = nullptr);
    // An image by bundle-relative name, e.g. "Resource/Skins/btn_send.png" (".png" is assumed
    // when the name has no extension). When the screen scale is 2 or more, "<name>@2x.<ext>" is
    // preferred when it exists. Loaded images are cached per bundle, name and scale; a missing
    // image gives a null image, and the miss is remembered until the directory its files would
    // be in changes (a file added there is found at the next call). Any thread.
    [[nodiscard]] static Image named(std::string_view name, ImageError* error = nullptr);
    [[nodiscard]] static Image named(std::string_view name, const ns::Bundle& bundle, double screenScale,
                       ImageError* error = nullptr);
    // The file named() reads for `name` at `screenScale` (the "@2x" file first on a 2x screen),
    // without loading or caching it; empty when neither file exists or the name leaves the
    // bundle.
    static std::optional<std::filesystem::path> namedPath(std::string_view name, const ns::Bundle& bundle,
                                                          double screenScale);
    // The pixel budget of decode and fromFile (a process-wide setting; kDefaultPixelBudget
    // unless set). Any thread.
    static void setPixelBudget(std::uint64_t pixels);
    static std::uint64_t pixelBudget();
    // The screen scale named() uses (1 until set; the view layer sets it from its screen).
    static void setScreenScale(double scale);
    static double screenScale();

    // An image of `pixelWidth` x `pixelHeight` pixels filled with `fill`; null when a dimension
    // is not in 1...kMaxDimension.
    [[nodiscard]] static Image filled(int pixelWidth, int pixelHeight, Color fill, double scale = 1);

    bool isNull() const { return !surface_; }
    explicit operator bool() const { return !isNull(); }

    // Size in points (pixels divided by the scale).
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    // PNG data (lossless, with alpha); empty for a null image.
    std::vector<std::uint8_t> pngData() const;
    // JPEG data at `quality` 0...1 (clamped); transparent parts come out black. Empty for a
    // null image.
    std::vector<std::uint8_t> jpegData(double quality) const;

    // A copy resampled (bilinear) to `size` points at this image's scale; null when the size is
    // empty or too large.
    [[nodiscard]] Image scaledTo(Size size) const;
    // The part inside `rect` (points), clipped to the image; null when nothing is left.
    [[nodiscard]] Image cropped(const Rect& rect) const;
    // The same pixels, drawn stretchable: the `leftCapWidth` leftmost and as many rightmost
    // columns minus one (likewise `topCapHeight` for rows) stay unscaled and the one column or
    // row after the cap is stretched; 0 leaves that direction scaled as a whole.
    [[nodiscard]] Image stretchable(int leftCapWidth, int topCapHeight) const;
    // Stretchable with explicit caps (points); the middle part is stretched.
    [[nodiscard]] Image resizable(const EdgeInsets& caps) const;
    const EdgeInsets& capInsets() const { return caps_; }
    bool isStretchable() const;

    // The colour of one pixel, unpremultiplied; clear outside the image.
    Color pixel(int x, int y) const;

    // Draws into `rect` of the context (stretching around the caps when stretchable), with the
    // context's alpha, blend mode and shadow.
    void drawInRect(Context& context, const Rect& rect) const;
    // Draws at its own size with the top-left corner at `point`.
    void drawAtPoint(Context& context, Point point) const;

    // The pixels, for the drawing code; null for a null image. Do not modify.
    cairo_surface_t* surface() const { return surface_.get(); }
    // Wraps a surface (takes one reference). Used by the bitmap context.
    static Image fromSurface(cairo_surface_t* surface, double scale);

private:
    std::shared_ptr<cairo_surface_t> surface_;
    double scale_ = 1;
    EdgeInsets caps_;
};

}  // namespace gfx
