#pragma once

#include "app/Controllers/ZKProvisionalViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"

// The room list of the dock's rooms item; it calls its cell handler with the room chosen.
// This body is white and keeps the cell handler the home screen hands it.
class MucMsgViewController : public ZKProvisionalViewController, public ZKCellHandlerScreen {
public:
    const char* className() const override { return "MucMsgViewController"; }
};
