#pragma once

#include "app/Controllers/ZKProvisionalViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"

// The recent-message list (chats, broadcasts, system and application messages) of the dock's messages item; it calls its cell handler with the conversation chosen.
// This body is white and keeps the cell handler the home screen hands it.
class ZKMsgViewController : public ZKProvisionalViewController, public ZKCellHandlerScreen {
public:
    const char* className() const override { return "ZKMsgViewController"; }
};
