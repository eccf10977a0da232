#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {
class Button;
}
class ZKEmoticonNode;

// One page of the emoticon grid: up to 48 emoticons in 12 columns, drawn in the page's own
// drawing pass (no view per emoticon). A finger resting on an emoticon highlights it (the
// highlight notification of the current size names it), sliding moves the highlight without
// scrolling the pages, and lifting the finger on an emoticon posts the pick notification with
// that emoticon's phrase. Main thread only.
class ZKEmoticonsView : public ui::View {
public:
    using Nodes = std::vector<std::shared_ptr<ZKEmoticonNode>>;
    static constexpr int kPerRowCount = 12;

    ZKEmoticonsView();
    explicit ZKEmoticonsView(const gfx::Rect& frame);
    const char* className() const override { return "ZKEmoticonsView"; }

    const Nodes& emoticonNodes() const { return emoticonNodes_; }
    void setEmoticonNodes(Nodes nodes);
    int perRowCount() const { return perRowCount_; }
    void setPerRowCount(int count) { perRowCount_ = count; }

    // Moves the page and lays its emoticons out in the current size: column c and row q of
    // emoticon i (12 a row) at (g + c (s + g), q (s + r), s, s), g the even gap of the row.
    void setFrame(const gfx::Rect& frame) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

    // The first emoticon, in page order, whose frame holds `point` (page coordinates); null
    // when none.
    using ui::View::hitTest;
    std::shared_ptr<ZKEmoticonNode> hitTest(gfx::Point point) const;

    const std::shared_ptr<ZKEmoticonNode>& highlightedNode() const { return highlightedNode_; }
    // Moves the highlight to `node` (or clears it), redraws the two cells and posts the
    // highlight notification; nothing when `node` is highlighted already.
    void setHighlightedNode(const std::shared_ptr<ZKEmoticonNode>& node);

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

    // The delete button's action: posts the delete notification of the current size.
    void backspace();
    // The delete button: made and wired, but given no frame, so no page shows it; deletion
    // goes through the keyboard's delete key and the input bar.
    const std::shared_ptr<ui::Button>& deleteBtn() const { return deleteBtn_; }
    void setDeleteBtn(std::shared_ptr<ui::Button> button) { deleteBtn_ = std::move(button); }

private:
    void setup();
    std::shared_ptr<ZKEmoticonNode> nodeUnder(const ui::TouchSet& touches) const;
    // The paging scroll view holding the page; scrolling stops while a finger slides here.
    void setPagesScrollEnabled(bool enabled);

    Nodes emoticonNodes_;
    int perRowCount_ = kPerRowCount;
    std::shared_ptr<ZKEmoticonNode> highlightedNode_;
    std::shared_ptr<ui::Button> deleteBtn_;
};
