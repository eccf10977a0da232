#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Font.h"

namespace gfx {
class ShapedText;
}
class CSElement;
class CSNode;
class CSStyle;
class CSTextNode;

// How the layout measures text. Before the first word is measured, every text node of the
// tree is shaped once, together, in the font the layout will give it (one Pango layout for the
// whole body instead of one per word or character); a word's, a character's or a line's width
// is then a difference of positions, so the parts of a line add up to the line.
//
// The font of an element's content is chosen by elementFont, the one rule the pre-pass and the
// layout walk share. Main thread (the layout's); the shaped runs may come from the shared cache.
class CSTextMeasurer {
public:
    // The style sheet's style of an element for the layout: its class name's style, else the
    // link style for a link, else none.
    static std::shared_ptr<CSStyle> elementStyle(const CSElement& element, const std::shared_ptr<CSStyle>& linkStyle);
    // The font of an element's content: the font of the style's first text style when it has
    // one, else the bold font of the current size for a link or a bold element, the italic font
    // for an italic element, the current font for any other.
    static gfx::Font elementFont(const CSElement& element, const CSStyle* style, const gfx::Font& current);

    // Elements nested deeper than this are not laid out (the markup parser's own bound).
    static std::size_t maxDepth();

    // A measurer for the tree that starts at `root`, laid out in `font`; nothing is shaped yet.
    CSTextMeasurer(std::shared_ptr<CSNode> root, gfx::Font font, std::shared_ptr<CSStyle> linkStyle);
    ~CSTextMeasurer();

    // The measured text of a node in a font: widths of byte ranges at grapheme boundaries.
    class Run {
    public:
        // Byte offsets of the grapheme boundaries, 0 and the text's length included.
        std::span<const std::uint32_t> boundaries() const;
        double width(std::size_t from, std::size_t to) const;
        // The next boundary after `offset` (the text's length at the end).
        std::size_t nextBoundary(std::size_t offset) const;
        // The first boundary at or after `offset`.
        std::size_t boundaryAtOrAfter(std::size_t offset) const;

    private:
        friend class CSTextMeasurer;
        std::shared_ptr<const gfx::ShapedText> shaped_;
        std::size_t index_ = 0;
    };

    // The node's text in the font: from the body's shaped runs when the pre-pass gave the node
    // this font, else shaped on its own.
    Run run(const CSTextNode& node, const gfx::Font& font);

private:
    void shapeBody();

    std::shared_ptr<CSNode> root_;
    gfx::Font font_;
    std::shared_ptr<CSStyle> linkStyle_;
    bool shaped_ = false;
    std::shared_ptr<const gfx::ShapedText> body_;
    std::unordered_map<const CSTextNode*, std::pair<std::size_t, gfx::Font>> runs_;
};
