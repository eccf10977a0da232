#pragma once

#include "platform/ui/Button.h"

// The channel's icon and name on the left rail of a channel's web page: the image 50 x 50 at the
// top, centred across the content, and the title in a 30-point band under it, 5.5 points in from
// either side. Main thread only.
class WebChannelButton : public ui::Button {
public:
    static constexpr double kImageSide = 50;
    static constexpr double kTitleInset = 5.5;
    static constexpr double kTitleHeight = 30;

    using ui::Button::Button;
    const char* className() const override { return "WebChannelButton"; }

    gfx::Rect imageRectForContentRect(const gfx::Rect& contentRect) const override;
    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const override;
};
