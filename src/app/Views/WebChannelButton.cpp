/*
 * Places the button's image and title from the content rectangle's width alone; its origin and
 * height play no part.
 */
#include "app/Views/WebChannelButton.h"

gfx::Rect WebChannelButton::imageRectForContentRect(const gfx::Rect& contentRect) const
{
    return {(contentRect.width() - kImageSide) / 2, 0, kImageSide, kImageSide};
}

gfx::Rect WebChannelButton::titleRectForContentRect(const gfx::Rect& contentRect) const
{
    return {kTitleInset, kImageSide, contentRect.width() - 2 * kTitleInset, kTitleHeight};
}
