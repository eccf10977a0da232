#pragma once

#include "app/Controllers/ZKProvisionalViewController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"

// The partner-company list of the dock's partner item; it calls its cell handler with a contact chosen, or with an array holding the contact whose avatar was tapped.
// This body is white and keeps the cell handler the home screen hands it.
class ZKUNCompanyController : public ZKProvisionalViewController, public ZKCellHandlerScreen {
public:
    const char* className() const override { return "ZKUNCompanyController"; }
};
