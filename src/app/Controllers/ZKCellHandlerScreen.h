#pragma once

#include <functional>
#include <utility>

#include "platform/foundation/Value.h"

// What the shell hands the list screens it makes by class name (ns::ClassRegistry). Main thread
// only.

// The block a list screen calls with the item the user chose: an object (a contact, a message,
// a room), or an array holding one contact when that contact's avatar was tapped.
using ZKCellHandler = std::function<void(const ns::Value& chosen)>;

// A list screen that the home screen makes by class name for a dock item and hands its cell
// handler.
class ZKCellHandlerScreen {
public:
    virtual void initWithCellHandler(ZKCellHandler handler) { cellHandler_ = std::move(handler); }
    const ZKCellHandler& cellHandler() const { return cellHandler_; }
    void setCellHandler(ZKCellHandler handler) { cellHandler_ = std::move(handler); }

protected:
    ~ZKCellHandlerScreen() = default;

private:
    ZKCellHandler cellHandler_;
};
