#pragma once

#include <memory>
#include <utility>

#include "app/Controllers/ZKUserInfoViewController.h"

// The embedded web view of one web-app channel (userInfo: the MGTChannel). This body is white.
class ZKWebViewController : public ZKUserInfoViewController {
public:
    const char* className() const override { return "ZKWebViewController"; }
    void initWithChannel(std::shared_ptr<ns::Object> channel) { setUserInfo(ns::Value(std::move(channel))); }
};
