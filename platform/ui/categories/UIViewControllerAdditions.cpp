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
    static bool timerStarted = false;
    ttCommonControllers().insert(controller);
    if (!timerStarted) {
        timerStarted = true;
        dispatch::RunLoop::main()->addTimer(
            dispatch::Timer::make(kCleanupInterval, true, [](dispatch::Timer&) { cleanupCommonControllers(); }));
    }
}

}  // namespace UIViewControllerAdditions
