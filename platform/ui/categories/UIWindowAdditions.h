#pragma once

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// First-responder search in a window's view tree. Main thread only.
namespace UIWindowAdditions {

// findFirstResponderInView on the window.
ui::View* findFirstResponder(ui::Window& window);
// The view if it is the first responder, else for each subview in order the subview itself
// if it is, else the result of searching it; null if none.
ui::View* findFirstResponderInView(ui::View& view);

}  // namespace UIWindowAdditions
