#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvtest {

// One pixel of an X display's screen as it shows now (whatever window lies there), read from the
// root window: 0xRRGGBB, or nothing when the display cannot be opened or read.
std::optional<std::uint32_t> screenPixel(const std::string& display, int x, int y);

}  // namespace kvtest
