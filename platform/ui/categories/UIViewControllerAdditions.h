#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

// Controller conveniences of the kit that need no navigation stack. Main thread only.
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
