#pragma once

#include "app/Controllers/ZKComposeViewController.h"

// The chat of one room (userInfo: the CEIMMUCRoom). This body is white.
class ZKMucViewController : public ZKComposeViewController {
public:
    const char* className() const override { return "ZKMucViewController"; }
};
