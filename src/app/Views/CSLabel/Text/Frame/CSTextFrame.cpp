#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"

#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "platform/graphics/Text.h"

namespace {

// Slack given to a wrapped frame's width when it is drawn, far below any glyph's width, so that
// the drawing's own measure of a line cannot come out a hair wider than the layout's.
constexpr double kWrapSlack = 0.05;

}  // namespace

std::shared_ptr<CSTextFrame> CSTextFrame::initWithTextelementnode(std::string text,
                                                                  const std::shared_ptr<CSElement>& element,
                                                                  std::shared_ptr<CSTextNode> node)
{
    return std::shared_ptr<CSTextFrame>(new CSTextFrame(std::move(text), element, std::move(node)));
}

CSTextFrame::CSTextFrame(std::string text, const std::shared_ptr<CSElement>& element, std::shared_ptr<CSTextNode> node)
    : CSFrame(element), text_(std::move(text)), node_(std::move(node))
{
}

// Draws what gfx::Text::drawAtPoint (one line) or gfx::Text::drawInRect (wrapped) would, from
// the layout those calls make; the layout depends on the rectangle's size only, and is kept.
void CSTextFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (text_.empty()) return;
    const double advance = font_.ascender() - font_.descender();
    const bool oneLine = rect.height() < 2 * advance;
    gfx::Rect place = rect;
    if (!oneLine) {
        place.size.width += kWrapSlack;
        place = place.standardized();
    }
    if (!layout_ || layoutSize_ != rect.size) {
        layout_ = oneLine ? gfx::TextLayout::line(text_, font_)
                          : gfx::TextLayout::inRect(text_, font_, place.size, gfx::LineBreakMode::CharacterWrap,
                                                    gfx::TextAlignment::Left);
        layoutSize_ = rect.size;
    }
    layout_->draw(context, place.origin);
}
