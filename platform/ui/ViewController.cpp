#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    if (view_ && view_->owningViewController() == this) view_->setOwningViewController(nullptr);
    for (const auto& child : children_) child->parent_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::mainScreen().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view)
{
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
    if (transition_ != 0 || appearing == appeared_) return;
    transition_ = appearing ? 1 : -1;
    animated_ = animated;
    if (appearing) {
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
    const auto children = children_;
    for (const auto& child : children) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (transition_ == 0) return;
    const bool appearing = transition_ > 0;
    transition_ = 0;
    appeared_ = appearing;
    if (appearing) {
        viewDidAppear(animated_);
    } else {
        viewDidDisappear(animated_);
    }
    const auto children = children_;
    for (const auto& child : children) child->endAppearanceTransition();
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this || child->parent_ == this) return;
    auto keep = child;
    child->willMoveToParentViewController(this);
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
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*) {}
void ViewController::didMoveToParentViewController(ViewController*) {}

int ViewController::interfaceOrientation() const { return Application::shared().statusBarOrientation(); }

Responder* ViewController::nextResponder() const
{
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

}  // namespace ui
