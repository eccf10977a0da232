/*
 * Derives a text line's height from font metrics: ascender 12 and descender -3 give 16.
 */
#include "platform/ui/categories/UIFontAdditions.h"

namespace UIFontAdditions {

double lineHeight(double ascender, double descender) { return ascender - descender + 1; }

double lineHeight(const gfx::Font& font) { return lineHeight(font.ascender(), font.descender()); }

}  // namespace UIFontAdditions
