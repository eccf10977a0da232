#include "platform/ui/categories/UIViewControllerAdditions.h"

#include <cstring>

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace UIViewControllerAdditions {

std::set<std::shared_ptr<ui::ViewController>>& ttCommonControllers()
{
    static auto* controllers = new std::set<std::shared_ptr<ui::ViewController>>();
    return *controllers;
}

std::size_t cleanupCommonControllers()
{
    auto& set = ttCommonControllers();
    std::size_t dropped = 0;
    for (auto it = set.begin(); it != set.end();) {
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
    const bool wasEmpty = set.empty();
    set.insert(controller);
    if (wasEmpty || !timer || !timer->isValid()) {
        if (timer) timer->invalidate();
        timer = dispatch::Timer::make(kCleanupInterval, true, [](dispatch::Timer&) { cleanupCommonControllers(); });
        dispatch::RunLoop::main()->addTimer(timer);
    }
}

}  // namespace UIViewControllerAdditions
