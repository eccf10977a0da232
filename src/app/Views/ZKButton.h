#pragma once

#include "platform/ui/Button.h"

// A button whose title takes the whole content rectangle, so that the title is centred over the
// full button and over its image (the more-actions list lays its titles over a picture that
// fills the button). Main thread only.
class ZKButton : public ui::Button {
public:
    using ui::Button::Button;
    const char* className() const override { return "ZKButton"; }

    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const override { return contentRect; }
};
