/*
 * Draws and hit-tests a frame that owns a chain of child frames. With a style, drawing runs
 * through the style chain with this box as its delegate, and drawLayerwithStyle() paints the
 * children when called back; otherwise they are painted directly.
 */
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"

#include "app/Views/CSLabel/Style/CSStyle.h"
#include "app/Views/CSLabel/Style/CSTextStyle.h"
#include "platform/graphics/Context.h"

std::shared_ptr<CSBoxFrame> CSBoxFrame::initWithElement(const std::shared_ptr<CSElement>& element)
{
    return std::shared_ptr<CSBoxFrame>(new CSBoxFrame(element));
}

CSBoxFrame::~CSBoxFrame()
{
    releaseChain(std::move(firstChildFrame_));
}

void CSBoxFrame::setFirstChildFrame(std::shared_ptr<CSFrame> frame)
{
    // Setting the same frame again must stop here, or the chain still in use would be released.
    if (frame == firstChildFrame_) return;
    std::shared_ptr<CSFrame> old = std::move(firstChildFrame_);
    firstChildFrame_ = std::move(frame);
    // Released last, when the new child is already in place.
    releaseChain(std::move(old));
}

std::optional<gfx::Font> CSBoxFrame::font() const
{
    // A first child that is itself a box passes the question further down; an empty box has no
    // font.
    return firstChildFrame_ ? firstChildFrame_->font() : std::nullopt;
}

void CSBoxFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (style_ && !bounds().isEmpty()) {
        CSStyleContext styleContext(context);
        styleContext.delegate = this;
        styleContext.frame = rect;
        styleContext.contentFrame = rect;
        style_->draw(styleContext);
        // Returning here avoids painting the children twice. When the chain has not marked the
        // content as drawn, they are painted below, on top of what the style drew.
        if (styleContext.didDrawContent) return;
    }
    drawSubframes(context);
}

void CSBoxFrame::drawSubframes(gfx::Context& context)
{
    for (CSFrame* child = firstChildFrame_.get(); child; child = child->nextFrame().get()) {
        // Each child gets its own bounds, not the rectangle passed to the box.
        child->drawInRect(context, child->bounds());
    }
}

bool CSBoxFrame::drawLayerwithStyle(CSStyleContext& context, CSStyle& style)
{
    auto* text = dynamic_cast<CSTextStyle*>(&style);
    if (!text) {
        drawSubframes(context.context);
        return true;
    }
    // The font lives in the style context, outside the graphics state, so g.restore() does not
    // bring it back and it is restored by hand.
    const std::optional<gfx::Font> remembered = context.font;
    if (text->font()) context.font = text->font();
    gfx::Context& g = context.context;
    g.save();
    if (text->color()) g.setFillColor(*text->color());
    if (text->shadowColor()) {
        // The vertical offset changes sign and the blur is 0: an offset of (0, 1) is passed as (0,
        // -1).
        g.setShadow({text->shadowOffset().width, -text->shadowOffset().height}, 0, *text->shadowColor());
    }
    drawSubframes(g);
    g.restore();
    context.font = remembered;
    return true;
}

std::shared_ptr<CSFrame> CSBoxFrame::hitSelf(gfx::Point point)
{
    // Children are tried only for points inside the box. A child's hit wins over the box, and a
    // point that no child claims gives the box itself.
    if (!bounds().contains(point)) return nullptr;
    if (firstChildFrame_) {
        if (auto hit = firstChildFrame_->hitTest(point)) return hit;
    }
    return shared_from_this();
}

void CSBoxFrame::takeOwnedChains(std::vector<std::shared_ptr<CSFrame>>& out)
{
    CSFrame::takeOwnedChains(out);
    // The move leaves this box without children, so its destructor has no child chain left to
    // release.
    if (firstChildFrame_) out.push_back(std::move(firstChildFrame_));
}

std::shared_ptr<CSInlineFrame> CSInlineFrame::initWithElement(const std::shared_ptr<CSElement>& element)
{
    return std::shared_ptr<CSInlineFrame>(new CSInlineFrame(element));
}

CSInlineFrame* CSInlineFrame::inlineParentFrame() const
{
    // Null when there is no parent or the parent is not an inline frame.
    return dynamic_cast<CSInlineFrame*>(parentFrame());
}
