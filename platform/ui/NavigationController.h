#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class NavigationBar;
class NavigationController;

// What a navigation controller tells its delegate as a controller comes on top: will show
// (after the controllers' will-appear and will-disappear calls), then, once it is shown, did
// show (after their did calls). Every method is optional.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerwillShowViewControlleranimated(NavigationController&, ViewController&, bool) {}
    virtual void navigationControllerdidShowViewControlleranimated(NavigationController&, ViewController&, bool) {}
};

// A stack of controllers of which the top one shows under a navigation bar (the bar shows the
// stack's navigation items; its back button pops). The stack's controllers are its children;
// only the top one hears the appearance calls. While the navigation controller is on screen a
// change of top controller gives, in order: the old top's will disappear, the new top's will
// appear, the delegate's will show, then (after kTransitionDuration when animated) the old top's
// did disappear, the new top's did appear and the delegate's did show. Off screen the stack
// changes silently. When the navigation controller itself appears, the delegate hears will
// show and did show for the top controller, each before that controller's own call. The delegate is held weakly. Main thread only.
class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.3;

    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;

    const char* className() const override { return "NavigationController"; }

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    // Replaces the stack (controllers already in it stay; a controller twice is kept once).
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    // Puts `controller` on top; one already in the stack or in another container is refused.
    void pushViewControlleranimated(const std::shared_ptr<ViewController>& controller, bool animated);
    // Takes the top controller off and returns it; the root stays (null then).
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Pops down to the root (to `controller`); returns the controllers taken off, bottom first.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewControlleranimated(const ViewController* controller,
                                                                            bool animated);

    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // What the user sees: the controller the top one presents, else the top one.
    std::shared_ptr<ViewController> visibleViewController() const;

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    // A set preferred content size is what the top controller gets below the bar: the sheet
    // is taller by the bar while the bar shows.
    gfx::Size formSheetSize() const override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Lays out the bar and the top controller's view (under the bar unless the bar is
    // translucent and the controller extends under top bars).
    void layoutContent();

protected:
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    // Makes `stack` the stack with `top` taking over from `previous` on screen.
    void transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated);

    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> shownView_;  // the view of the controller on screen
    bool barHidden_ = false;
};

}  // namespace ui
