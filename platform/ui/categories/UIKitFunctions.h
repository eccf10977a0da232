#pragma once

#include <string>

#include "platform/graphics/Geometry.h"

// Plain functions about the device, the screen and the locale. Main thread (they read the
// device and screen objects of the view layer); currentLocale may be called from any thread.
namespace UIKitFunctions {

// True only when the device's model string is exactly "iPhone" (so false on the tablet).
bool isPhoneSupported();

// The device orientation's value, or 1 (portrait) when it is unknown (0).
int deviceOrientation();
// Whether the device orientation is landscape left (3) or right (4).
bool isLandscape();

// The screen's fixed portrait bounds (768 x 1024), with width and height exchanged when the
// device orientation is landscape left (3) or right (4): the screen as the user sees it.
gfx::Rect screenBounds();

// The identifier (ICU form, e.g. "zh_Hans") of the locale named by the first entry of the
// "AppleLanguages" list in the standard user defaults; the process's default locale when that
// list is missing or empty.
std::string currentLocale();

}  // namespace UIKitFunctions
