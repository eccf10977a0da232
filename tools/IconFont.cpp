/*
 * Turns a character of an icon font into a filled vector path on a drawing context. A successful
 * open must come first, since fillGlyph draws nothing without a face. fillGlyph loads the outline
 * in font units, works out one scale and offset, and lets FreeType replay the outline through the
 * four callbacks, which append the converted points to the context's path. glyphOnRound builds on
 * it with a bitmap of its own.
 */
#include "tools/IconFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"

namespace kvicons {

namespace {

// Where font units land in the picture: x' = x0 + x * scale, y' = y0 - y * scale (the font's y
// grows upwards).
struct GlyphPlacement {
    gfx::Context* context;
    double x0, y0, scale;
    gfx::Point at(const FT_Vector* v) const { return {x0 + double(v->x) * scale, y0 - double(v->y) * scale}; }
};

// FreeType hands back the placement through the untyped user pointer; returning 0 lets the
// decomposition go on, while another value would stop it.
int iconMoveTo(const FT_Vector* to, void* user)
{
    auto* place = static_cast<GlyphPlacement*>(user);
    place->context->moveTo(place->at(to));
    return 0;
}

int iconLineTo(const FT_Vector* to, void* user)
{
    auto* place = static_cast<GlyphPlacement*>(user);
    place->context->lineTo(place->at(to));
    return 0;
}

int iconConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* place = static_cast<GlyphPlacement*>(user);
    place->context->quadCurveTo(place->at(control), place->at(to));
    return 0;
}

int iconCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* place = static_cast<GlyphPlacement*>(user);
    place->context->curveTo(place->at(c1), place->at(c2), place->at(to));
    return 0;
}

}  // namespace

std::filesystem::path iconFontFile() { return KV_ICON_FONT; }

IconFont::~IconFont()
{
    // The face goes first, because FT_Done_FreeType also destroys the faces its library still
    // holds.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool IconFont::open(const std::filesystem::path& file)
{
    if (!library_ && FT_Init_FreeType(&library_) != 0) return false;
    // An object keeps its first face: a later call does not read the file it is given.
    if (face_) return true;
    if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0) {
        face_ = nullptr;
        return false;
    }
    return face_->units_per_EM > 0;
}

bool IconFont::fillGlyph(gfx::Context& context, char32_t codepoint, const gfx::Rect& box, bool fitInk)
{
    if (!face_) return false;
    const FT_UInt index = FT_Get_Char_Index(face_, codepoint);
    // Index 0 stands for a character the font lacks. Unscaled loading keeps the outline in font
    // units, so no pixel size has to be set.
    if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE) != 0) return false;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline* outline = &face_->glyph->outline;
    double left = 0, bottom = 0, width = face_->units_per_EM, height = face_->units_per_EM;
    if (fitInk) {
        FT_BBox ink;
        FT_Outline_Get_CBox(outline, &ink);
        left = double(ink.xMin);
        bottom = double(ink.yMin);
        width = double(ink.xMax - ink.xMin);
        height = double(ink.yMax - ink.yMin);
        if (width <= 0 || height <= 0) return false;
    }
    const double scale = std::min(box.size.width / width, box.size.height / height);
    // The offsets centre the scaled area and cancel its left and bottom. For ink 100..300 by
    // 0..400 in a 14 by 14 box at 0,0, the scale is 0.035, x0 is 0 and y0 is 14, so the ink covers
    // x 3.5..10.5 and y 0..14.
    GlyphPlacement place{&context, box.origin.x + (box.size.width - width * scale) / 2 - left * scale,
                         box.origin.y + (box.size.height + height * scale) / 2 + bottom * scale, scale};
    FT_Outline_Funcs funcs{};
    funcs.move_to = iconMoveTo;
    funcs.line_to = iconLineTo;
    funcs.conic_to = iconConicTo;
    funcs.cubic_to = iconCubicTo;
    context.beginPath();
    if (FT_Outline_Decompose(outline, &funcs, &place) != 0) return false;
    context.closePath();
    context.fillPath((outline->flags & FT_OUTLINE_EVEN_ODD_FILL) ? gfx::FillRule::EvenOdd : gfx::FillRule::Winding);
    return true;
}

gfx::Image IconFont::glyphOnRound(char32_t codepoint, std::uint32_t color, gfx::Size size)
{
    const auto context = gfx::Context::makeBitmap(size, 1);
    if (!context) return {};
    const double side = std::min(size.width, size.height);
    const gfx::Rect square{(size.width - side) / 2, (size.height - side) / 2, side, side};
    context->setFillColor(gfx::Color::fromHex(color));
    context->addRoundedRect(square, side * 0.22);
    context->fillPath();
    context->setFillColor(gfx::Color::white(1));
    // On a 120-point side the glyph's box is 74.4 points wide and starts 22.8 points in.
    const double inner = side * 0.62;
    if (!fillGlyph(*context, codepoint, {(size.width - inner) / 2, (size.height - inner) / 2, inner, inner}, false))
        return {};
    return context->makeImage();
}

}  // namespace kvicons
