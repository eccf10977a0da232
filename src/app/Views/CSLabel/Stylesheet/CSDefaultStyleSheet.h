#pragma once

#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "platform/graphics/Color.h"

// The application's style sheet: the link styles and the link colour.
//   "linkText:"       state 1: inset (-1) → rounded rectangle 4.5 → white 0.75 fill → inset (1)
//                     → text in the link colour; any other state: text in the link colour
//   "linkHighlighted" rounded rectangle 4.5 → black fill at alpha 0.25
class CSDefaultStyleSheet : public CSStyleSheet {
public:
    CSDefaultStyleSheet() = default;
    const char* className() const override { return "CSDefaultStyleSheet"; }

    // RGB 87, 107, 149, opaque.
    gfx::Color linkTextColor() const;
    gfx::Color moreLinkTextColor() const;

    std::shared_ptr<CSStyle> linkText(int state) const;
    std::shared_ptr<CSStyle> linkHighlighted() const;

protected:
    std::span<const Selector> selectors() const override;
};
