#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/Control.h"

// Blocks attached to control events. A block is kept per control under the event's name, and
// the control itself is registered as a target with an action of that name, which calls
// callActionBlock with the event's value. Main thread only.
namespace UIControlBlock {

using Block = std::function<void(ui::Control& control)>;

// Replaces the block for `event` (a null block removes it).
void handleControlEvent(ui::Control& control, std::uint32_t event, Block block);
// Removes the block for `event` and its action.
void removeHandlerForEvent(ui::Control& control, std::uint32_t event);
// Runs the block kept under eventName(event), if any, with the control.
void callActionBlock(ui::Control& control, std::uint32_t event);

// "UIControlEventTouchDown" for 1, and so on; "description" for any other value.
std::string eventName(std::uint32_t event);
// The reverse; every event (all bits) for any other name.
std::uint32_t eventWithName(std::string_view name);

}  // namespace UIControlBlock
