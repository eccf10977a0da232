#pragma once

#include <memory>
#include <utility>

#include "app/Controllers/ZKComposeViewController.h"

// The single chat with one contact (userInfo: the CEIMContact). This body is white.
class ZKSucViewController : public ZKComposeViewController {
public:
    const char* className() const override { return "ZKSucViewController"; }

    // The peer CEIMContact and the CEIMSUCMsg chosen in the list.
    void initWithObjectwithMsg(std::shared_ptr<ns::Object> contact, std::shared_ptr<ns::Object> msg)
    {
        initWithObject(std::move(contact));
        msg_ = std::move(msg);
    }
    const std::shared_ptr<ns::Object>& msg() const { return msg_; }

private:
    std::shared_ptr<ns::Object> msg_;
};
