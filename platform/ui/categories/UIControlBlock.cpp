/*
 * Gives a control one stored function per event name. handleControlEvent puts the block in a table
 * associated with the control and, when the name has no block yet, registers the control as its
 * own target. When that action fires, callActionBlock looks the block up again by name and runs
 * it. Table entry and target are separate records, so removeHandlerForEvent has to undo both.
 */
#include "platform/ui/categories/UIControlBlock.h"

#include <map>

#include "platform/foundation/Object.h"

namespace UIControlBlock {

namespace {

struct NamedEvent {
    std::string_view name;
    std::uint32_t value;
};

// Both lookups scan this list from the top and compare the whole value, so a mask that combines
// several events matches only when that exact combination is listed.
constexpr NamedEvent kEvents[] = {
    {"UIControlEventTouchDown", ui::ControlEventTouchDown},
    {"UIControlEventTouchDownRepeat", ui::ControlEventTouchDownRepeat},
    {"UIControlEventTouchDragInside", ui::ControlEventTouchDragInside},
    {"UIControlEventTouchDragOutside", ui::ControlEventTouchDragOutside},
    {"UIControlEventTouchDragEnter", ui::ControlEventTouchDragEnter},
    {"UIControlEventTouchDragExit", ui::ControlEventTouchDragExit},
    {"UIControlEventTouchUpInside", ui::ControlEventTouchUpInside},
    {"UIControlEventTouchUpOutside", ui::ControlEventTouchUpOutside},
    {"UIControlEventTouchCancel", ui::ControlEventTouchCancel},
    {"UIControlEventAllTouchEvents", ui::ControlEventAllTouchEvents},
    {"UIControlEventValueChanged", ui::ControlEventValueChanged},
    {"UIControlEventEditingDidBegin", ui::ControlEventEditingDidBegin},
    {"UIControlEventEditingChanged", ui::ControlEventEditingChanged},
    {"UIControlEventEditingDidEnd", ui::ControlEventEditingDidEnd},
    {"UIControlEventEditingDidEndOnExit", ui::ControlEventEditingDidEndOnExit},
    {"UIControlEventAllEditingEvents", ui::ControlEventAllEditingEvents},
    {"UIControlEventApplicationReserved", ui::ControlEventApplicationReserved},
    {"UIControlEventSystemReserved", ui::ControlEventSystemReserved},
    {"UIControlEventAllEvents", ui::ControlEventAllEvents},
};

constexpr const char* kTableKey = "UIControlBlock.blocks";

// The per-control table of blocks by event name, kept as an associated value.
class BlockTable : public ns::Object {
public:
    const char* className() const override { return "UIControlBlockTable"; }
    std::map<std::string, Block> blocks;
};

// With create false, a control without a table yields null and stays untouched, which suits
// removing and calling; with create true, an empty table is attached first.
std::shared_ptr<BlockTable> table(ui::Control& control, bool create)
{
    auto existing = control.associatedValue(kTableKey).objectAs<BlockTable>();
    if (existing || !create) return existing;
    auto made = std::make_shared<BlockTable>();
    // Stored as the base type; objectAs above recovers the derived type on the next lookup.
    control.setAssociatedValue(kTableKey, ns::Value(std::static_pointer_cast<ns::Object>(made)));
    return made;
}

}  // namespace

std::string eventName(std::uint32_t event)
{
    for (const auto& e : kEvents) {
        if (e.value == event) return std::string(e.name);
    }
    return "description";
}

std::uint32_t eventWithName(std::string_view name)
{
    for (const auto& e : kEvents) {
        if (e.name == name) return e.value;
    }
    return ui::ControlEventAllEvents;
}

void handleControlEvent(ui::Control& control, std::uint32_t event, Block block)
{
    if (!block) {
        removeHandlerForEvent(control, event);
        return;
    }
    const std::string name = eventName(event);
    auto blocks = table(control, true);
    // Has to be read before the assignment below, because operator[] inserts the name and would
    // make it look registered.
    const bool registered = blocks->blocks.count(name) > 0;
    blocks->blocks[name] = std::move(block);
    // The action already in place fetches the block at call time, so it picks up the replacement
    // without a second target.
    if (registered) return;
    // The action "method" named like the event calls back with the event's value.
    control.addTarget(&control, name, event, [event](ui::Control& sender, const ui::Event*) {
        callActionBlock(sender, event);
    });
}

void removeHandlerForEvent(ui::Control& control, std::uint32_t event)
{
    // Must be the same string that handleControlEvent used, since it identifies both the table
    // entry and the action.
    const std::string name = eventName(event);
    if (auto blocks = table(control, false)) blocks->blocks.erase(name);
    control.removeTarget(&control, name, event);
}

void callActionBlock(ui::Control& control, std::uint32_t event)
{
    auto blocks = table(control, false);
    if (!blocks) return;
    auto it = blocks->blocks.find(eventName(event));
    if (it == blocks->blocks.end()) return;
    const Block block = it->second;  // the block may remove itself
    block(control);
}

}  // namespace UIControlBlock
