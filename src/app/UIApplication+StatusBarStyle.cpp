/*
 * Reads the system version as a number and makes the application's status-bar style depend on it.
 */
#include "app/UIApplication+StatusBarStyle.h"

#include <cstdlib>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

double DeviceSystemVersion()
{
    // strtod stops at the second dot, so "7.1.2" gives 7.1; text without a leading number gives 0.
    static const double version = std::strtod(ui::Device::currentDevice().systemVersion().c_str(), nullptr);
    return version;
}

namespace UIApplicationStatusBarStyle {

int statusBarStyle() { return DeviceSystemVersion() >= 7.0 ? 1 : 0; }

void install(ui::Application& app) { app.setStatusBarStyleRule([] { return statusBarStyle(); }); }

}  // namespace UIApplicationStatusBarStyle
