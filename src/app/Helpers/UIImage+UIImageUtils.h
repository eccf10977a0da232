#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

// Picture helpers of the screens: scaling, rounding, tinting, the room avatar made of member
// avatars, plain colour images and the fit to the screen. Each returns a new image and leaves
// its argument alone; a null image in gives a null image out. Any thread.
namespace UIImageUtils {

// The room avatar's side and background.
inline constexpr double kMucAvatarSide = 49;
inline constexpr std::uint32_t kMucAvatarBackground = 0xDBE9EF;

// The image stretched into a transparent bitmap of exactly `size` at scale 1.
gfx::Image scaleToSize(const gfx::Image& image, gfx::Size size);
// The image at its own size with its corners rounded by `radius`.
gfx::Image imageWithRadius(const gfx::Image& image, double radius);
// A bitmap of the image's size at the screen's scale filled with `color`, the image drawn over it
// with the overlay blend mode. Made once per picture and tint: the same picture tinted again
// gives the bitmap made the first time (a picture's pixels never change once made). Any thread.
gfx::Image imageWithGradientTintColor(const gfx::Image& image, gfx::Color color);
// The same, made anew every time.
gfx::Image tintedPicture(const gfx::Image& image, gfx::Color color);
// The room avatar: 49 x 49 at the screen's scale, #DBE9EF, with one to four member avatars
// placed and rounded by their number; none, or more than four, leave the plain background.
gfx::Image imageforMucWithArray(const std::vector<gfx::Image>& images);
// A 10 x 10 image of `color`, resizable with 5-point caps on every side.
gfx::Image imageWithColor(gfx::Color color);
// The image scaled down to fit the 1024 x 768 screen: a tall picture (height/width at least 4/3)
// higher than 1024 to height 1024, a wide one wider than 768 to width 768, keeping the aspect;
// any other picture as it is.
gfx::Image autoScale(const gfx::Image& image);

}  // namespace UIImageUtils
