/*
 * Turns markup or plain text into a node tree, lays it out on demand into a chain of frames, and
 * answers size, drawing and hit queries from that chain. A null rootFrame_ means that layout is
 * due: setNeedsLayout() resets it and layoutIfNeeded() rebuilds it. Editing the tree leaves the
 * old frames in place, so setNeedsLayout() has to follow an edit before the results reflect it.
 */
#include "app/Views/CSLabel/Text/CSText.h"

#include <cmath>

#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Layout/CSLayout.h"
#include "app/Views/CSLabel/Text/Node/CSElement.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "platform/graphics/Context.h"

std::shared_ptr<CSText> CSText::textFromXHTML(std::string_view markup)
{
    return textFromXHTMLlineBreaksURLs(markup, false, true);
}

std::shared_ptr<CSText> CSText::textFromXHTMLlineBreaksURLs(std::string_view markup, bool lineBreaks, bool URLs)
{
    CSTextParser parser;
    parser.setParseLineBreaks(lineBreaks);
    parser.setParseURLs(URLs);
    (void)parser.parseXHTML(markup);  // a stopped parse keeps what it made
    if (!parser.rootNode()) return nullptr;
    // The parser is local to this call; the document shares ownership of the root, so the tree
    // outlives it.
    return initWithNode(parser.rootNode());
}

std::shared_ptr<CSText> CSText::textWithURLs(std::string_view text)
{
    return textWithURLslineBreaks(text, false);
}

std::shared_ptr<CSText> CSText::textWithURLslineBreaks(std::string_view text, bool lineBreaks)
{
    CSTextParser parser;
    parser.setParseLineBreaks(lineBreaks);
    parser.setParseURLs(true);
    parser.parseText(text);
    if (!parser.rootNode()) return nullptr;
    return initWithNode(parser.rootNode());
}

std::shared_ptr<CSText> CSText::initWithNode(std::shared_ptr<CSNode> node)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<CSText> text(new CSText());
    text->rootNode_ = std::move(node);
    return text;
}

CSText::~CSText() = default;

void CSText::setFont(const gfx::Font& font)
{
    if (font == font_) return;
    font_ = font;
    setNeedsLayout();
}

void CSText::setTextAlignment(int alignment)
{
    if (alignment == textAlignment_) return;
    textAlignment_ = alignment;
    setNeedsLayout();
}

void CSText::setWidth(double width)
{
    // The comparison is exact, so even a tiny difference in width drops the layout.
    if (width == width_) return;
    width_ = width;
    setNeedsLayout();
}

void CSText::setDelegate(CSTextDelegate* delegate)
{
    if (delegate == delegate_) return;
    delegate_ = delegate;
    // A document measured before a label took it (a bubble sized first, then shown) keeps its
    // layout: its frames learn of the new label now, not only at the next layout.
    handFramesToDelegate();
    // With a delegate set this clears invalidImages_; with a null delegate the list stays.
    loadImages();
}

// Also runs with a null delegate, so that these frames drop their pointer to a label that is going
// away; the document does not own it.
void CSText::handFramesToDelegate()
{
    // The label hosts the overlays of top-level pictures and of a file wrapped in a link.
    for (CSFrame* frame = rootFrame_.get(); frame; frame = frame->nextFrame().get()) {
        if (auto* image = dynamic_cast<CSImageFrame*>(frame)) {
            image->setLabel(delegate_);
        } else if (auto* box = dynamic_cast<CSBoxFrame*>(frame)) {
            if (auto* file = dynamic_cast<CSFileFrame*>(box->firstChildFrame().get())) file->setLabel(delegate_);
        }
    }
}

const std::shared_ptr<CSFrame>& CSText::rootFrame()
{
    layoutIfNeeded();
    return rootFrame_;
}

double CSText::height()
{
    layoutIfNeeded();
    return height_;
}

double CSText::maxLineWidth()
{
    layoutIfNeeded();
    return maxLineWidth_;
}

void CSText::setNeedsLayout()
{
    // The widest line and the picture list keep their old values until the next layout.
    // maxLineWidth() lays out before it answers, but invalidImages() does not.
    rootFrame_.reset();
    height_ = 0;
}

void CSText::layoutIfNeeded()
{
    // If a layout produces no frame, rootFrame_ stays null and the next query lays out again.
    if (!rootFrame_) layoutFrames();
}

void CSText::layoutFrames()
{
    auto layout = CSLayout::initWithRootNode(rootNode_);
    layout->setOneLine(oneLine_);
    layout->setWidth(width_);
    layout->setFont(font_);
    layout->setTextAlignment(textAlignment_);
    layout->layout(rootNode_);
    maxLineWidth_ = layout->maxLineWidth();
    rootFrame_ = layout->rootFrame();
    // Needs rootFrame_ from the line above: fresh frames have not yet been given the label by this
    // document.
    handFramesToDelegate();
    // A height of 20.2 is kept as 21; maxLineWidth_ is not rounded.
    height_ = std::ceil(layout->height());
    if (const auto& list = layout->invalidImages()) {
        // Copied, because the layout object ends with this call.
        invalidImages_ = *list;
    } else {
        invalidImages_.reset();
    }
    // Has to come after the list is stored, since with a delegate present it empties that list.
    loadImages();
}

void CSText::loadImages()
{
    stopLoadingImages();
    // Pictures come from the nodes and the shared cache; a label that shows the document takes
    // the list over and nothing is requested from here.
    if (delegate_ && invalidImages_) invalidImages_.reset();
}

void CSText::drawAtPoint(gfx::Context& context, gfx::Point point)
{
    drawAtPointhighlighted(context, point, false);
}

void CSText::drawAtPointhighlighted(gfx::Context& context, gfx::Point point, bool)
{
    layoutIfNeeded();
    // The saved state undoes the translation at the end. In between, frames draw at their own
    // bounds in document coordinates, so the layout need not know the drawing point.
    context.save();
    context.translate(point.x, point.y);
    for (CSFrame* frame = rootFrame_.get(); frame; frame = frame->nextFrame().get()) {
        frame->drawInRect(context, frame->bounds());
    }
    context.restore();
}

std::shared_ptr<CSFrame> CSText::hitTest(gfx::Point point)
{
    layoutIfNeeded();
    return rootFrame_ ? rootFrame_->hitTest(point) : nullptr;
}

std::shared_ptr<CSFrame> CSText::getFrameForNode(const std::shared_ptr<CSNode>& node) const
{
    return getFrameForNodeinFrame(node, rootFrame_);
}

std::shared_ptr<CSFrame> CSText::getFrameForNodeinFrame(const std::shared_ptr<CSNode>& node,
                                                        const std::shared_ptr<CSFrame>& first)
{
    // Without this check a null node would match the first frame whose own node is null.
    if (!node) return nullptr;
    for (CSFrame* frame = first.get(); frame; frame = frame->nextFrame().get()) {
        // The search goes depth first: a box is compared before its children, and its children
        // before the next sibling. When several frames carry the same node, the first in this
        // order is returned.
        if (auto* box = dynamic_cast<CSBoxFrame*>(frame)) {
            if (box->element() == node) return frame->shared_from_this();
            if (auto found = getFrameForNodeinFrame(node, box->firstChildFrame())) return found;
        } else if (auto* text = dynamic_cast<CSTextFrame*>(frame)) {
            if (text->node() == node) return frame->shared_from_this();
        } else if (auto* image = dynamic_cast<CSImageFrame*>(frame)) {
            if (image->imageNode() == node) return frame->shared_from_this();
        }
    }
    return nullptr;
}

void CSText::addChild(std::shared_ptr<CSNode> child)
{
    if (!child) return;
    if (!rootNode_) {
        rootNode_ = std::move(child);
        return;
    }
    // The link is set on the last node of the present chain, so siblings that the child already
    // carries come along with it.
    CSNode::findLastSibling(rootNode_)->setNextSibling(std::move(child));
}

void CSText::addText(std::string text)
{
    addChild(CSTextNode::initWithText(std::move(text)));
}

void CSText::insertChildatIndex(std::shared_ptr<CSNode> child, std::size_t index)
{
    if (!child) return;
    if (index == 0 || !rootNode_) {
        // The new root takes the old chain behind it (and whatever chain it carried goes).
        child->setNextSibling(std::move(rootNode_));
        rootNode_ = std::move(child);
        return;
    }
    std::shared_ptr<CSNode> after = rootNode_;
    // The walk stops at the last node, so an index far past the end appends the child.
    for (std::size_t i = 0; i < index && after->nextSibling(); ++i) after = after->nextSibling();
    // The child must take over the rest of the chain before it is linked in; in the reverse order
    // the following nodes would be lost. Any siblings it carried are replaced.
    child->setNextSibling(after->nextSibling());
    after->setNextSibling(std::move(child));
}

std::shared_ptr<CSElement> CSText::getElementByClassName(std::string_view name) const
{
    return CSElement::getElementByClassNameInChain(rootNode_, name);
}

std::string CSText::description() const
{
    return rootNode_ ? rootNode_->outerText() : std::string();
}
