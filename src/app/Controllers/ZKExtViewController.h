#pragma once

#include "app/Controllers/ZKComposeViewController.h"

// The detail of a system or application message (userInfo: the CEIMSysMsg). This body is white.
class ZKExtViewController : public ZKComposeViewController {
public:
    const char* className() const override { return "ZKExtViewController"; }
};
