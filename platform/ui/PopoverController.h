#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ui {

class PopoverController;
class View;
class ViewController;
class Window;

// Where a popover's arrow may point (combinable); Unknown before it is shown.
enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1u << 0,
    PopoverArrowDirectionDown = 1u << 1,
    PopoverArrowDirectionLeft = 1u << 2,
    PopoverArrowDirectionRight = 1u << 3,
    PopoverArrowDirectionAny = 15u,
    PopoverArrowDirectionUnknown = ~0u,
};

// What a popover asks and tells its delegate when the user taps outside it: should dismiss,
// then, once it is gone, did dismiss. Dismissing it in code tells the delegate nothing.
class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// A controller's view shown in a bubble next to a rectangle of a view, its arrow pointing at
// the rectangle. The bubble goes where the first permitted direction lets it fit (arrow up:
// below the rectangle; down: above; left: to its right; right: to its left), kept inside the
// screen. It lies in a window of its own above the application's windows: a touch outside the
// bubble dismisses it (if the delegate agrees) unless it lands on one of the pass-through views,
// which then get the touch. While shown the popover keeps itself alive; the content controller
// gets the appearance calls. The delegate is held weakly. Main thread only.
class PopoverController : public ns::Object {
public:
    static constexpr double kArrowSize = 13;
    static constexpr double kScreenMargin = 10;
    static constexpr double kAnimationDuration = 0.2;

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController() override;

    const char* className() const override { return "PopoverController"; }

    std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    // The content's size (the content's preferred size until set).
    gfx::Size popoverContentSize() const;
    void setPopoverContentSize(gfx::Size size, bool animated = false);
    std::optional<gfx::Color> backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<gfx::Color> color);
    const std::vector<std::shared_ptr<View>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::shared_ptr<View>> views) { passthrough_ = std::move(views); }

    bool isPopoverVisible() const { return visible_; }
    unsigned popoverArrowDirection() const { return arrow_; }
    // The bubble's frame on the screen, arrow included; null when not shown.
    gfx::Rect popoverFrame() const;

    // Shows the popover pointing at `rect` (in `view`'s coordinates). Shown already: moves it.
    void presentPopoverFromRectinViewpermittedArrowDirectionsanimated(const gfx::Rect& rect, View& view,
                                                                      unsigned directions, bool animated);
    // Takes the popover down; the delegate is not told.
    void dismissPopoverAnimated(bool animated);

    // A touch began outside the bubble (called by the popover's window).
    void handleOutsideTouch();

private:
    class Backdrop;
    void layout();
    void takeDown(bool animated, bool tellDelegate);

    std::weak_ptr<PopoverControllerDelegate> delegate_;
    std::shared_ptr<ViewController> content_;
    std::optional<gfx::Size> size_;
    std::optional<gfx::Color> background_;
    std::vector<std::shared_ptr<View>> passthrough_;
    bool visible_ = false;
    unsigned arrow_ = PopoverArrowDirectionUnknown;
    gfx::Rect anchor_;  // screen coordinates
    unsigned permitted_ = PopoverArrowDirectionAny;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> bubble_;
    std::shared_ptr<PopoverController> keepAlive_;  // while shown
};

}  // namespace ui
