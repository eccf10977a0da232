/*
 * Keeps the single device object, created on first use, and posts the orientation notification
 * only after a differing value is stored.
 */
#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"

namespace ui {

Device& Device::currentDevice()
{
    static Device device;
    return device;
}

void Device::setOrientation(DeviceOrientation orientation)
{
    if (orientation == orientation_) return;
    orientation_ = orientation;
    ns::NotificationCenter::defaultCenter().postNotificationName(kOrientationDidChangeNotification);
}

}  // namespace ui
