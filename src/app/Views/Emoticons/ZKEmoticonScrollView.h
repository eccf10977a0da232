#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class CSPageControl;
class ZKEmoticonNode;
class ZKEmoticonsView;

// The paged emoticon grid: a horizontally paging scroll view of pages of 48 emoticons and a
// page indicator under it. Pages are built lazily: page 0 when the table is set, the visible
// page's neighbours as the user scrolls or taps the indicator; a built page stays until the
// table is set again. "BigKeyboardDidDismiss" rebuilds every page in the size now current.
// Main thread only (resetEmoticons moves its work there).
class ZKEmoticonScrollView : public ui::View, public ui::ScrollViewDelegate {
public:
    using Nodes = std::vector<std::shared_ptr<ZKEmoticonNode>>;
    static constexpr int kEmoticonsPerPage = 48;
    static constexpr int kEmoticonsPerRow = 12;

    // Builds the grid: the scroll view in the frame of the current size, the indicator, the
    // observation of "BigKeyboardDidDismiss". No table yet.
    static std::shared_ptr<ZKEmoticonScrollView> initWithFrame(const gfx::Rect& frame);
    explicit ZKEmoticonScrollView(const gfx::Rect& frame);
    ~ZKEmoticonScrollView() override;
    const char* className() const override { return "ZKEmoticonScrollView"; }

    void layoutSubviews() override;

    const Nodes& emoticonNodes() const { return emoticonNodes_; }
    // Shows `nodes`: as many pages as 48 fill (rounded up), back at page 0, every earlier page
    // view dropped, page 0 built.
    void setEmoticonNodes(Nodes nodes);
    // Shows the emoticon table again in the size now current; from any thread (waits for the
    // main thread).
    void resetEmoticons();
    // The emoticons of page `page`: 48 from page x 48, fewer on the last page, none past the
    // end; each given the emoticon bounds of the current size.
    Nodes getEmoticons(int page) const;
    // Builds page `page` (when not built yet) and places it in the scroll view; nothing outside
    // 0 ... pages - 1.
    void loadScrollViewWithPage(int page);
    // The indicator's value-changed action: scrolls to its page, animated, while scroll
    // callbacks leave the indicator alone.
    void changePage();

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<CSPageControl>& pageControl() const { return pageControl_; }
    int numberOfPages() const { return numberOfPages_; }
    int emoticonsPerPage() const { return emoticonsPerPage_; }
    int emoticonsPerRow() const { return emoticonsPerRow_; }
    bool pageControlUsed() const { return pageControlUsed_; }
    // One slot per page: the page view once built, else null.
    const std::vector<std::shared_ptr<ZKEmoticonsView>>& emoticonViews() const { return emoticonViews_; }
    // The page last shown (kept, not otherwise used).
    std::shared_ptr<ZKEmoticonsView> cuttentView() const { return cuttentView_.lock(); }

private:
    void setup();

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<CSPageControl> pageControl_;
    std::vector<std::shared_ptr<ZKEmoticonsView>> emoticonViews_;
    Nodes emoticonNodes_;
    int emoticonsPerPage_ = kEmoticonsPerPage;
    int emoticonsPerRow_ = kEmoticonsPerRow;
    int numberOfPages_ = 0;
    bool pageControlUsed_ = false;
    std::weak_ptr<ZKEmoticonsView> cuttentView_;
};
