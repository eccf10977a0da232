/*
 * Builds the two emoticon panels, which differ only in the mode and flag they pass to
 * ZKEmoticonPanel; build() runs after make_shared rather than in the constructor, when a shared
 * pointer already holds the panel.
 */
#include "app/Views/Emoticons/ZKKeyboardPanel.h"

#include "app/Views/Emoticons/CSKeyboardPanel.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"

std::shared_ptr<ZKKeyboardPanel> ZKKeyboardPanel::initWithFrame(const gfx::Rect& frame)
{
    auto panel = std::make_shared<ZKKeyboardPanel>(frame);
    panel->build();
    return panel;
}

ZKKeyboardPanel::ZKKeyboardPanel(const gfx::Rect& frame) : ZKEmoticonPanel(frame, kZKEmoticonNormalMode, true) {}

std::shared_ptr<CSKeyboardPanel> CSKeyboardPanel::initWithFrame(const gfx::Rect& frame)
{
    auto panel = std::make_shared<CSKeyboardPanel>(frame);
    panel->build();
    return panel;
}

CSKeyboardPanel::CSKeyboardPanel(const gfx::Rect& frame) : ZKEmoticonPanel(frame, kZKEmoticonBigMode, false) {}
