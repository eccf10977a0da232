/*
 * Walks a node tree depth first and sets its content on lines, with one running state shared by
 * the steps: the pen x_, the line top height_, the current line's width and height, and the room
 * taken by floats. layoutcontainer hands each sibling to the text, media or element step;
 * layoutElement opens a box, calls layoutcontainer for the children and closes the box again.
 * addFrame links frames through topFrame_, the open box, and lastFrame_, so frames have to arrive
 * in reading order. Content grows the line through expandLineWidth and inflateLineHeight.
 * breakLine then shifts the frames already placed, moves height_ down and resets the line, so a
 * line's frames must be added before it is broken.
 */
#include "app/Views/CSLabel/Text/Layout/CSLayout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "app/Views/CSLabel/Style/CSBoxStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Layout/CSTextMeasurer.h"
#include "app/Views/CSLabel/Text/Node/CSAudioNode.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "platform/graphics/Text.h"

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Widths are sums of measured slices; a sum may differ from the whole line's measure in its last
// bits, which must not decide a break: a line exactly as wide as the layout still fits.
constexpr double kFitSlack = 1e-9;

// The byte after the whitespace or newline character that ends the word starting at `from`,
// or the text's end. Whitespace is judged by Unicode's White_Space property.
std::size_t wordEnd(const std::string& text, std::size_t from)
{
    // The ending space belongs to the word before it: in "ab cd" the word at 0 ends at 3 and the
    // one at 3 ends at 5. In a run of spaces each further space is a word of its own.
    std::size_t i = from;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            // The range from tab to carriage return takes in line feed, vertical tab and form feed
            // too.
            if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return i;
            continue;
        }
        // Decode one UTF-8 sequence; a broken one counts as one non-space byte.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the text's end is read as a single byte, so the loop below never
        // reads past the text.
        if (i + length > text.size()) length = 1;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. The bytes E3 80 80 give 3, then two groups of zero bits, which is U+3000,
        // a whitespace character.
        UChar32 c = lead & (0xFF >> (length + 1));
        bool valid = length > 1;
        for (std::size_t k = 1; k < length && valid; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            valid = (byte & 0xC0) == 0x80;
            c = (c << 6) | (byte & 0x3F);
        }
        // Stepping one byte only lets the byte that broke the sequence be judged as a start of its
        // own.
        if (!valid) length = 1;
        i += length;
        if (valid && u_isUWhiteSpace(c)) return i;
    }
    return text.size();
}

// The frame as a box frame's shared pointer.
std::shared_ptr<CSBoxFrame> boxOf(CSBoxFrame* frame)
{
    // Parent links are raw pointers; this gets back a share in the ownership. The frame must
    // already be held by a shared_ptr, and the cast is unchecked, so it must really be a box
    // frame.
    return frame ? std::static_pointer_cast<CSBoxFrame>(frame->shared_from_this()) : nullptr;
}

std::shared_ptr<CSInlineFrame> inlineOf(CSInlineFrame* frame)
{
    return frame ? std::static_pointer_cast<CSInlineFrame>(frame->shared_from_this()) : nullptr;
}

}  // namespace

std::unique_ptr<CSLayout> CSLayout::initWithRootNode(std::shared_ptr<CSNode> root)
{
    // The constructor is private, which std::make_unique cannot reach. Width and height stay 0
    // here until the caller sets them.
    std::unique_ptr<CSLayout> layout(new CSLayout());
    layout->rootNode_ = std::move(root);
    return layout;
}

std::unique_ptr<CSLayout> CSLayout::initWithXwidthheight(double x, double width, double height)
{
    std::unique_ptr<CSLayout> layout(new CSLayout());
    // minX_ is where later lines start, so both have to be x or the second line would begin at 0.
    layout->x_ = layout->minX_ = x;
    layout->width_ = width;
    layout->height_ = height;
    return layout;
}

CSLayout::~CSLayout() = default;

void CSLayout::setFont(const gfx::Font& font)
{
    // Has to come before layout(): the measurer is built once, from the font held at that moment.
    font_ = font;
}

bool CSLayout::isMediaNode(const CSNode& node)
{
    return dynamic_cast<const CSImageNode*>(&node) || dynamic_cast<const CSFileNode*>(&node) ||
           dynamic_cast<const CSAudioNode*>(&node) || dynamic_cast<const CSLocationNode*>(&node);
}

CSTextMeasurer& CSLayout::measurer()
{
    // Built at first use. A nested layout has no root node of its own and is given its parent's
    // measurer before it gets here.
    if (!measurer_) measurer_ = std::make_shared<CSTextMeasurer>(rootNode_, font_, linkStyle());
    return *measurer_;
}

const std::shared_ptr<CSStyle>& CSLayout::linkStyle()
{
    // The optional tells "not looked up yet" from "looked up and absent", so a sheet without this
    // style is asked only once.
    if (!linkStyle_) linkStyle_ = CSStyleSheet::globalStyleSheet()->styleWithSelector("linkText:");
    return *linkStyle_;
}

// The last line is broken only if it has width; without this its frames would be neither aligned
// nor counted in height_ and maxLineWidth_.
void CSLayout::layout(const std::shared_ptr<CSNode>& first)
{
    // The measurer shapes the tree in the font the layout starts with.
    (void)measurer();
    layoutcontainer(first, nullptr);
    if (lineWidth_ != 0) breakLine();
}

// Siblings are walked in a loop, so only nesting deepens the recursion. The container is handed on
// to the text and media frames as their element; a general element becomes the container of its
// own children.
void CSLayout::layoutcontainer(const std::shared_ptr<CSNode>& first, const std::shared_ptr<CSElement>& container)
{
    for (std::shared_ptr<CSNode> node = first; node; node = node->nextSibling()) {
        // Text nodes are the most common and are never elements, so they are told apart first.
        if (auto text = std::dynamic_pointer_cast<CSTextNode>(node)) {
            layoutTextcontainer(text, container);
            continue;
        }
        auto element = std::dynamic_pointer_cast<CSElement>(node);
        // A node that is neither text nor an element is passed over, and the walk goes on with its
        // sibling.
        if (!element) continue;
        // The media kinds come before the general element.
        if (auto image = std::dynamic_pointer_cast<CSImageNode>(element)) {
            layoutImagecontainer(image, container);
        } else if (auto file = std::dynamic_pointer_cast<CSFileNode>(element)) {
            layoutFilecontainer(file, container);
        } else if (auto audio = std::dynamic_pointer_cast<CSAudioNode>(element)) {
            layoutAudiocontainer(audio, container);
        } else if (auto location = std::dynamic_pointer_cast<CSLocationNode>(element)) {
            layoutLocationcontainer(location, container);
        } else {
            layoutElement(element);
        }
    }
}

// --- Frame building

void CSLayout::addFrame(const std::shared_ptr<CSFrame>& frame)
{
    if (!frame) return;
    if (!rootFrame_) {
        // The first frame becomes the root. After that, an open box without children takes the
        // frame as its first child; otherwise the frame follows the last one placed.
        rootFrame_ = frame;
    } else if (topFrame_ && !topFrame_->firstChildFrame()) {
        topFrame_->setFirstChildFrame(frame);
    } else if (lastFrame_) {
        // The last frame ends its chain in every path; walking on keeps any chain it carries.
        CSFrame* tail = lastFrame_.get();
        while (tail->nextFrame()) tail = tail->nextFrame().get();
        tail->setNextFrame(frame);
    }
    lastFrame_ = frame;
}

void CSLayout::pushFrame(const std::shared_ptr<CSBoxFrame>& frame)
{
    // The frame is linked while topFrame_ is still the enclosing box, so it lands inside that box.
    // Setting topFrame_ first would make the frame its own first child.
    addFrame(frame);
    frame->setParentFrame(topFrame_.get());
    topFrame_ = frame;
}

void CSLayout::popFrame()
{
    if (!topFrame_) return;
    // The closed box becomes the last frame, so the next frame is linked beside it and not after
    // its last child.
    lastFrame_ = topFrame_;
    topFrame_ = boxOf(topFrame_->parentFrame());
}

std::shared_ptr<CSFrame> CSLayout::addContentFramewidth(const std::shared_ptr<CSFrame>& frame, double width)
{
    addFrame(frame);
    // breakLine starts its baseline and alignment passes from this frame. Only x_ moves here;
    // callers that want the line to grow call expandLineWidth themselves.
    if (!lineFirstFrame_) lineFirstFrame_ = frame;
    x_ += width;
    return frame;
}

std::shared_ptr<CSFrame> CSLayout::addContentFramewidthheight(const std::shared_ptr<CSFrame>& frame, double width,
                                                             double height)
{
    frame->setBounds({x_, height_, width, height});
    return addContentFramewidth(frame, width);
}

std::shared_ptr<CSFrame> CSLayout::addAbsoluteFramewidthheight(const std::shared_ptr<CSFrame>& frame, double width,
                                                              double height)
{
    // Neither x_ nor the line's first frame changes, so the frame takes no room on the line.
    frame->setBounds({x_, height_, width, height});
    addFrame(frame);
    return frame;
}

template <class T>
std::shared_ptr<T> CSLayout::pushBoxFrame(const std::shared_ptr<CSStyle>& style, const std::shared_ptr<CSElement>& element,
                                          double width, double height)
{
    // Opening a box does not move x_; the content placed in it does.
    auto frame = T::initWithElement(element);
    frame->setStyle(style);
    frame->setBounds({x_, height_, width, height});
    pushFrame(frame);
    return frame;
}

std::shared_ptr<CSInlineFrame> CSLayout::addInlineFrameelementwidthheight(const std::shared_ptr<CSStyle>& style,
                                                                          const std::shared_ptr<CSElement>& element,
                                                                          double width, double height)
{
    auto frame = pushBoxFrame<CSInlineFrame>(style, element, width, height);
    // An inline box that starts a line stands for its content in breakLine, which moves the
    // children along with it. Block boxes are not recorded this way.
    if (!lineFirstFrame_) lineFirstFrame_ = frame;
    return frame;
}

std::shared_ptr<CSBoxFrame> CSLayout::addBlockFrameelementwidthheight(const std::shared_ptr<CSStyle>& style,
                                                                      const std::shared_ptr<CSElement>& element,
                                                                      double width, double height)
{
    return pushBoxFrame<CSBoxFrame>(style, element, width, height);
}

std::shared_ptr<CSFrame> CSLayout::addFrameForTextelementnodewidthheight(std::string text,
                                                                        const std::shared_ptr<CSElement>& element,
                                                                        const std::shared_ptr<CSTextNode>& node,
                                                                        double width, double height)
{
    auto frame = CSTextFrame::initWithTextelementnode(std::move(text), element, node);
    // font_ changes as elements open and close, so the frame is given the font in force now.
    frame->setFont(font_);
    return addContentFramewidthheight(frame, width, height);
}

std::shared_ptr<CSInlineFrame> CSLayout::cloneInlineFrame(CSInlineFrame* frame)
{
    if (!frame) return nullptr;
    // Outermost first, so that each clone opens inside its parent's clone.
    if (CSInlineFrame* parent = frame->inlineParentFrame()) cloneInlineFrame(parent);
    // The piece starts at the pen with no size and grows with the content of the new line.
    // addInlineFrameelementwidthheight also pushes it, which is what nests the next clone inside
    // it.
    auto clone = addInlineFrameelementwidthheight(frame->style(), frame->element(), 0, 0);
    // The two links join the pieces of one element across the break, in both directions.
    clone->setInlinePreviousFrame(frame);
    frame->setInlineNextFrame(clone.get());
    return clone;
}

void CSLayout::expandLineWidth(double width)
{
    // Every open inline box encloses the new content, so each one widens with the line.
    lineWidth_ += width;
    for (CSInlineFrame* frame = inlineFrame_.get(); frame; frame = frame->inlineParentFrame()) {
        frame->setWidth(frame->width() + width);
    }
}

void CSLayout::inflateLineHeight(double height)
{
    lineHeight_ = std::max(lineHeight_, height);
    // Heights take the maximum and not the sum: words of 14 and 20 on one line make the line and
    // its open boxes 20 high.
    for (CSInlineFrame* frame = inlineFrame_.get(); frame; frame = frame->inlineParentFrame()) {
        frame->setHeight(std::max(frame->height(), height));
    }
}

void CSLayout::offsetFrameby(CSFrame& frame, double dy)
{
    // Frame positions are not relative to the parent, so moving an inline box means moving its
    // children too. Other kinds of frame move alone.
    frame.setY(frame.y() + dy);
    if (auto* box = dynamic_cast<CSInlineFrame*>(&frame)) {
        for (CSFrame* child = box->firstChildFrame().get(); child; child = child->nextFrame().get()) {
            offsetFrameby(*child, dy);
        }
    }
}

void CSLayout::offsetFramebyX(CSFrame& frame, double dx)
{
    frame.setX(frame.x() + dx);
    if (auto* box = dynamic_cast<CSInlineFrame*>(&frame)) {
        for (CSFrame* child = box->firstChildFrame().get(); child; child = child->nextFrame().get()) {
            offsetFramebyX(*child, dx);
        }
    }
}

void CSLayout::breakLine()
{
    // Has to be read before the reset below.
    maxLineWidth_ = std::max(maxLineWidth_, lineWidth_);

    // The vertical padding of the open inline elements.
    for (CSInlineFrame* frame = inlineFrame_.get(); frame; frame = frame->inlineParentFrame()) {
        const auto box = frame->style() ? frame->style()->firstStyleOfClass<CSBoxStyle>() : nullptr;
        if (!box) continue;
        const gfx::EdgeInsets padding = box->padding();
        // An element's padding also pushes out the inline boxes around it. With a top padding of 2
        // inside and 3 outside, the inner box rises by 2 and the outer one by 5.
        for (CSInlineFrame* moved = frame; moved; moved = moved->inlineParentFrame()) {
            moved->setY(moved->y() - padding.top);
            moved->setHeight(moved->height() + padding.top + padding.bottom);
        }
    }

    // One baseline: every frame lower than the line sits on the lowest descender.
    if (lineFirstFrame_ && lineFirstFrame_->nextFrame()) {
        // A frame without a font of its own is treated as if set in the layout's current font.
        const auto descenderOf = [this](const CSFrame& frame) {
            const std::optional<gfx::Font> font = frame.font();
            return font ? font->descender() : font_.descender();
        };
        double lowest = std::numeric_limits<double>::infinity();
        for (CSFrame* frame = lineFirstFrame_.get(); frame; frame = frame->nextFrame().get()) {
            lowest = std::min(lowest, descenderOf(*frame));
        }
        for (CSFrame* frame = lineFirstFrame_.get(); frame; frame = frame->nextFrame().get()) {
            if (frame->height() < lineHeight_) {
                offsetFrameby(*frame, lineHeight_ - (frame->height() - (lowest - descenderOf(*frame))));
            }
        }
    }

    if (textAlignment_ != 0 && lineFirstFrame_) {
        const double spare = width_ - lineWidth_;
        // Alignment 1 centres and any other value but 0 moves the line to the right edge: 200 wide
        // with a line of 150 gives a shift of 25 or 50.
        const double dx = textAlignment_ == 1 ? spare / 2 : spare;
        for (CSFrame* frame = lineFirstFrame_.get(); frame; frame = frame->nextFrame().get()) offsetFramebyX(*frame, dx);
    }

    // height_ must move first, since checkFloats compares it with the bottom of the floats and may
    // change minX_, which x_ takes below.
    height_ += lineHeight_;
    checkFloats();

    lineWidth_ = 0;
    lineHeight_ = 0;
    x_ = minX_;
    // Cleared before the cloning below, so that the outermost clone becomes the first frame of the
    // new line.
    lineFirstFrame_.reset();

    // A styled inline element that goes on gets a piece of its own on the new line.
    if (inlineFrame_) {
        while (topFrame_ && dynamic_cast<CSInlineFrame*>(topFrame_.get())) popFrame();
        inlineFrame_ = cloneInlineFrame(inlineFrame_.get());
    }
}

void CSLayout::checkFloats()
{
    // A floatHeight_ of 0 means no float is active. Left and right floats end together, once
    // height_ is below the lowest of them. With floats of 100 and 50 a width of 300 had shrunk to
    // 150; it goes back to 300 and minX_ moves back by 100.
    if (floatHeight_ != 0 && floatHeight_ < height_) {
        minX_ -= floatLeftWidth_;
        width_ += floatLeftWidth_ + floatRightWidth_;
        floatLeftWidth_ = floatRightWidth_ = floatHeight_ = 0;
    }
}

// --- Elements

void CSLayout::layoutElement(const std::shared_ptr<CSElement>& element)
{
    // Deeper nesting than the markup parser allows is not laid out, which bounds the recursion
    // (through nested layouts too) for trees built by code.
    if (depth_ >= CSTextMeasurer::maxDepth()) return;
    // The guard lowers the count again on each of the returns below.
    ++depth_;
    struct DepthGuard {
        std::size_t& depth;
        ~DepthGuard() { --depth; }
    } guard{depth_};

    const std::shared_ptr<CSStyle> style = CSTextMeasurer::elementStyle(*element, linkStyle());
    // The font is inherited by the children, so each way out has to put the old one back for the
    // siblings that follow.
    const gfx::Font savedFont = font_;
    font_ = CSTextMeasurer::elementFont(*element, style.get(), font_);
    const std::shared_ptr<CSBoxStyle> box = style ? style->firstStyleOfClass<CSBoxStyle>() : nullptr;
    const gfx::EdgeInsets margin = box ? box->margin() : gfx::EdgeInsets{};
    const gfx::EdgeInsets padding = box ? box->padding() : gfx::EdgeInsets{};

    if (box && box->position() != 0) {
        // A positioned box: its content is laid out by a nested layout.
        auto block = addBlockFrameelementwidthheight(style, element, width_, height_);
        if (!element->firstChild()) {
            font_ = savedFont;
            popFrame();
            return;
        }
        // The nested layout starts with width 0. A media item that does not fit on its empty line
        // widens it, so a picture 100 wide gives a nested width_ of 100, which is read back below.
        auto nested = initWithXwidthheight(minX_, 0, height_);
        nested->font_ = font_;
        nested->invalidImages_ = invalidImages_;
        nested->measurer_ = measurer_;
        nested->linkStyle_ = linkStyle_;
        nested->depth_ = depth_;
        nested->layout(element->firstChild());
        // A list that already existed is shared and was filled directly; only one first made by
        // the nested layout has to be taken over.
        if (!invalidImages_ && nested->invalidImages_) invalidImages_ = nested->invalidImages_;
        const std::shared_ptr<CSFrame> content = nested->rootFrame_;
        if (content) {
            addContentFramewidth(content, nested->width_);
        } else {
            x_ += nested->width_;
        }
        const double outerWidth = margin.left + margin.right + nested->width_;
        // The nested height_ began at this layout's height_, so the difference is the height of
        // the content alone.
        const double outerHeight = margin.top + margin.bottom + (nested->height_ - height_);
        if (box->position() == 2) {
            if (content) offsetFramebyX(*content, floatLeftWidth_);
            floatLeftWidth_ += outerWidth;
            // The maximum keeps the lines narrow until the deepest float has been passed. minX_
            // and width_ shrink by the amount added to floatLeftWidth_, which is how checkFloats
            // can undo it.
            floatHeight_ = std::max(floatHeight_, height_ + outerHeight);
            minX_ += outerWidth;
            width_ -= outerWidth;
        } else if (box->position() == 3) {
            if (content) offsetFramebyX(*content, width_ - (floatRightWidth_ + outerWidth));
            floatRightWidth_ += outerWidth;
            floatHeight_ = std::max(floatHeight_, height_ + outerHeight);
            x_ -= outerWidth;
            width_ -= outerWidth;
        }
        // The box covers content and padding; margins count only in the outer size.
        block->setWidth(nested->width_ + padding.left + padding.right);
        block->setHeight(nested->height_ - height_ + padding.top + padding.bottom);
        font_ = savedFont;
        popFrame();
        return;
    }

    // Taken before margins and padding are applied, so that restoring them removes both at once.
    const double savedMinX = minX_, savedWidth = width_;
    const double savedFloatLeft = floatLeftWidth_, savedFloatRight = floatRightWidth_, savedFloatHeight = floatHeight_;
    const bool isBlock = dynamic_cast<const CSBlock*>(element.get()) != nullptr;
    std::shared_ptr<CSBoxFrame> block;
    if (isBlock) {
        if (box) {
            // x_ and minX_ move together: if no line is broken below, x_ is used as it stands, and
            // if one is, it restarts from minX_.
            x_ += margin.left;
            minX_ += margin.left;
            width_ -= margin.left + margin.right;
            height_ += margin.top;
        }
        // With no frame yet there is no line to end, so a block at the very start adds no break.
        if (rootFrame_) {
            // An empty line still takes the height of a line.
            if (lineHeight_ == 0 && dynamic_cast<const CSLineBreakNode*>(element.get())) lineHeight_ = font_.lineHeight();
            breakLine();
        }
        // The block frame's height holds its start y until the block ends.
        if (style) block = addBlockFrameelementwidthheight(style, element, width_, height_);
    } else {
        if (box) {
            x_ += margin.left;
            height_ += margin.top;
        }
        // The inline box starts empty; expandLineWidth and inflateLineHeight size it as its
        // content arrives.
        if (style) inlineFrame_ = addInlineFrameelementwidthheight(style, element, 0, 0);
    }
    if (box) {
        if (isBlock) minX_ += padding.left;
        width_ -= padding.left + padding.right;
        x_ += padding.left;
        expandLineWidth(padding.left);
        if (isBlock) height_ += padding.top;
    }

    layoutcontainer(element->firstChild(), element);

    if (isBlock) {
        // Restored before breakLine, which sets x_ from minX_. Floats opened inside the block stop
        // narrowing what follows it. If an outer float ended inside the block, its old values come
        // back here and the checkFloats call in breakLine clears them again.
        minX_ = savedMinX;
        width_ = savedWidth;
        floatLeftWidth_ = savedFloatLeft;
        floatRightWidth_ = savedFloatRight;
        floatHeight_ = savedFloatHeight;
        breakLine();
        if (box) height_ += padding.bottom;
        if (block) {
            // A block that started at 40 and ends at 100 is 60 high, padding included. With a
            // minimum of 80, height_ moves on by 20 and the frame becomes 80 high. The bottom
            // margin is added later and stays outside the frame.
            const double blockHeight = height_ - block->height();
            block->setHeight(blockHeight);
            if (box && blockHeight < box->minSize().height) {
                height_ += box->minSize().height - blockHeight;
                block->setHeight(box->minSize().height);
            }
        }
        if (box) height_ += margin.bottom;
        font_ = savedFont;
        if (style) popFrame();
        return;
    }
    // Without a style no frame was pushed, so a pop here would close the enclosing box.
    if (!style) {
        font_ = savedFont;
        return;
    }
    if (box) {
        x_ += padding.right + margin.right;
        lineWidth_ += padding.right + margin.right;
        for (CSInlineFrame* frame = inlineFrame_.get(); frame; frame = frame->inlineParentFrame()) {
            const bool innermost = frame == inlineFrame_.get();
            // The right margin lies outside this element but inside the ones around it. With
            // padding 4 and margin 6 the innermost box grows by 4 and its parents by 10, which is
            // why expandLineWidth is not used here.
            frame->setWidth(frame->width() + padding.right + (innermost ? 0 : margin.right));
            frame->setY(frame->y() - padding.top);
            frame->setHeight(frame->height() + padding.top + padding.bottom);
        }
    }
    // Read from the current piece: after a line break inlineFrame_ is the clone, whose parent is
    // the clone of the outer element.
    inlineFrame_ = inlineFrame_ ? inlineOf(inlineFrame_->inlineParentFrame()) : nullptr;
    font_ = savedFont;
    popFrame();
}

// --- Text

void CSLayout::layoutTextcontainer(const std::shared_ptr<CSTextNode>& node, const std::shared_ptr<CSElement>& container)
{
    const std::string& text = node->text();

    // A document that is one plain run of text is measured wrapped, as one frame.
    if (!oneLine_ && !node->nextSibling() && node == rootNode_) {
        const gfx::Size size = gfx::Text::sizeOf(text, font_, {width_, 0}, gfx::LineBreakMode::CharacterWrap);
        addFrameForTextelementnodewidthheight(text, container, node, size.width, size.height);
        // lineHeight_ stays 0 here, so the closing breakLine adds no height a second time but
        // still records the width and aligns the frame.
        height_ += size.height;
        expandLineWidth(size.width);
        return;
    }

    const CSTextMeasurer::Run run = measurer().run(*node, font_);
    const double lineHeight = font_.lineHeight();
    // A word is as high as the frames that show it, so a line of one font is exactly as high
    // as its frames and frames of several sizes meet on one baseline.
    const double wordHeight = lineHeight;
    // Only a text without a following sibling can be cut, as the ellipsis has to end the line.
    const bool mayTruncate = oneLine_ && !node->nextSibling();
    const double ellipsisWidth = mayTruncate ? gfx::Text::sizeOf(kEllipsis, font_).width : 0;
    // index is the first byte not yet counted in the line's width, lineStart the first byte not
    // yet given a frame. The bytes between them are measured but wait for their frame.
    std::size_t index = 0;
    std::size_t lineStart = 0;

    const auto addSlice = [&](std::size_t from, std::size_t to) {
        addFrameForTextelementnodewidthheight(text.substr(from, to - from), container, node, run.width(from, to),
                                              lineHeight);
    };
    // Ends the current line before `at`, first giving the line's part of the text its frame.
    const auto wrapBefore = [&](std::size_t at) {
        // The frame comes before the break so that breakLine can align it. An empty line is not
        // broken, so an item too wide for any line does not leave a blank line above it.
        if (lineStart < at) addSlice(lineStart, at);
        lineStart = at;
        if (lineWidth_ != 0) breakLine();
    };
    // One-line mode: the line's text up to the cut point, less its last two grapheme clusters,
    // followed by the ellipsis, ends the node. False when nothing would be kept.
    const auto truncated = [&](std::size_t cut) {
        const auto bounds = run.boundaries();
        const auto first = std::lower_bound(bounds.begin(), bounds.end(), lineStart);
        const auto last = std::lower_bound(bounds.begin(), bounds.end(), cut);
        const auto clusters = last - first;
        // Ten clusters keep eight and a single one is kept. Two leave none, as does a cut at
        // lineStart; the caller then goes on placing text.
        const auto kept = clusters >= 2 ? clusters - 2 : clusters;
        if (kept == 0) return false;
        const std::size_t keptEnd = *(first + kept);
        addFrameForTextelementnodewidthheight(text.substr(lineStart, keptEnd - lineStart) + std::string(kEllipsis),
                                              container, node, run.width(lineStart, keptEnd) + ellipsisWidth,
                                              lineHeight);
        return true;
    };

    while (index < text.size()) {
        // The end is moved on to a cluster boundary, so a cluster that spans the end of a word is
        // not split.
        const std::size_t end = run.boundaryAtOrAfter(wordEnd(text, index));
        const double wordWidth = run.width(index, end);
        if (wordWidth > width_ + kFitSlack) {
            // Wider than the line: cluster by cluster.
            while (index < end) {
                const std::size_t next = run.nextBoundary(index);
                const double clusterWidth = run.width(index, next);
                if (!oneLine_ && lineWidth_ + clusterWidth > width_ + kFitSlack) wrapBefore(index);
                // lineWidth_ holds the text before index. At width 100 with an ellipsis of 12, a
                // line of 90 is cut here, while one of 80 takes the next cluster.
                if (mayTruncate && lineWidth_ + ellipsisWidth > width_ + kFitSlack && truncated(index)) return;
                expandLineWidth(clusterWidth);
                inflateLineHeight(wordHeight);
                index = next;
            }
            // The rest of the long word gets its frame now, together with any earlier words
            // waiting on its line. Words that follow on the same line go into another frame.
            if (lineStart < index) {
                addSlice(lineStart, index);
                lineStart = index;
            }
            continue;
        }
        // The width of a word includes its ending space. At width 100, three words of 40 put two
        // on the first line, since 80 + 40 is too wide; wrapBefore gives those two one frame and
        // the third starts the next line.
        if (!oneLine_ && lineWidth_ + wordWidth > width_ + kFitSlack) wrapBefore(index);
        if (mayTruncate && lineWidth_ + ellipsisWidth > width_ + kFitSlack && truncated(index)) return;
        expandLineWidth(wordWidth);
        inflateLineHeight(wordHeight);
        const std::size_t wordStart = index;
        index = end;
        // No later wrap will come for the last word, so the waiting text gets its frame here. The
        // line itself stays open for the nodes that follow.
        if (index >= text.size()) {
            const std::size_t from = lineWidth_ == 0 ? wordStart : lineStart;
            addFrameForTextelementnodewidthheight(text.substr(from), container, node, run.width(lineStart, text.size()),
                                                  lineHeight);
        }
    }
}
