#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

// Controller conveniences of the kit. Main thread only.
namespace UIViewControllerAdditions {

// How often the common-controller set is cleaned, in seconds.
inline constexpr double kCleanupInterval = 20;

// The process-wide set of common controllers, empty at first.
std::set<std::shared_ptr<ui::ViewController>>& ttCommonControllers();
// Adds the controller unless its class name is "CSViewController". An addition to an empty
// set starts a repeating kCleanupInterval timer on the main loop (replacing any earlier one)
// whose pass drops the controllers that nothing but the set holds any more.
void ttAddCommonController(const std::shared_ptr<ui::ViewController>& controller);
// One clean-up pass (what the timer runs); returns how many controllers were dropped.
std::size_t cleanupCommonControllers();

// The controller before (after) `controller` in its navigation controller's stack; null when
// there is none, the stack holds one controller, or the controller is first (last).
ui::ViewController* ttPreviousViewController(const ui::ViewController& controller);
ui::ViewController* nextViewController(const ui::ViewController& controller);
// Pushes `controller` onto the navigation controller, when there is one (the transition
// name is not used).
void addSubcontrolleranimatedtransition(ui::ViewController& controller,
                                        const std::shared_ptr<ui::ViewController>& subcontroller, bool animated,
                                        int transition);
// Pops the navigation controller's top controller (animated by default).
void removeFromSupercontroller(ui::ViewController& controller);
void removeFromSupercontrollerAnimated(ui::ViewController& controller, bool animated);
// Dismisses the modal controller, animated.
void dismissModalViewController(ui::ViewController& controller);
// Shows or hides the status bar (a fade when animated) and sets the navigation bar's alpha to
// 1 or 0, inside a 0.25-second animation when animated.
void showBarsanimated(ui::ViewController& controller, bool show, bool animated);

inline bool canContainControllers(const ui::ViewController&) { return false; }
inline bool canBeTopViewController(const ui::ViewController&) { return true; }
inline ui::ViewController* topSubcontroller(const ui::ViewController&) { return nullptr; }
inline void bringControllerToFront(ui::ViewController&, ui::ViewController*, bool) {}
inline std::string keyForSubcontroller(ui::ViewController&, ui::ViewController*) { return {}; }
inline ui::ViewController* subcontrollerForKey(ui::ViewController&, const std::string&) { return nullptr; }
inline bool persistView(ui::ViewController&, ui::View*) { return true; }
inline void restoreView(ui::ViewController&, ui::View*) {}
inline void persistNavigationPath(ui::ViewController&) {}
inline void delayDidEnd(ui::ViewController&) {}

}  // namespace UIViewControllerAdditions
