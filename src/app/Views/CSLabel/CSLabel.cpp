#include "app/Views/CSLabel/CSLabel.h"

#include <algorithm>
#include <unordered_set>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Views/CSLabel/CSAccessibilityElement.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/CSLabel/Style/CSStyle.h"
#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSLocationFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"
#include "app/Views/CSLabel/Text/Node/CSLocationNode.h"
#include "app/Views/CSLabel/Text/Node/CSTextNode.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/categories/UIViewAdditions.h"

namespace {

constexpr double kSystemFontSize = 17;
// A tapped node stays lit this long after the finger lifts.
constexpr double kHighlightClearDelay = 0.05;
constexpr double kDiskFullNoticeSeconds = 4;
constexpr int kStateNormal = 0;
constexpr int kStateHighlighted = 1;

// The nearest view controller: walks the views from `view` upwards and asks each for its
// next responder, which is its controller when it is a controller's view.
ui::ViewController* viewControllerOf(const ui::View& view)
{
    for (const ui::View* v = &view; v; v = v->superview()) {
        if (auto* controller = dynamic_cast<ui::ViewController*>(v->nextResponder())) return controller;
    }
    return nullptr;
}

// Views of the toolkit that have a highlighted state.
void unhighlight(ui::View& view)
{
    if (auto* control = dynamic_cast<ui::Control*>(&view)) {
        control->setHighlighted(false);
    } else if (auto* label = dynamic_cast<ui::Label*>(&view)) {
        label->setHighlighted(false);
    } else if (auto* image = dynamic_cast<ui::ImageView*>(&view)) {
        image->setHighlighted(false);
    } else if (auto* cell = dynamic_cast<ui::TableViewCell*>(&view)) {
        cell->setHighlighted(false);
    } else if (auto* rich = dynamic_cast<CSLabel*>(&view)) {
        rich->setHighlighted(false);
    }
}

}  // namespace

CSLabel::CSLabel() : CSLabel(gfx::Rect()) {}

CSLabel::CSLabel(const gfx::Rect& frame) : ui::View(frame), font_(gfx::Font::systemFont(kSystemFontSize))
{
    setContentMode(ui::ContentMode::Redraw);
}

CSLabel::~CSLabel()
{
    // The lit frame and the document's frames take their overlay views off this view as they
    // go: let them go while the view is still whole.
    dropHighlightQuietly();
    if (text_) text_->setDelegate(nullptr);
    text_.reset();
}

// ---------------------------------------------------------------------------------- document

void CSLabel::setText(std::shared_ptr<CSText> text)
{
    if (text == text_) return;
    // A lit node belongs to the old document: a finger lifting later must not act on it.
    dropHighlightQuietly();
    if (text_) text_->setDelegate(nullptr);
    text_ = std::move(text);
    accessibilityElements_.reset();
    if (text_) {
        text_->setDelegate(this);
        text_->setFont(font_);
        text_->setTextAlignment(textAlignment_);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::string CSLabel::html() const
{
    return text_ ? text_->description() : std::string();
}

void CSLabel::setHtml(std::string_view markup)
{
    setText(CSText::textFromXHTML(markup));
}

void CSLabel::setFont(const gfx::Font& font)
{
    if (font == font_) return;
    font_ = font;
    if (text_) text_->setFont(font_);
    setNeedsLayout();
}

gfx::Color CSLabel::textColor() const
{
    return textColor_.value_or(gfx::Color::blackColor());
}

void CSLabel::setTextColor(const gfx::Color& color)
{
    if (textColor_ == color) return;
    textColor_ = color;
    setNeedsDisplay();
}

gfx::Color CSLabel::highlightedTextColor() const
{
    return highlightedTextColor_.value_or(gfx::Color::whiteColor());
}

void CSLabel::setHighlightedTextColor(const gfx::Color& color)
{
    highlightedTextColor_ = color;
}

void CSLabel::setTextAlignment(int alignment)
{
    if (alignment == textAlignment_) return;
    textAlignment_ = alignment;
    if (text_) text_->setTextAlignment(alignment);
    setNeedsLayout();
}

void CSLabel::styledTextNeedsDisplay(CSText&)
{
    setNeedsDisplay();
}

// ------------------------------------------------------------------------------- highlighting

void CSLabel::setHighlightedNode(std::shared_ptr<CSElement> node)
{
    if (node == highlightedNode_) return;
    if (!node) {
        setHighlightedFrame(nullptr);
    } else {
        highlightedNode_ = std::move(node);
    }
}

void CSLabel::dropHighlightQuietly()
{
    highlightedFrame_.reset();
    highlightedNode_.reset();
}

void CSLabel::setHighlightedFrame(std::shared_ptr<CSFrame> frame)
{
    if (frame == highlightedFrame_) return;
    const std::shared_ptr<CSFrame> subject = frame ? frame : highlightedFrame_;
    if (!subject) return;
    const std::string selector = selectorForFrame(*subject);
    const bool styled = selector.find(':') != std::string::npos;
    if (!styled && selector != "location") {
        // Nothing to light; a lit frame that no longer names a style is let go all the same.
        if (!frame) dropHighlightQuietly();
        return;
    }
    if (frame && highlightedFrame_) {
        // Another frame still lit (a second tap within the moment the first stays lit) goes
        // back to normal first.
        setHighlightedFrame(nullptr);
    }
    if (styled) {
        auto sheet = CSStyleSheet::globalStyleSheet();
        if (frame) {
            setStyleforFrame(sheet->styleWithSelectorforState(selector, kStateHighlighted), frame.get());
            highlightedFrame_ = frame;
            highlightedNode_ = frame->element();
        } else {
            setStyleforFrame(sheet->styleWithSelectorforState(selector, kStateNormal), highlightedFrame_.get());
            dropHighlightQuietly();
        }
        setNeedsDisplay();
    } else if (frame) {
        highlightedFrame_ = frame;
        highlightedNode_ = static_cast<CSLocationFrame*>(frame.get())->locationNode();
    } else {
        dropHighlightQuietly();
    }
}

std::string CSLabel::selectorForFrame(const CSFrame& frame)
{
    const auto element = frame.element();
    std::string name = element ? element->className() : std::string();
    if (name.empty() && std::dynamic_pointer_cast<CSLinkNode>(element)) return "linkText:";
    if (const auto* image = dynamic_cast<const CSImageFrame*>(&frame);
        image && image->imageNode() && image->imageNode()->URL().starts_with("bundle://")) {
        return name;
    }
    if (dynamic_cast<const CSLocationFrame*>(&frame)) return "location";
    return name;
}

void CSLabel::setStyleforFrame(const std::shared_ptr<CSStyle>& style, CSFrame* frame)
{
    if (auto* inlineFrame = dynamic_cast<CSInlineFrame*>(frame)) {
        while (inlineFrame->inlinePreviousFrame()) inlineFrame = inlineFrame->inlinePreviousFrame();
        for (; inlineFrame; inlineFrame = inlineFrame->inlineNextFrame()) inlineFrame->setStyle(style);
    } else if (auto* box = dynamic_cast<CSBoxFrame*>(frame)) {
        box->setStyle(style);
    } else if (auto* image = dynamic_cast<CSImageFrame*>(frame)) {
        image->setStyle(style);
    } else if (auto* file = dynamic_cast<CSFileFrame*>(frame)) {
        file->setStyle(style);
    }
}

// -------------------------------------------------------------------------------------- view

void CSLabel::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (!text_) return;
    const double width = bounds().size.width - contentInset_.left - contentInset_.right;
    if (width != text_->width()) {
        setHighlightedNode(nullptr);
        text_->setWidth(width);
    }
}

gfx::Size CSLabel::sizeThatFits(gfx::Size) const
{
    // The label resizes itself here, as the screens that size bubbles expect. A label is
    // always made non-const (std::make_shared), so shedding the view layer's const is sound.
    auto& self = const_cast<CSLabel&>(*this);
    self.layoutIfNeeded();
    const double insetWidth = contentInset_.left + contentInset_.right;
    const double insetHeight = contentInset_.top + contentInset_.bottom;
    if (!text_) {
        UIViewAdditions::setWidth(self, insetWidth);
        UIViewAdditions::setHeight(self, insetHeight);
        return {insetWidth, insetHeight};
    }
    UIViewAdditions::setWidth(self, text_->maxLineWidth() + insetWidth);
    UIViewAdditions::setHeight(self, text_->height() + insetHeight);
    return {text_->width() + insetWidth, text_->height() + insetHeight};
}

void CSLabel::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    if (!text_) return;
    context.save();
    context.setFillColor(highlighted_ ? highlightedTextColor() : textColor());
    text_->drawAtPointhighlighted(context, {rect.origin.x + contentInset_.left, rect.origin.y + contentInset_.top},
                                  highlighted_);
    context.restore();
}

// ------------------------------------------------------------------------------------ touches

void CSLabel::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    if (text_ && !touches.empty()) {
        gfx::Point point = touches.front()->locationInView(this);
        point.x -= contentInset_.left;
        point.y -= contentInset_.top;
        if (auto frame = text_->hitTest(point)) setHighlightedFrame(std::move(frame));
    }
    ui::View::touchesBegan(touches, event);
}

void CSLabel::touchesMoved(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesMoved(touches, event);
}

void CSLabel::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    // A table reload may let the cell, and with it this label, go while the tap is acted on.
    const std::shared_ptr<ui::View> keep = sharedFromThis();
    if (highlightedNode_) {
        performHighlightedNode();
        if (keep) {
            std::weak_ptr<ui::View> weak = keep;
            dispatch::after(kHighlightClearDelay, dispatch::mainQueue(), [weak] {
                if (auto view = weak.lock()) static_cast<CSLabel&>(*view).setHighlightedNode(nullptr);
            });
        }
    }
    ui::View::touchesEnded(touches, event);
}

void CSLabel::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesCancelled(touches, event);
    if (highlightedNode_) setHighlightedNode(nullptr);
}

void CSLabel::performHighlightedNode()
{
    const std::shared_ptr<CSElement> node = highlightedNode_;
    if (auto link = std::dynamic_pointer_cast<CSLinkNode>(node)) {
        const CSMessageCellHost* cell = enclosingMessageCell(this);
        const auto message = cell ? cell->userInfo() : nullptr;
        const auto task = message ? message->FTTask() : nullptr;
        if (!task) {
            sendToConversationScreen(link->URL());
            return;
        }
        performTransferAction(link->URL(), *task);
        if (auto table = UIViewAdditions::ancestorOrSelfWithClass<ui::TableView>(*this)) table->reloadData();
    } else if (std::dynamic_pointer_cast<CSButtonNode>(node)) {
        // Buttons act through their own targets.
    } else if (auto location = std::dynamic_pointer_cast<CSLocationNode>(node)) {
        sendToConversationScreen(location->URL());
    } else if (node) {
        node->performDefaultAction();
    }
}

void CSLabel::performTransferAction(const std::string& url, CEIMFTTask& task)
{
    const bool receiving = task.TaskType() == kFTTaskReceive;
    switch (task.Status()) {
    case kFTStatusWaiting:
    case kFTStatusFailed:
        if (receiving && startReceive(task, false) == 1) showDiskFullNotice();
        break;
    case kFTStatusPaused:
        if (receiving) resume(task);
        break;
    case kFTStatusTransferring:
        if (receiving) pause(task);
        break;
    case kFTStatusFinished:
        if (ns::FileManager::defaultManager().fileExistsAtPath(url)) {
            sendToConversationScreen(url);
        } else if (reReceive(task) == 1) {
            showDiskFullNotice();
        }
        break;
    default: break;
    }
}

void CSLabel::sendToConversationScreen(const std::string& url)
{
    if (auto* screen = dynamic_cast<CSConversationScreenHost*>(viewControllerOf(*this))) screen->openURL(url);
}

void CSLabel::showDiskFullNotice()
{
    ui::ViewController* controller = viewControllerOf(*this);
    if (!controller || !controller->view()) return;
    ui::View& over = *controller->view();
    auto hud = std::make_shared<ui::ProgressHUD>(over);
    over.addSubview(hud);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(gfx::Image::named("Resource/Skins/tips_failed")));
    hud->setLabelText(richTextString("STR_PUBLIC_DiskFull"));
    hud->setRemoveFromSuperViewOnHide(true);
    hud->show(true);
    // Taken off after the notice's time by the dispatch clock; the view it covers keeps it
    // until then.
    hud->hideafterDelay(false, kDiskFullNoticeSeconds);
}

// ---------------------------------------------------------------------------------- copy menu

bool CSLabel::becomeFirstResponder()
{
    const bool became = ui::View::becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setTargetRectinView(frame(), superview());
    menu.setMenuVisibleanimated(true, true);
    setHighlighted(true);
    return became;
}

bool CSLabel::resignFirstResponder()
{
    setHighlighted(false);
    const bool resigned = ui::View::resignFirstResponder();
    ui::MenuController::sharedMenuController().setMenuVisibleanimated(false, false);
    return resigned;
}

bool CSLabel::canPerformActionwithSender(std::string_view action, ns::Object*)
{
    // The edit menu asks without naming itself as the sender, so there are no sender's items to
    // clear for the other actions; clearing the shared menu's own items here would change the
    // list it is walking while it asks.
    return action == ui::kActionCopy;
}

void CSLabel::performActionwithSender(std::string_view action, ns::Object* sender)
{
    if (action == ui::kActionCopy) copy(sender);
}

void CSLabel::copy(ns::Object*)
{
    const auto root = text_ ? text_->rootNode() : nullptr;
    ui::Pasteboard::generalPasteboard().setValueforPasteboardType(root ? root->outerText() : std::string(),
                                                                 ui::Pasteboard::kTypeUTF8PlainText);
    if (ui::View* parent = superview()) unhighlight(*parent);
}

// ------------------------------------------------------------------------------ accessibility

std::size_t CSLabel::accessibilityElementCount()
{
    return accessibilityElements().size();
}

std::shared_ptr<CSAccessibilityElement> CSLabel::accessibilityElementAtIndex(std::size_t index)
{
    const auto& elements = accessibilityElements();
    return index < elements.size() ? elements[index] : nullptr;
}

std::optional<std::size_t> CSLabel::indexOfAccessibilityElement(const CSAccessibilityElement* element)
{
    const auto& elements = accessibilityElements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].get() == element) return i;
    }
    return std::nullopt;
}

const std::vector<std::shared_ptr<CSAccessibilityElement>>& CSLabel::accessibilityElements()
{
    if (!accessibilityElements_) {
        accessibilityElements_.emplace();
        if (text_) {
            // The elements are read from the frames: lay the document out if it is not yet.
            text_->layoutIfNeeded();
            // Every top-level node, not only the first: a body is a chain of them (text, a
            // link, more text).
            std::unordered_set<const CSFrame*> covered;
            for (auto node = text_->rootNode(); node; node = node->nextSibling()) {
                addAccessibilityElementsForNode(node, covered);
            }
        }
    }
    return *accessibilityElements_;
}

void CSLabel::addAccessibilityElementsForNode(const std::shared_ptr<CSNode>& node,
                                              std::unordered_set<const CSFrame*>& covered)
{
    if (auto link = std::dynamic_pointer_cast<CSLinkNode>(node)) {
        if (const auto frame = text_->getFrameForNode(link)) {
            // A link is read as its address (its own part of the plain text) and covers every
            // piece of it that shows: the first piece of a link wrapped at a line's end can be
            // empty.
            gfx::Rect bounds = frame->bounds();
            if (auto* piece = dynamic_cast<CSInlineFrame*>(frame.get())) {
                bounds = gfx::Rect();
                for (; piece; piece = piece->inlineNextFrame()) {
                    if (piece->bounds().isEmpty()) continue;
                    bounds = bounds.isEmpty() ? piece->bounds() : bounds.unionWith(piece->bounds());
                }
                if (bounds.isEmpty()) bounds = frame->bounds();
            }
            addAccessibilityElement(bounds, CSAccessibilityElement::kTraitLink, link->URL());
        }
    } else if (std::dynamic_pointer_cast<CSTextNode>(node)) {
        // A line walk goes on through the frames of the text nodes that follow on the line;
        // a node whose frames an earlier walk took adds nothing again.
        const auto first = text_->getFrameForNode(node);
        if (!first || covered.contains(first.get())) return;
        CSFrame* lineStart = first.get();
        gfx::EdgeInsets edges = edgesForRect(lineStart->bounds());
        CSFrame* frame = lineStart->nextFrame().get();
        covered.insert(lineStart);
        for (; frame && dynamic_cast<CSTextFrame*>(frame); frame = frame->nextFrame().get()) {
            covered.insert(frame);
            // Frames of one line follow each other to the right: one that is not right of
            // the line's left edge begins the next line (a wrapped line starts where the first
            // did).
            if (frame->x() <= edges.left) {
                addAccessibilityElementFromFrametoFramewithEdges(lineStart, frame, edges);
                lineStart = frame;
                edges = edgesForRect(frame->bounds());
            } else {
                edges.right = std::max(edges.right, frame->bounds().maxX());
                edges.bottom = std::max(edges.bottom, frame->bounds().maxY());
            }
        }
        if (frame != lineStart) addAccessibilityElementFromFrametoFramewithEdges(lineStart, frame, edges);
    } else if (auto element = std::dynamic_pointer_cast<CSElement>(node)) {
        for (auto child = element->firstChild(); child; child = child->nextSibling()) {
            addAccessibilityElementsForNode(child, covered);
        }
    }
}

void CSLabel::addAccessibilityElementFromFrametoFramewithEdges(CSFrame* from, CSFrame* to,
                                                               const gfx::EdgeInsets& edges)
{
    const gfx::Rect frame(edges.left, edges.top, edges.right - edges.left, edges.bottom - edges.top);
    std::string label;
    if (from == to) {
        if (auto* text = dynamic_cast<CSTextFrame*>(from)) label = text->text();
    } else {
        label = combineTextFromFrametoFrame(from, to);
    }
    addAccessibilityElement(frame, CSAccessibilityElement::kTraitStaticText, std::move(label));
}

void CSLabel::addAccessibilityElement(const gfx::Rect& frame, std::uint64_t traits, std::string label)
{
    auto element = std::make_shared<CSAccessibilityElement>(sharedFromThis());
    // On the screen: the document lies at the content inset inside the label.
    element->setAccessibilityFrame(frame.offsetBy(UIViewAdditions::screenViewX(*this) + contentInset_.left,
                                                  UIViewAdditions::screenViewY(*this) + contentInset_.top));
    element->setAccessibilityTraits(traits);
    element->setAccessibilityLabel(std::move(label));
    accessibilityElements_->push_back(std::move(element));
}

gfx::EdgeInsets CSLabel::edgesForRect(const gfx::Rect& rect)
{
    return {.top = rect.minY(), .left = rect.minX(), .bottom = rect.maxY(), .right = rect.maxX()};
}

std::string CSLabel::combineTextFromFrametoFrame(CSFrame* from, CSFrame* to)
{
    std::string text;
    for (CSFrame* frame = from; frame && frame != to; frame = frame->nextFrame().get()) {
        if (auto* piece = dynamic_cast<CSTextFrame*>(frame)) text += piece->text();
    }
    return text;
}
