#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

// Image drawing with content modes and rounded corners, resizing, rotation and grey copies.
// The functions that draw take the context to draw into (the toolkit's current context).
// Images and bitmap contexts may be used on any thread; one context on one thread at a time.
namespace UIImageAdditions {

// How a picture's pixels are turned relative to how it should be shown.
enum class ImageOrientation { Up = 0, Down = 1, Left = 2, Right = 3 };

// A new width x height image (at the source's scale): the source drawn at its own size from
// the top-left corner, clipped to a rounded rectangle of that size with `radius` corners
// (path from the middle of the right edge, arcs through the four corners). Null for an
// empty size or a null source.
gfx::Image imageWithRadius(const gfx::Image& image, double radius, double width, double height);

// Where an image of `imageSize` lands in `rect` by `mode`, with whole-point rounding down.
gfx::Rect convertRect(gfx::Size imageSize, const gfx::Rect& rect, ui::ContentMode mode);
// Draws the image into the placed rectangle; clipped to `rect` for modes Top...BottomRight.
void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, ui::ContentMode mode);
// The same inside a rounded-rectangle clip of `radius` (none for 0); the state is restored.
void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, double radius,
                ui::ContentMode mode);
void drawInRect(gfx::Context& context, const gfx::Image& image, const gfx::Rect& rect, double radius);
// Begins a path of `rect` in the context: the plain rectangle for radius 0, else the rounded
// rectangle drawn in a space moved to its corner and scaled by the radius (arcs of radius 1).
void addRoundedRectToPath(gfx::Context& context, const gfx::Rect& rect, double radius);

// A new width x height image (scale 1) with the source drawn at (0, 0) width x height; with
// `rotate`, the drawing is turned by `orientation` (width and height exchanged for Left and
// Right). Null for an empty size or a null source.
gfx::Image transformWidth(const gfx::Image& image, double width, double height, bool rotate,
                          ImageOrientation orientation = ImageOrientation::Up);

// A grey copy: red, green and blue of each pixel become their average (truncated).
gfx::Image blackImage(const gfx::Image& image);

// An 8-bit RGBA bitmap context of the image's pixel size; null (with a message on standard
// error) when it cannot be made.
std::unique_ptr<gfx::Context> CreateRGBABitmapContext(const gfx::Image& image);
// The image drawn into such a context: its pixels as premultiplied R, G, B, A bytes, row by
// row (width x 4 bytes per row). Empty when the context cannot be made.
std::vector<std::uint8_t> RequestImagePixelData(const gfx::Image& image);

}  // namespace UIImageAdditions
