/*
 * Climbs the superviews until one has a view controller as its next responder. The result shares
 * ownership through shared_from_this, so the controller must already be held by a shared_ptr.
 */
#include "app/Helpers/UIView+ZKHelpers.h"

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace UIViewZKHelpers {

std::shared_ptr<ui::ViewController> viewController(const ui::View& view)
{
    for (const ui::View* ancestor = view.superview(); ancestor; ancestor = ancestor->superview()) {
        if (auto* controller = dynamic_cast<ui::ViewController*>(ancestor->nextResponder()))
            return std::static_pointer_cast<ui::ViewController>(controller->shared_from_this());
    }
    return nullptr;
}

}  // namespace UIViewZKHelpers
