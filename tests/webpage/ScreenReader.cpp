#include "tests/webpage/ScreenReader.h"

// Xlib's macros (None, Status, ...) stay in this file: it is compiled on its own.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvtest {

std::optional<std::uint32_t> screenPixel(const std::string& display, int x, int y)
{
    Display* x11 = XOpenDisplay(display.c_str());
    if (!x11) return std::nullopt;
    std::optional<std::uint32_t> pixel;
    // What the screen shows: the root window's contents include the windows mapped over it.
    if (XImage* image = XGetImage(x11, DefaultRootWindow(x11), x, y, 1, 1, AllPlanes, ZPixmap)) {
        pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(x11);
    return pixel;
}

}  // namespace kvtest
