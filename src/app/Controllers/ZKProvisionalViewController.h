#pragma once

#include "platform/ui/ViewController.h"

// The body of a screen still to come: a white view and what the shell hands the screen. The
// shell makes, opens and closes it as it will the screen proper.
class ZKProvisionalViewController : public ui::ViewController {
public:
    const char* className() const override { return "ZKProvisionalViewController"; }
    void viewDidLoad() override;
};
