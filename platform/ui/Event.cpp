/*
 * Keeps the touches it is given and filters them by exact view pointer: a subview's touch does not
 * match, and null picks touches without a view.
 */
#include "platform/ui/Event.h"

#include "platform/ui/Touch.h"

namespace ui {

Event::Event(double timestamp, std::vector<std::shared_ptr<Touch>> allTouches)
    : timestamp_(timestamp), touches_(std::move(allTouches))
{
}

std::vector<std::shared_ptr<Touch>> Event::touchesForView(const View* view) const
{
    std::vector<std::shared_ptr<Touch>> out;
    for (const auto& t : touches_) {
        if (t->view().get() == view) out.push_back(t);
    }
    return out;
}

}  // namespace ui
