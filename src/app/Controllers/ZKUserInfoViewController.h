#pragma once

#include <string_view>
#include <utility>

#include "app/Controllers/ZKProvisionalViewController.h"
#include "platform/foundation/Value.h"

// A screen that shows one object and keeps it as its userInfo. The shell reads it by key
// ("userInfo", then the object's own keys) to tell which conversation, message or card is on
// screen, from any thread: it is set once, before the screen is shown.
class ZKUserInfoViewController : public ZKProvisionalViewController {
public:
    const char* className() const override { return "ZKUserInfoViewController"; }

    const ns::Value& userInfo() const { return userInfo_; }
    void setUserInfo(ns::Value userInfo) { userInfo_ = std::move(userInfo); }

    ns::Value valueForKey(std::string_view key) const override;

private:
    ns::Value userInfo_;
};
