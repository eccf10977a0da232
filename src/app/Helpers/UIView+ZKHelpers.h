#pragma once

#include <memory>

namespace ui {
class View;
class ViewController;
}  // namespace ui

// Tree lookups on views. Main thread only.
namespace UIViewZKHelpers {

// The nearest view controller above the view: the controller of the first ancestor, from the
// superview upwards, that is a controller's root view. The view's own controller is not asked,
// so a controller's root view answers the controller of an enclosing view. Null when none.
std::shared_ptr<ui::ViewController> viewController(const ui::View& view);

}  // namespace UIViewZKHelpers
