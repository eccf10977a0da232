#pragma once

#include <memory>

#include "app/Views/Emoticons/ZKEmoticonPanel.h"

// The big emoticon panel, 1024 x 352, that the broadcast composer puts in place of the keyboard.
// It hears the big size's highlights and deletes but no picks: the composer observes those
// itself.
class CSKeyboardPanel : public ZKEmoticonPanel {
public:
    static std::shared_ptr<CSKeyboardPanel> initWithFrame(const gfx::Rect& frame);
    explicit CSKeyboardPanel(const gfx::Rect& frame);
    const char* className() const override { return "CSKeyboardPanel"; }
};
