#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvtest {

// One pixel of an X display's screen as it shows now (whatever window lies there), read from the
// root window: 0xRRGGBB, or nothing when the display cannot be opened or read.
std::optional<std::uint32_t> screenPixel(const std::string& display, int x, int y);

// Asks a top-level window of the display to close, as a window manager's close button does (the
// WM_DELETE_WINDOW message). False when the display cannot be opened or the message not sent.
bool askWindowToClose(const std::string& display, unsigned long window);

}  // namespace kvtest
