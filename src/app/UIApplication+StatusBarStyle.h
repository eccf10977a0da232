#pragma once

namespace ui {
class Application;
}

// The running system's version as a number (the device's systemVersion), read once per process;
// the screens compare it with 7 and 8.
double DeviceSystemVersion();

// The application's status-bar style, fixed for the whole process.
namespace UIApplicationStatusBarStyle {

// 1 (light content) from system 7.0 on, 0 (default) before.
int statusBarStyle();
// Installs the rule on the application: its statusBarStyle answers statusBarStyle() above, and
// setStatusBarStyleanimated changes nothing, so no screen changes the style with that call.
void install(ui::Application& app);

}  // namespace UIApplicationStatusBarStyle
