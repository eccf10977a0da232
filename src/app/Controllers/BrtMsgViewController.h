#pragma once

#include <memory>
#include <utility>

#include "app/Controllers/ZKUserInfoViewController.h"

// The detail of a broadcast with its replies (userInfo: the CEIMBrtMsg). This body is white.
class BrtMsgViewController : public ZKUserInfoViewController {
public:
    const char* className() const override { return "BrtMsgViewController"; }
    void initWithBrtMsg(std::shared_ptr<ns::Object> brtMsg) { setUserInfo(ns::Value(std::move(brtMsg))); }
};
