/*
 * Ties a handler to the default notification centre for this object's lifetime; `this` is the
 * observer key, so the destructor can remove the registration without storing anything.
 */
#include "platform/ui/MemoryWarningObserver.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace ui {

MemoryWarningObserver::MemoryWarningObserver(std::function<void()> handler)
{
    ns::NotificationCenter::defaultCenter().addObserver(
        this, [handler = std::move(handler)](const ns::Notification&) { handler(); },
        Application::kDidReceiveMemoryWarningNotification);
}

MemoryWarningObserver::~MemoryWarningObserver()
{
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace ui
