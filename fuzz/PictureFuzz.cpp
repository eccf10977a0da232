// The picture decoder (PNG and JPEG) that every picture from a peer goes through. The pixel
// budget is lowered so that a header claiming a large picture is refused quickly instead of
// exhausting the fuzzer's memory; the scan limit and the corrupt-data checks apply as in use.
#include <cstdint>
#include <span>

#include "platform/graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool budgetSet = [] {
        gfx::Image::setPixelBudget(4'000'000);
        return true;
    }();
    (void)budgetSet;
    gfx::ImageError error = gfx::ImageError::None;
    const gfx::Image image = gfx::Image::decode(std::span<const std::uint8_t>(data, size), &error);
    if (!image.isNull()) (void)image.pixel(image.pixelWidth() - 1, image.pixelHeight() - 1);
    return 0;
}
