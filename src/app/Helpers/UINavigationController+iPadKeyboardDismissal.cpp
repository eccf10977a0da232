/*
 * Holds the fixed answers about keyboard and rotation; the controller passed in is not consulted,
 * so they are the same for all controllers.
 */
#include "app/Helpers/UINavigationController+iPadKeyboardDismissal.h"

namespace UINavigationControllerKeyboardDismissal {

namespace {

constexpr int kLandscapeRight = 3;
constexpr int kLandscapeLeft = 4;
// Bit n stands for orientation n: 1 << 3 is 8, 1 << 4 is 16, together 24.
constexpr unsigned kLandscapeMask = (1u << kLandscapeRight) | (1u << kLandscapeLeft);

}  // namespace

bool disablesAutomaticKeyboardDismissal(const ui::NavigationController&) { return false; }

bool shouldAutorotateToInterfaceOrientation(const ui::NavigationController&, int orientation)
{
    return orientation == kLandscapeRight || orientation == kLandscapeLeft;
}

bool shouldAutorotate(const ui::NavigationController&) { return true; }

unsigned supportedInterfaceOrientations(const ui::NavigationController&) { return kLandscapeMask; }

}  // namespace UINavigationControllerKeyboardDismissal
