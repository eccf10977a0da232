/*
 * Keeps a controller's links to its view, its parent and children, and the controller it presents
 * or is presented by, and turns their changes into appearance calls. The links downwards (view_,
 * children_, presented_) are shared pointers, while parent_ and presenting_ are raw pointers back.
 * Appearance is a small state machine: begin sets transition_, end settles appeared_, and both
 * pass down to the children. Presenting and dismissing open these transitions, then hand a finish
 * closure to the animation, or run it at once, and that closure closes them.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // The view can outlive the controller through other references, so its pointer back is
    // cleared; the comparison spares a view that another controller has taken over since.
    if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
    // Children may be held elsewhere too, and their raw parent_ would dangle. They get no
    // didMoveToParentViewController call here.
    for (const auto& child : children_) child->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    // viewDidLoad runs with view_ already set, so it may call view() freely. An override of
    // loadView must not do so before setView: view_ is still null there and the load would start
    // again.
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // The old view is released before the new one is claimed, so setting the same view again still
    // ends with this controller as its owner. A null view unloads, and the next view() loads
    // afresh.
    if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setOwningViewController(this);
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::mainScreen().bounds())); }

void ViewController::viewDidLoad() {}
void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // Also drops a begin towards the state already reached: disappearing a controller that never
    // appeared leaves transition_ at 0, so the matching end does nothing either.
    if (transition_ != 0 || appearing == appeared_) return;
    transition_ = appearing ? 1 : -1;
    animated_ = animated;
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    // childrenForAppearance returns a copy of the list, so a hook may add or remove children
    // during the loop.
    for (const auto& child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (transition_ == 0) return;
    const bool appearing = transition_ > 0;
    // The state is settled before the did call, so an override already reads the new isAppeared().
    transition_ = 0;
    appeared_ = appearing;
    if (appearing) {
        viewDidAppear(animated_);
    } else {
        viewDidDisappear(animated_);
    }
    // A child added between begin and end has no transition open and ignores this call.
    for (const auto& child : childrenForAppearance()) child->endAppearanceTransition();
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this || child->parent_ == this) return;
    auto keep = child;
    child->willMoveToParentViewController(this);
    // A child that changes parents gets didMoveToParentViewController(nullptr) from this removal,
    // after the will call for its new parent. No did call for the new parent follows here.
    if (child->parent_) child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = parent_;
    if (!parent) return;
    auto self = weak_from_this().lock();  // the parent's reference may be the last
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
    // Cleared before the hook, so an override already finds no parent.
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*) {}
void ViewController::didMoveToParentViewController(ViewController*) {}

int ViewController::interfaceOrientation() const { return Application::shared().statusBarOrientation(); }

NavigationController* ViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller does not find itself.
    for (ViewController* c = parent_; c; c = c->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(c)) return nav;
    }
    return nullptr;
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem()
{
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setOwner(this);
    }
    return navigationItem_;
}

// For example, 540 x 620 in 768 x 1024 is centred at (114, 202) and ends at 822. Take a status bar
// of 20: a keyboard starting at 760 leaves a band of 740, so the sheet moves to 20 + 60 = 80; one
// starting at 600 leaves 580, too little, and the sheet stands at 20.
gfx::Rect ViewController::formSheetFrame(const gfx::Rect& bounds, gfx::Size size, const std::optional<gfx::Rect>& keyboard)
{
    const gfx::Rect centred{bounds.origin.x + std::floor((bounds.width() - size.width) / 2),
                            bounds.origin.y + std::floor((bounds.height() - size.height) / 2), size.width, size.height};
    if (!keyboard || keyboard->isEmpty() || keyboard->minY() >= centred.maxY()) return centred;
    const double top = bounds.origin.y + Screen::kStatusBarHeight;
    const double band = keyboard->minY() - top;
    const double y = size.height <= band ? top + std::floor((band - size.height) / 2) : top;
    // The minimum matters for tall sheets: one 1000 high in 1024 is centred at 12, and a status
    // bar of 20 would otherwise push it down.
    return {centred.origin.x, std::min(y, centred.origin.y), size.width, size.height};
}

void ViewController::setPreferredContentSize(gfx::Size size)
{
    preferredSize_ = size;
    preferredSizeSet_ = true;
    // A full-screen presentation has a container but no dimming view, so the test of dimming_
    // keeps it from being resized as a sheet.
    if (container_ && dimming_ && container_->superview()) {
        container_->setFrame(formSheetFrame(container_->superview()->bounds(), formSheetSize()));
    }
}

void ViewController::presentViewControlleranimatedcompletion(const std::shared_ptr<ViewController>& controller,
                                                             bool animated, std::function<void()> completion)
{
    // The outermost controller of the containment chain presents, as the toolkit does.
    ViewController* presenter = this;
    while (presenter->parent_) presenter = presenter->parent_;
    // Walking up stops at the containment root and does not follow presenting_, so a controller
    // that is itself presented can present another on top. A refusal returns without calling
    // completion.
    if (!controller || controller.get() == presenter || controller->presenting_ || controller->parent_ ||
        presenter->presented_) {
        ns::logWarning("ViewController: a presentation was refused (one is under way or the controller is shown)");
        return;
    }
    // Reads view_ directly, because view() would load the presenter's view just to ask for its
    // window.
    Window* window = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!window) window = Application::shared().keyWindow().get();
    if (!window) {
        ns::logWarning("ViewController: nothing to present over (no window)");
        return;
    }
    auto keepWindow = std::static_pointer_cast<Window>(window->sharedFromThis());
    // Linked before controller->view() below, which may run loadView and viewDidLoad: those can
    // already see the presenter, and a further request made there is refused.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    const bool full = controller->modalStyle_ == ModalPresentationStyle::FullScreen;
    const gfx::Rect screen = window->bounds();
    const gfx::Rect target = full ? screen : formSheetFrame(screen, controller->formSheetSize());
    if (!full) {
        auto dimming = std::make_shared<View>(screen);
        dimming->setBackgroundColor(gfx::Color::white(0, 0.4));
        dimming->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        // Added before the container, so that the shade lies under the sheet.
        window->addSubview(dimming);
        controller->dimming_ = dimming;
    }
    auto container = std::make_shared<View>(target);
    container->setClipsToBounds(true);
    controller->container_ = container;
    const auto& view = controller->view();
    view->setFrame(container->bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    container->addSubview(view);
    window->addSubview(container);

    auto presenterRef = std::static_pointer_cast<ViewController>(presenter->weak_from_this().lock());
    if (full) presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // The closure holds both controllers, so neither can go away while the animation runs.
    auto finish = [controller, presenterRef, full, completion = std::move(completion)](bool) {
        controller->endAppearanceTransition();
        if (full && presenterRef) presenterRef->endAppearanceTransition();
        if (completion) completion();
    };
    if (!animated) {
        finish(true);
        return;
    }
    // The presented view slides up from below the screen.
    View::performWithoutAnimation([&] { container->setFrame(target.offsetBy(0, screen.maxY() - target.minY())); });
    // The slide starts with the sheet's top at the window's bottom edge: a sheet at 202 in a
    // window 1024 high begins 822 lower.
    View::animate(kPresentationDuration, [&] { container->setFrame(target); }, std::move(finish));
}

void ViewController::dismissViewControllerAnimatedcompletion(bool animated, std::function<void()> completion)
{
    ViewController* presenter = presented_ ? this : nullptr;
    // Climbs from a contained child to the controller that was presented, whose presenting_ names
    // the presenter.
    for (ViewController* c = this; c && !presenter; c = c->parent_) presenter = c->presenting_;
    if (!presenter || !presenter->presented_) return;
    auto presented = presenter->presented_;
    // What the presented controller presents itself goes first, at once.
    if (presented->presented_) presented->dismissViewControllerAnimatedcompletion(false);
    auto presenterRef = std::static_pointer_cast<ViewController>(presenter->weak_from_this().lock());
    const bool full = presented->modalStyle_ == ModalPresentationStyle::FullScreen;
    presented->beginAppearanceTransition(false, animated);
    if (full) presenter->beginAppearanceTransition(true, animated);
    // Views and links are cleared before the appearance calls, the notification and completion, so
    // code run from those finds the presenter free to present again.
    auto finish = [presented, presenterRef, full, completion = std::move(completion)](bool) {
        if (presented->container_) presented->container_->removeFromSuperview();
        if (presented->dimming_) presented->dimming_->removeFromSuperview();
        if (presented->view_) presented->view_->removeFromSuperview();
        presented->container_ = nullptr;
        presented->dimming_ = nullptr;
        // Compared first, so that a different controller presented in the meantime keeps its link.
        if (presenterRef && presenterRef->presented_ == presented) presenterRef->presented_ = nullptr;
        presented->presenting_ = nullptr;
        presented->endAppearanceTransition();
        if (full && presenterRef) presenterRef->endAppearanceTransition();
        ns::NotificationCenter::defaultCenter().postNotificationName(kDismissalDidEndNotification, presented);
        if (completion) completion();
    };
    // Without a container in a view tree there is nothing to slide, so the end comes at once.
    if (!animated || !presented->container_ || !presented->container_->superview()) {
        finish(true);
        return;
    }
    const auto container = presented->container_;
    const double drop = container->superview()->bounds().maxY() - container->frame().minY();
    View::animate(kPresentationDuration, [&] { container->setFrame(container->frame().offsetBy(0, drop)); },
                  std::move(finish));
}

Responder* ViewController::nextResponder() const
{
    // For a presented controller this is the container, not the presenter.
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

}  // namespace ui
