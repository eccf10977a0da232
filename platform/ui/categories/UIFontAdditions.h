#pragma once

#include "platform/graphics/Font.h"

// The line height every text measurement of the screens uses. Any thread.
namespace UIFontAdditions {

// ascender - descender + 1 (the descender is negative: the full glyph height plus one point).
double lineHeight(double ascender, double descender);
double lineHeight(const gfx::Font& font);

}  // namespace UIFontAdditions
