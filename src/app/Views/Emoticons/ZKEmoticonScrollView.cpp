/*
 * Spreads the emoticon table over horizontally scrolled pages and keeps the scroll position and
 * the page indicator in step. Setting the table counts the pages, empties the page slots and
 * builds the first page; scrolling then fills the slots around the visible page. A flag tells
 * scrolling caused by the indicator from scrolling by hand, so that the two do not drive each
 * other. Create the view through initWithFrame, since the setup needs a shared_ptr to the view and
 * setting the table needs the subviews made there.
 */
#include "app/Views/Emoticons/ZKEmoticonScrollView.h"

#include <cmath>

#include "CSKits/CSPageControl.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/Emoticons/ZKEmoticonMode.h"
#include "app/Views/Emoticons/ZKEmoticonsView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<ZKEmoticonScrollView> ZKEmoticonScrollView::initWithFrame(const gfx::Rect& frame)
{
    auto view = std::make_shared<ZKEmoticonScrollView>(frame);
    view->setup();
    return view;
}

ZKEmoticonScrollView::ZKEmoticonScrollView(const gfx::Rect& frame) : ui::View(frame) {}

ZKEmoticonScrollView::~ZKEmoticonScrollView()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZKEmoticonScrollView::setup()
{
    setBackgroundColor(gfx::Color::clearColor());
    const ZKEmoticonMode& mode = currentEmoticonMode();
    gfx::Rect scrollFrame = mode.scrollFrame;
    // Bounds are those given at construction, so a caller using the big size has to pass a real
    // frame; the normal column carries its own 625 x 218.
    if (scrollFrame.size.width == 0) scrollFrame.size = bounds().size;  // the big size fills the grid
    scrollView_ = std::make_shared<ui::ScrollView>(scrollFrame);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setScrollsToTop(false);
    scrollView_->setBackgroundColor(gfx::Color::clearColor());
    scrollView_->setDelegate(std::static_pointer_cast<ZKEmoticonScrollView>(sharedFromThis()));
    scrollView_->setContentSize({scrollView_->frame().size.width * numberOfPages_, scrollView_->frame().size.height});

    // A provisional place: layoutSubviews moves the indicator to the bottom 20 points, for example
    // y 198 in a height of 218.
    pageControl_ = std::make_shared<CSPageControl>(gfx::Rect{0, 184, bounds().size.width, 20});
    pageControl_->setCurrentPage(0);
    pageControl_->setPageIndicatorImage(skinImage("dot_nor.png"));
    pageControl_->setCurrentPageIndicatorImage(skinImage("dot_hightlight.png"));
    std::weak_ptr<ZKEmoticonScrollView> weak = std::static_pointer_cast<ZKEmoticonScrollView>(sharedFromThis());
    pageControl_->addTarget(ui::ControlEventValueChanged, [weak](ui::Control&, const ui::Event*) {
        if (const auto self = weak.lock()) self->changePage();
    });
    addSubview(scrollView_);
    addSubview(pageControl_);

    ns::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const ns::Notification&) {
            if (const auto self = weak.lock()) self->resetEmoticons();
        },
        kZKBigKeyboardDidDismiss);
}

void ZKEmoticonScrollView::layoutSubviews()
{
    ui::View::layoutSubviews();
    const gfx::Size own = bounds().size;
    pageControl_->setFrame({0, own.height - 20, own.width, 20});
}

void ZKEmoticonScrollView::setEmoticonNodes(Nodes nodes)
{
    emoticonNodes_ = std::move(nodes);
    // Rounds up: 100 emoticons give (100 + 47) / 48 = 3 pages, 48 give 1 and an empty table gives
    // 0.
    numberOfPages_ = int((emoticonNodes_.size() + emoticonsPerPage_ - 1) / emoticonsPerPage_);
    pageControl_->setNumberOfPages(numberOfPages_);
    pageControl_->setCurrentPage(0);
    const gfx::Size page = scrollView_->frame().size;
    scrollView_->setContentOffset({0, 0});
    scrollView_->setContentSize({page.width * numberOfPages_, page.height});
    for (const auto& view : emoticonViews_) {
        if (view) view->removeFromSuperview();
    }
    // Emptying the slots forces each page to be built again, which is how a changed size reaches
    // the cells.
    emoticonViews_.assign(std::size_t(numberOfPages_), nullptr);
    cuttentView_.reset();
    loadScrollViewWithPage(0);
}

void ZKEmoticonScrollView::resetEmoticons()
{
    const auto self = std::static_pointer_cast<ZKEmoticonScrollView>(sharedFromThis());
    const auto reset = [self] { self->setEmoticonNodes(ZKEmoticonManager::sharedInstance().emoticons()); };
    // A sync onto the main queue from the main thread would deadlock, so there the work runs
    // directly.
    if (dispatch::isMainThread()) {
        reset();
    } else {
        dispatch::mainQueue().sync(reset);
    }
}

ZKEmoticonScrollView::Nodes ZKEmoticonScrollView::getEmoticons(int page) const
{
    Nodes slice;
    const long start = long(page) * emoticonsPerPage_;
    const long count = long(emoticonNodes_.size());
    // With 100 emoticons page 2 covers 96 up to 100, four of them; page 3 would start at 144 and
    // comes back empty.
    if (page < 0 || start >= count) return slice;
    const long end = std::min(count, start + emoticonsPerPage_);
    const double e = currentEmoticonMode().emoticonSize;
    for (long i = start; i < end; ++i) {
        const auto& node = emoticonNodes_[std::size_t(i)];
        // The nodes are shared with the table, so this changes the table's own emoticons although
        // the method is const.
        node->setFrame({0, 0, e, e});  // provisional; the page's layout places it
        node->setBounds({0, 0, e, e});
        slice.push_back(node);
    }
    return slice;
}

void ZKEmoticonScrollView::loadScrollViewWithPage(int page)
{
    // Scrolling asks for the pages on both sides without checking, so the range test here is what
    // protects the slot access.
    if (page < 0 || page >= numberOfPages_) return;
    auto& slot = emoticonViews_[std::size_t(page)];
    if (!slot) {
        slot = std::make_shared<ZKEmoticonsView>();
        // The nodes go in before the frame is set below, because the page places its cells in
        // setFrame; the other way round they would keep their provisional frames.
        slot->setEmoticonNodes(getEmoticons(page));
    }
    if (!cuttentView_.lock()) cuttentView_ = slot;
    if (slot->superview() != scrollView_.get()) {
        const gfx::Size size = scrollView_->frame().size;
        slot->setFrame({size.width * page, 0, size.width, size.height});
        scrollView_->addSubview(slot);
    }
}

void ZKEmoticonScrollView::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // The page count is tested because the clamp below needs an upper bound that is not under 0.
    if (pageControlUsed_ || numberOfPages_ == 0) return;
    const double width = scrollView.frame().size.width;
    if (width <= 0) return;
    // The page changes at the halfway point: with width 625, offset 300 gives floor(-0.02) + 1 = 0
    // and offset 313 gives floor(0.0008) + 1 = 1. Offsets beyond either end are clamped to the
    // first or last page.
    int page = int(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1;
    page = std::clamp(page, 0, numberOfPages_ - 1);
    pageControl_->setCurrentPage(page);
    if (const auto& built = emoticonViews_[std::size_t(page)]) cuttentView_ = built;
    loadScrollViewWithPage(page - 1);
    loadScrollViewWithPage(page);
    loadScrollViewWithPage(page + 1);
}

void ZKEmoticonScrollView::scrollViewWillBeginDragging(ui::ScrollView&)
{
    // A drag by hand gives the indicator back to the scroll callbacks after a move started by
    // changePage.
    pageControlUsed_ = false;
}

void ZKEmoticonScrollView::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    pageControlUsed_ = false;
}

void ZKEmoticonScrollView::changePage()
{
    const int page = pageControl_->currentPage();
    // Built here because scrollViewDidScroll returns early during the move and would not load it.
    loadScrollViewWithPage(page);
    const gfx::Size size = scrollView_->frame().size;
    // Set before scrolling: the scroll callbacks of this move leave the indicator alone.
    pageControlUsed_ = true;
    scrollView_->scrollRectToVisible({size.width * page, 0, size.width, size.height}, true);
}
