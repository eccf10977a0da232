#pragma once

#include <string>

#include "app/Views/CSLabel/Text/Frame/CSFrame.h"

class CSTextNode;
namespace gfx {
class TextLayout;
}

// A run of text on one line (or, for a document that is one plain run, the whole wrapped run),
// drawn in the context's fill colour: the label sets its text colour, a link's style the link
// colour.
class CSTextFrame : public CSFrame {
public:
    static std::shared_ptr<CSTextFrame> initWithTextelementnode(std::string text,
                                                                const std::shared_ptr<CSElement>& element,
                                                                std::shared_ptr<CSTextNode> node);

    const std::string& text() const { return text_; }
    const std::shared_ptr<CSTextNode>& node() const { return node_; }
    std::optional<gfx::Font> font() const override { return font_; }
    void setFont(const gfx::Font& font)
    {
        font_ = font;
        layout_.reset();
    }

    // Draws the text in character-wrap mode. A frame one line high draws its text on that one
    // line without wrapping: the slice was measured as part of its whole run, and a rounding
    // difference against the slice's own measure must not push its last character onto a
    // second line that the frame's height hides. The text laid out is kept for the next draw
    // in a rectangle of the same size (a frame's text is fixed; a new font drops it).
    void drawInRect(gfx::Context& context, const gfx::Rect& rect) override;

protected:
    CSTextFrame(std::string text, const std::shared_ptr<CSElement>& element, std::shared_ptr<CSTextNode> node);

private:
    std::string text_;
    std::shared_ptr<CSTextNode> node_;
    gfx::Font font_;
    std::shared_ptr<const gfx::TextLayout> layout_;
    gfx::Size layoutSize_;
};
