/*
 * Keeps selected view controllers alive in one process-wide set and offers shortcuts for moving
 * through a controller's navigation stack and showing its bars. ttAddCommonController fills the
 * set and makes sure a repeating timer is running, whose passes release the entries that have no
 * other owner. The stack shortcuts work through the controller's navigation controller, and do
 * nothing or return null without one.
 */
#include "platform/ui/categories/UIViewControllerAdditions.h"

#include <cstring>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace UIViewControllerAdditions {

std::set<std::shared_ptr<ui::ViewController>>& ttCommonControllers()
{
    // Allocated once and not deleted, so no static destructor releases the controllers while the
    // process exits.
    static auto* controllers = new std::set<std::shared_ptr<ui::ViewController>>();
    return *controllers;
}

std::size_t cleanupCommonControllers()
{
    auto& set = ttCommonControllers();
    std::size_t dropped = 0;
    for (auto it = set.begin(); it != set.end();) {
        // A count of 1 means the set's own pointer is the last strong one; weak pointers do not
        // count. A controller also held elsewhere has at least 2 and stays.
        if (it->use_count() == 1) {
            it = set.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

void ttAddCommonController(const std::shared_ptr<ui::ViewController>& controller)
{
    if (!controller || std::strcmp(controller->className(), "CSViewController") == 0) return;
    // The clean-up timer runs while the set holds controllers: an addition to an empty set
    // starts it afresh (on the clock in use now), replacing one left from an earlier filling.
    static auto* timerHolder = new std::shared_ptr<dispatch::Timer>();  // kept until exit, as the set
    auto& timer = *timerHolder;
    auto& set = ttCommonControllers();
    // Read before the insert, after which the set could no longer be empty.
    const bool wasEmpty = set.empty();
    set.insert(controller);
    // A pass that empties the set leaves the timer running, so the next addition finds wasEmpty
    // true and replaces it. Adding a controller already present changes neither the set nor a
    // valid timer.
    if (wasEmpty || !timer || !timer->isValid()) {
        if (timer) timer->invalidate();
        timer = dispatch::Timer::make(kCleanupInterval, true, [](dispatch::Timer&) { cleanupCommonControllers(); });
        dispatch::RunLoop::main()->addTimer(timer);
    }
}

// The controller `step` places from `controller` in its navigation stack; null when none.
static ui::ViewController* neighbour(const ui::ViewController& controller, int step)
{
    ui::NavigationController* nav = controller.navigationController();
    if (!nav || nav->viewControllers().size() < 2) return nullptr;
    const auto& stack = nav->viewControllers();
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (stack[i].get() != &controller) continue;
        // Signed, so that stepping back from index 0 gives -1 and fails the range check instead of
        // wrapping round. In a stack of 3, index 2 with step 1 gives 3, also null.
        const auto j = static_cast<std::ptrdiff_t>(i) + step;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(stack.size())) return nullptr;
        return stack[static_cast<std::size_t>(j)].get();
    }
    return nullptr;
}

ui::ViewController* ttPreviousViewController(const ui::ViewController& controller) { return neighbour(controller, -1); }

ui::ViewController* nextViewController(const ui::ViewController& controller) { return neighbour(controller, 1); }

void addSubcontrolleranimatedtransition(ui::ViewController& controller,
                                        const std::shared_ptr<ui::ViewController>& subcontroller, bool animated, int)
{
    if (auto* nav = controller.navigationController()) nav->pushViewControlleranimated(subcontroller, animated);
}

void removeFromSupercontroller(ui::ViewController& controller) { removeFromSupercontrollerAnimated(controller, true); }

void removeFromSupercontrollerAnimated(ui::ViewController& controller, bool animated)
{
    if (auto* nav = controller.navigationController()) nav->popViewControllerAnimated(animated);
}

void dismissModalViewController(ui::ViewController& controller) { controller.dismissModalViewControllerAnimated(true); }

void showBarsanimated(ui::ViewController& controller, bool show, bool animated)
{
    // Done before the navigation check, so the status bar changes even for a controller outside
    // any stack.
    ui::Application::shared().setStatusBarHiddenwithAnimation(!show, animated ? 1 : 0);
    ui::NavigationController* nav = controller.navigationController();
    if (!nav) return;
    auto bar = nav->navigationBar();
    const double alpha = show ? 1 : 0;
    if (animated) {
        ui::View::animate(0.25, [&] { bar->setAlpha(alpha); });
    } else {
        bar->setAlpha(alpha);
    }
}

}  // namespace UIViewControllerAdditions
