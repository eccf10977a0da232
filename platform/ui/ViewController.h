#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class NavigationController;
class NavigationItem;
class View;

// How a presented controller is shown (the toolkit's numbering). Styles other than full
// screen and form sheet show as a form sheet.
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };

// Edges under which a controller's view may extend (below translucent bars), combinable.
enum RectEdges : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4,
                            RectEdgeRight = 8, RectEdgeAll = 15 };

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

    // --- Navigation.
    // The nearest navigation controller among the parents; null when none.
    NavigationController* navigationController() const;
    // What the navigation bar shows for this controller, made on first use (its title follows
    // the controller's until set).
    const std::shared_ptr<NavigationItem>& navigationItem();
    unsigned edgesForExtendedLayout() const { return edges_; }
    void setEdgesForExtendedLayout(unsigned edges) { edges_ = edges; }

    // --- Presentation.
    // Shows `controller` over this one's window: full screen (this controller's view is
    // covered and gets disappear calls) or as a centred form sheet of preferredContentSize over
    // a dimmed screen (this controller gets no calls). The calls come in the toolkit's order:
    // will disappear (full screen), will appear, then, once shown (after kPresentationDuration
    // when animated), did appear, did disappear (full screen) and `completion`. A controller
    // presents one at a time: a second request while one is presented is refused.
    static constexpr double kPresentationDuration = 0.3;
    void presentViewControlleranimatedcompletion(const std::shared_ptr<ViewController>& controller, bool animated,
                                                 std::function<void()> completion = {});
    // Takes down what this controller presents, or, when it presents nothing, the presentation
    // it belongs to (called on the presented controller or one of its children); the calls
    // mirror presenting, then kDismissalDidEndNotification, then `completion`. Nothing happens
    // when there is nothing to dismiss.
    void dismissViewControllerAnimatedcompletion(bool animated, std::function<void()> completion = {});
    // Posted on the main thread once a presentation is taken down (its view gone, its
    // appearance calls made), with the controller that was presented as the object. Only the
    // top controller of a presented navigation controller hears the appearance calls; the
    // controllers under it learn of the end from this notification.
    static constexpr const char* kDismissalDidEndNotification = "UIViewControllerDismissalDidEndNotification";
    // The older forms.
    void presentModalViewControlleranimated(const std::shared_ptr<ViewController>& controller, bool animated)
    {
        presentViewControlleranimatedcompletion(controller, animated);
    }
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimatedcompletion(animated); }
    const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    // The size of a form sheet showing this controller (540 x 620 until set). A change while
    // shown resizes the sheet about its centre.
    gfx::Size preferredContentSize() const { return preferredSize_; }
    void setPreferredContentSize(gfx::Size size);
    // The size of the form sheet this controller is presented in: its preferred content size
    // (a navigation controller adds its bar to a size that was set).
    virtual gfx::Size formSheetSize() const { return preferredSize_; }
    // Where a form sheet of `size` stands in `bounds` (the window's): centred, or, with a
    // keyboard whose frame (same coordinates) reaches into the centred sheet, moved up: centred
    // in the band between the status bar and the keyboard when it fits there, else just below
    // the status bar (its lower part then stays under the keyboard). Never lower than centred.
    static gfx::Rect formSheetFrame(const gfx::Rect& bounds, gfx::Size size,
                                    const std::optional<gfx::Rect>& keyboard = std::nullopt);
    // The view holding a presented controller's view (the sheet, or the full-screen
    // container); null when this controller is not presented.
    const std::shared_ptr<View>& presentationContainerView() const { return container_; }

    // The view's superview, else the parent controller.
    Responder* nextResponder() const override;

protected:
    // Whether the preferred content size was set (not the default).
    bool preferredContentSizeSet() const { return preferredSizeSet_; }
    // The children that hear this controller's appearance calls: all of them by default (a
    // navigation controller: only the top one).
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const { return children_; }

private:
    std::shared_ptr<View> view_;
    std::string title_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<NavigationItem> navigationItem_;
    unsigned edges_ = RectEdgeAll;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;  // the presenter keeps this controller alive
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    gfx::Size preferredSize_{540, 620};
    bool preferredSizeSet_ = false;
    std::shared_ptr<View> container_;  // while presented
    std::shared_ptr<View> dimming_;    // a form sheet's shade
    bool appeared_ = false;
    int transition_ = 0;  // 0 none, 1 appearing, -1 disappearing
    bool animated_ = false;
};

}  // namespace ui
