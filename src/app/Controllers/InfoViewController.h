#pragma once

#include <memory>
#include <utility>

#include "app/Controllers/ZKUserInfoViewController.h"

// The card of a contact (userInfo: an array holding the CEIMContact). Style 12 is the card the
// home screen opens in its detail column. This body is white.
class InfoViewController : public ZKUserInfoViewController {
public:
    const char* className() const override { return "InfoViewController"; }
    void initWithObjectstyle(std::shared_ptr<ns::Object> contact, int style)
    {
        setUserInfo(ns::Value(ns::Array{ns::Value(std::move(contact))}));
        style_ = style;
    }
    int style() const { return style_; }

private:
    int style_ = 0;
};
