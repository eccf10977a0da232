/*
 * Searches a view tree depth first, parents before children and siblings in order, and stops at
 * the first view that is first responder.
 */
#include "platform/ui/categories/UIWindowAdditions.h"

namespace UIWindowAdditions {

ui::View* findFirstResponder(ui::Window& window) { return findFirstResponderInView(window); }

ui::View* findFirstResponderInView(ui::View& view)
{
    if (view.isFirstResponder()) return &view;
    for (const auto& sub : view.subviews()) {
        if (sub->isFirstResponder()) return sub.get();
        if (ui::View* found = findFirstResponderInView(*sub)) return found;
    }
    return nullptr;
}

}  // namespace UIWindowAdditions
