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

bool askWindowToClose(const std::string& display, unsigned long window)
{
    Display* x11 = XOpenDisplay(display.c_str());
    if (!x11) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x11, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x11, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x11, window, False, NoEventMask, &event) != 0;
    XSync(x11, False);
    XCloseDisplay(x11);
    return sent;
}

}  // namespace kvtest
