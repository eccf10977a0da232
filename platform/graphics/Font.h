#pragma once

#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace gfx {

// A font of the pinned font set: the system font at a point size, regular, bold or italic.
// Every font resolves to the one CJK-capable family the project's fontconfig file names (bold
// and italic are synthesised from it), so sizes and line breaks are the same on every machine.
//
// A cheap value; metrics are computed once per size and style and cached. Safe on any thread.
class Font {
public:
    // The system font of 14 points (the size the screens use when they set none).
    Font() = default;

    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    static Font italicSystemFont(double pointSize);

    // The same style at another size (sizes below 1 point become 1).
    Font withSize(double pointSize) const;

    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    // The family the pinned font set resolves this font to.
    std::string familyName() const;

    // Distance from the baseline up to the top of the tallest glyphs (positive).
    double ascender() const;
    // Distance from the baseline down to the bottom of the lowest glyphs (negative).
    double descender() const;
    // Extra space the font asks for between lines (0 or more).
    double leading() const;
    // The line height the screens lay text out with: ascender - descender + 1.
    double lineHeight() const;

    // A key naming the size and style, for caches.
    std::string cacheKey() const;

    // A new Pango description of this font; the caller frees it with
    // pango_font_description_free. For the drawing layer's own text code.
    PangoFontDescription* makeDescription() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(double size, bool bold, bool italic);

    struct Metrics {
        double ascender = 0, descender = 0, leading = 0;
    };
    Metrics metrics() const;

    double size_ = 14;
    bool bold_ = false;
    bool italic_ = false;
};

}  // namespace gfx
