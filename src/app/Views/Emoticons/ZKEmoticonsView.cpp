/*
 * Lays out, draws and tracks touches for one page of emoticons, which are plain nodes rather than
 * subviews. Setting the frame places the nodes, and drawing and hit testing then rely on those
 * frames, so the nodes have to be set first. A touch moves a single highlight between nodes;
 * highlights, picks and deletes leave the page as notifications named by the size current at that
 * moment. While a finger slides over emoticons, the enclosing scroll view is held still.
 */
#include "app/Views/Emoticons/ZKEmoticonsView.h"

#include "app/Helpers/AppHelpers.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"

ZKEmoticonsView::ZKEmoticonsView() { setup(); }

ZKEmoticonsView::ZKEmoticonsView(const gfx::Rect& frame) : ui::View(frame) { setup(); }

void ZKEmoticonsView::setup()
{
    setBackgroundColor(gfx::Color::clearColor());
    setUserInteractionEnabled(true);
    deleteBtn_ = std::make_shared<ui::Button>();
    deleteBtn_->setImage(skinImage("emotion_delete"), ui::ControlStateNormal);
    // The button is this page's own subview, made here and never handed out to keep, so the
    // page outlives every call of its action.
    deleteBtn_->addTarget(ui::ControlEventTouchUpInside, [this](ui::Control&, const ui::Event*) { backspace(); });
    // Given no size or place, so no page shows it: a button of empty frame clips its picture
    // (the view layer would otherwise draw the picture at its own size at the page's corner).
    deleteBtn_->setClipsToBounds(true);
    addSubview(deleteBtn_);
}

void ZKEmoticonsView::setEmoticonNodes(Nodes nodes)
{
    // Places nothing: the cells get their positions at the next setFrame.
    emoticonNodes_ = std::move(nodes);
    setNeedsDisplay();
}

void ZKEmoticonsView::setFrame(const gfx::Rect& frame)
{
    ui::View::setFrame(frame);
    perRowCount_ = kPerRowCount;
    const ZKEmoticonMode& mode = currentEmoticonMode();
    const double s = mode.cellSize;
    // Shares the leftover width among the gaps, one more than there are cells so that both edges
    // get one. If a row holds 12, the big size gives (1024 - 12 x 40) / 13, about 41.85.
    const double gap = (mode.gridWidth - perRowCount_ * s) / (perRowCount_ + 1);
    // Needs a shared_ptr owning the page, so setFrame cannot be called from a constructor.
    const auto self = sharedFromThis();
    for (std::size_t i = 0; i < emoticonNodes_.size(); ++i) {
        const auto& node = emoticonNodes_[i];
        const int row = int(i) / perRowCount_;
        const int column = int(i) % perRowCount_;
        node->setView(self);
        // With 12 a row in the big size, index 13 is row 1, column 1: x is 41.85 + 81.85, about
        // 123.7, and y is 40 + 26 = 66.
        node->setFrame({gap + column * (s + gap), row * (s + mode.rowSpacing), s, s});
    }
    setNeedsDisplay();
}

void ZKEmoticonsView::drawRect(gfx::Context& context, const gfx::Rect& rect)
{
    for (const auto& node : emoticonNodes_) {
        // Skips nodes outside the dirty area, so a highlight change, which marks just the cells
        // concerned, does not redraw the whole page.
        if (node->frame().intersects(rect)) node->draw(context);
    }
}

std::shared_ptr<ZKEmoticonNode> ZKEmoticonsView::hitTest(gfx::Point point) const
{
    for (const auto& node : emoticonNodes_) {
        // A point in a gap between cells belongs to no emoticon and yields null.
        if (node->frame().contains(point)) return node;
    }
    return nullptr;
}

void ZKEmoticonsView::setHighlightedNode(const std::shared_ptr<ZKEmoticonNode>& node)
{
    // A finger moving within one cell stops here, so it posts no repeated notifications.
    if (node == highlightedNode_) return;
    if (highlightedNode_) {
        highlightedNode_->setHighlighted(false);
        setNeedsDisplayInRect(highlightedNode_->frame());
    }
    highlightedNode_ = node;
    if (highlightedNode_) {
        highlightedNode_->setHighlighted(true);
        setNeedsDisplayInRect(highlightedNode_->frame());
    }
    // Posted with a null object when the highlight ends, which the panel takes as the order to
    // hide its bubble.
    ns::NotificationCenter::defaultCenter().postNotificationName(currentEmoticonMode().highlightNotification,
                                                                 highlightedNode_);
}

std::shared_ptr<ZKEmoticonNode> ZKEmoticonsView::nodeUnder(const ui::TouchSet& touches) const
{
    if (touches.empty()) return nullptr;
    return hitTest(touches.front()->locationInView(this));
}

void ZKEmoticonsView::setPagesScrollEnabled(bool enabled)
{
    // Does nothing when the page has no superview or its superview is not a scroll view.
    if (auto* pages = dynamic_cast<ui::ScrollView*>(superview())) pages->setScrollEnabled(enabled);
}

void ZKEmoticonsView::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesBegan(touches, event);
    // A touch that starts in a gap posts nothing; the highlight can still begin once the finger
    // moves onto an emoticon.
    if (const auto node = nodeUnder(touches)) setHighlightedNode(node);
}

void ZKEmoticonsView::touchesMoved(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesMoved(touches, event);
    const auto node = nodeUnder(touches);
    setHighlightedNode(node);
    // Stays locked when the finger slides on into a gap; the end or cancelling of the touch
    // unlocks it.
    if (node) setPagesScrollEnabled(false);
}

void ZKEmoticonsView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesEnded(touches, event);
    // Cleared before the pick is posted, so the request to hide the bubble goes out first.
    if (highlightedNode_) setHighlightedNode(nullptr);
    // The emoticon under the lifted finger is picked, not the one first touched; lifting in a gap
    // picks nothing.
    if (const auto node = nodeUnder(touches)) {
        ns::NotificationCenter::defaultCenter().postNotificationName(currentEmoticonMode().pickNotification,
                                                                     std::make_shared<AppText>(node->phrase()));
    }
    setPagesScrollEnabled(true);
}

void ZKEmoticonsView::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::View::touchesCancelled(touches, event);
    // Ends the highlight without a pick, as when the system takes the touch away.
    setHighlightedNode(nullptr);
    setPagesScrollEnabled(true);
}

void ZKEmoticonsView::backspace()
{
    ns::NotificationCenter::defaultCenter().postNotificationName(currentEmoticonMode().deleteNotification);
}
