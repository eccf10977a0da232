#pragma once

namespace ui {
class NavigationController;
}

// What every navigation controller of the application answers about its keyboard and its
// turning. Main thread only.
namespace UINavigationControllerKeyboardDismissal {

// False: a form sheet's keyboard goes as soon as its text field stops editing.
bool disablesAutomaticKeyboardDismissal(const ui::NavigationController& controller);
// True for the two landscape interface orientations (3 and 4) only.
bool shouldAutorotateToInterfaceOrientation(const ui::NavigationController& controller, int orientation);
bool shouldAutorotate(const ui::NavigationController& controller);
// The landscape mask (24: left and right).
unsigned supportedInterfaceOrientations(const ui::NavigationController& controller);

}  // namespace UINavigationControllerKeyboardDismissal
