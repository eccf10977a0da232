#pragma once

// The packaged icon font (Material Icons, Debian's fonts-material-design-icons-iconfont) the
// skins and the demo site's channel icons take their glyphs from. A glyph is filled from its
// outline through the drawing layer, so it is sharp at any size; the font's design square is its
// em (the set's 24-unit grid).

#include <cstdint>
#include <filesystem>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace gfx {
class Context;
}

namespace kvicons {

// The font file the build found (KV_ICON_FONT).
std::filesystem::path iconFontFile();

class IconFont {
public:
    IconFont() = default;
    ~IconFont();
    IconFont(const IconFont&) = delete;
    IconFont& operator=(const IconFont&) = delete;

    // False when the file cannot be read as a font.
    bool open(const std::filesystem::path& file);

    // Fills the glyph of `codepoint` in the context's fill colour. With `fitInk` its inked part
    // is fitted to `box` (keeping its proportions, centred); otherwise its design square is, so
    // that glyphs of one size line up as the icon set means them to. False (nothing drawn) when
    // the font has no such glyph.
    bool fillGlyph(gfx::Context& context, char32_t codepoint, const gfx::Rect& box, bool fitInk);

    // A picture of `size`: a rounded square of `color` (0xRRGGBB) with the glyph in white on
    // 62 % of its side, centred; the look of the app icons. Null when the glyph is missing.
    gfx::Image glyphOnRound(char32_t codepoint, std::uint32_t color, gfx::Size size);

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace kvicons
