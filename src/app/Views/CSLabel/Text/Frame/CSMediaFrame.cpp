/*
 * Makes a media frame answer hits as a whole, by bounds alone.
 */
#include "app/Views/CSLabel/Text/Frame/CSMediaFrame.h"

std::shared_ptr<CSFrame> CSMediaFrame::hitSelf(gfx::Point point)
{
    return bounds().contains(point) ? shared_from_this() : nullptr;
}
