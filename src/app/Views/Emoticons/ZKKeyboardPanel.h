#pragma once

#include <memory>

#include "app/Views/Emoticons/ZKEmoticonPanel.h"

// The normal emoticon panel, 218 points high, that the input bar slides up under itself. It
// hears the normal size's highlights, picks and deletes and calls the handlers the bar installs.
class ZKKeyboardPanel : public ZKEmoticonPanel {
public:
    static std::shared_ptr<ZKKeyboardPanel> initWithFrame(const gfx::Rect& frame);
    explicit ZKKeyboardPanel(const gfx::Rect& frame);
    const char* className() const override { return "ZKKeyboardPanel"; }
};
