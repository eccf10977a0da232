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

void CSTextFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    const double advance = font_.ascender() - font_.descender();
    if (rect.height() < 2 * advance) {
        gfx::Text::drawAtPoint(context, text_, rect.origin, font_);
        return;
    }
    gfx::Rect wrapped = rect;
    wrapped.size.width += kWrapSlack;
    gfx::Text::drawInRect(context, text_, wrapped, font_, gfx::LineBreakMode::CharacterWrap);
}
