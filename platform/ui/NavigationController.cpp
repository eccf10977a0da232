/*
 * Keeps a stack of child controllers and shows the top one's view together with a navigation bar.
 * Pushes, pops and whole replacements work out the wanted stack and hand it to transition(), which
 * settles parent links, bar items, appearance calls and delegate calls. The bar and the views are
 * made lazily, so the stack may change before either exists; navigationBar() and loadView() then
 * catch up from stack_. A finished transition checks shownView_ to decide whether its old view may
 * leave.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    // The root skips transition(): nothing is loaded or on screen yet, so the parent link and the
    // stack entry are enough. A null root leaves the stack empty.
    if (root) {
        addChildViewController(root);
        stack_.push_back(root);
        root->didMoveToParentViewController(this);
    }
}

NavigationController::~NavigationController()
{
    // The bar is shared and may outlive this controller, while its back handler holds a plain
    // `this`; clearing it keeps a later tap from reaching a destroyed object.
    if (bar_) bar_->setBackHandler({});
}

gfx::Size NavigationController::formSheetSize() const
{
    gfx::Size size = preferredContentSize();
    // A preferred height of 400 becomes 444 while the bar shows; with the bar hidden, or no
    // preferred size set, the size passes unchanged.
    if (preferredContentSizeSet() && !barHidden_) size.height += NavigationBar::kHeight;
    return size;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar()
{
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
        bar_->setBackHandler([this] { popViewControllerAnimated(true); });
        // The stack may already be filled when the bar is first asked for, so its items are
        // gathered here; afterwards transition() keeps them in step.
        std::vector<std::shared_ptr<NavigationItem>> items;
        for (const auto& c : stack_) items.push_back(c->navigationItem());
        bar_->setItems(std::move(items));
    }
    return bar_;
}

void NavigationController::loadView()
{
    auto container = std::make_shared<View>(Screen::mainScreen().bounds());
    container->setClipsToBounds(true);
    // The view is set before the layout at the end, because layoutContent() returns early while
    // none is loaded.
    setView(container);
    container->addSubview(navigationBar());
    if (auto top = topViewController()) {
        shownView_ = top->view();
        container->insertSubviewBelow(shownView_, bar_.get());
    }
    layoutContent();
}

void NavigationController::layoutContent()
{
    // The bar may be hidden or shown before loading; barHidden_ keeps the choice until loadView()
    // lays out.
    if (!isViewLoaded()) return;
    const gfx::Rect b = view()->bounds();
    const auto& bar = navigationBar();
    bar->setHidden(barHidden_);
    bar->setFrame({0, 0, b.width(), NavigationBar::kHeight});
    auto top = topViewController();
    if (!top || !shownView_) return;
    // The content starts at the top edge if the bar is hidden, or if it is translucent and the
    // controller extends under it. Otherwise a container 480 high gives the content y = 44 and
    // height 436.
    const bool under = barHidden_ || (bar->isTranslucent() && (top->edgesForExtendedLayout() & RectEdgeTop));
    const double y = under ? 0 : NavigationBar::kHeight;
    shownView_->setFrame({0, y, b.width(), b.height() - y});
    shownView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    barHidden_ = hidden;
    layoutContent();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const
{
    if (stack_.empty()) return {};
    return {stack_.back()};
}

void NavigationController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    auto top = topViewController();
    if (auto d = delegate(); d && top) d->navigationControllerwillShowViewControlleranimated(*this, *top, animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    auto top = topViewController();
    if (auto d = delegate(); d && top) d->navigationControllerdidShowViewControlleranimated(*this, *top, animated);
}

void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated)
{
    auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
    const auto old = topViewController();
    // Going from [A, B] to [A, C] gives removed = {B} and added = {C}; A stays a child and gets no
    // parent calls.
    std::vector<std::shared_ptr<ViewController>> removed, added;
    for (const auto& c : stack_) {
        if (std::find(stack.begin(), stack.end(), c) == stack.end()) removed.push_back(c);
    }
    for (const auto& c : stack) {
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) added.push_back(c);
    }
    for (const auto& c : added) addChildViewController(c);
    // Replaced only after both comparisons and after `old` was read, since topViewController()
    // answers from stack_ from here on.
    stack_ = std::move(stack);
    if (bar_) {
        std::vector<std::shared_ptr<NavigationItem>> items;
        for (const auto& c : stack_) items.push_back(c->navigationItem());
        bar_->setItems(std::move(items));
    }
    const auto top = topViewController();
    // If the top stays the same, as from [A, B, C] to [C], only the children and the bar's items
    // change; no view moves and no appearance call is made.
    const bool onScreen = isAppeared() && top != old;
    if (onScreen) {
        if (old) old->beginAppearanceTransition(false, animated);
        if (top) top->beginAppearanceTransition(true, animated);
        if (auto d = delegate(); d && top) d->navigationControllerwillShowViewControlleranimated(*this, *top, animated);
    }
    // Kept in place until finish() so that it stays visible beneath the incoming view during the
    // slide.
    std::shared_ptr<View> oldView = shownView_;
    if (isViewLoaded() && top != old) {
        shownView_ = top ? top->view() : nullptr;
        if (shownView_) view()->insertSubviewBelow(shownView_, navigationBar().get());
        layoutContent();
    }
    // `self` keeps the controller alive through an animation; it is null only while the
    // controller is being made (no animation then, so `nav` is safe).
    NavigationController* nav = this;
    auto finish = [self, nav, old, top, removed, added, oldView, onScreen, animated](bool) {
        (void)self;  // held, not used
        // Another transition may have brought this view back before the animation ended, for
        // example a pop during a push; it must then stay.
        if (oldView && oldView != nav->shownView_) oldView->removeFromSuperview();
        if (onScreen) {
            if (old) old->endAppearanceTransition();
            if (top) top->endAppearanceTransition();
            if (auto d = nav->delegate(); d && top) d->navigationControllerdidShowViewControlleranimated(*nav, *top, animated);
        }
        for (const auto& c : removed) {
            // Removed controllers stay children until this point, so one popped with animation
            // still has its parent while the slide runs. One that has got another parent meanwhile
            // is left alone.
            if (c->parentViewController() == nav) {
                c->willMoveToParentViewController(nullptr);
                c->removeFromParentViewController();
            }
        }
        for (const auto& c : added) c->didMoveToParentViewController(nav);
    };
    // Without a slide the closing calls run before transition() returns; this also covers an
    // emptied stack, which has no view to move.
    if (!animated || !onScreen || !shownView_) {
        finish(true);
        return;
    }
    // The new view slides in from the right over the old one.
    const gfx::Rect target = shownView_->frame();
    // The jump to the starting place is not animated, only the way back: a view 320 wide starts at
    // x = 320 and ends at 0.
    View::performWithoutAnimation([&] { shownView_->setFrame(target.offsetBy(target.width(), 0)); });
    auto moving = shownView_;
    View::animate(kTransitionDuration, [&] { moving->setFrame(target); }, std::move(finish));
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    std::vector<std::shared_ptr<ViewController>> stack;
    for (auto& c : controllers) {
        // Nulls, repeats and other containers' children are dropped: [A, null, B, A] becomes [A,
        // B].
        if (!c || std::find(stack.begin(), stack.end(), c) != stack.end()) continue;
        if (c->parentViewController() && c->parentViewController() != this) continue;
        stack.push_back(std::move(c));
    }
    transition(std::move(stack), animated);
}

void NavigationController::pushViewControlleranimated(const std::shared_ptr<ViewController>& controller, bool animated)
{
    // The parent check also refuses controllers already in this stack, as they are children of
    // this one.
    if (!controller || controller.get() == this || controller->parentViewController()) return;
    auto stack = stack_;
    stack.push_back(controller);
    transition(std::move(stack), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    if (stack_.size() < 2) return nullptr;
    auto top = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    transition(std::move(stack), animated);
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewControlleranimated(
    const ViewController* controller, bool animated)
{
    const auto it = std::find_if(stack_.begin(), stack_.end(), [controller](const auto& c) { return c.get() == controller; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Copied before transition() replaces stack_, which would invalidate `it`. With [A, B, C, D]
    // and B as the target, popped is {C, D} and [A, B] remains.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    transition(std::vector<std::shared_ptr<ViewController>>(stack_.begin(), it + 1), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    // front() must not be called on an empty stack; with the root alone, the call below returns an
    // empty list.
    if (stack_.empty()) return {};
    return popToViewControlleranimated(stack_.front().get(), animated);
}

}  // namespace ui
