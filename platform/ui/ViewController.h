#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Responder.h"

namespace ui {

class View;

// Owns one screen's view and hears when it appears and disappears.
//
// The view is made on first use of view(): loadView (a plain view the size of the screen
// unless overridden), then viewDidLoad. Appearance calls come in pairs (will, then did) from
// the window that shows the controller as its root and from parents that contain it; a
// parent passes them on to its children. Held by std::shared_ptr; a parent keeps its
// children alive. Main thread only.
class ViewController : public Responder {
public:
    ViewController();
    ~ViewController() override;

    const char* className() const override { return "ViewController"; }

    // The view, loaded on first use.
    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View> view);
    bool isViewLoaded() const { return view_ != nullptr; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // Overridables. loadView must set a view (setView); the others default to nothing.
    virtual void loadView();
    virtual void viewDidLoad();
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    // Sends the will-appear (appearing) or will-disappear call now and the matching did call
    // at endAppearanceTransition; repeated begins without an end are ignored. Passed on to
    // the children.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Whether the view is on screen as far as the appearance calls tell.
    bool isAppeared() const { return appeared_; }

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    // Adds `child` (removing it from another parent first); calls child->willMoveToParent(this).
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Removes this controller from its parent; calls didMoveToParent(nullptr).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent);
    virtual void didMoveToParentViewController(ViewController* parent);

    // The interface orientation (the application's status bar orientation).
    int interfaceOrientation() const;

    // The view's superview, else the parent controller.
    Responder* nextResponder() const override;

private:
    std::shared_ptr<View> view_;
    std::string title_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    bool appeared_ = false;
    int transition_ = 0;  // 0 none, 1 appearing, -1 disappearing
    bool animated_ = false;
};

}  // namespace ui
