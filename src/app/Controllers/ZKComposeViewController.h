#pragma once

#include <memory>
#include <string>

#include "app/Controllers/ZKUserInfoViewController.h"

// The base of the single-chat, room and system-message screens: it shows the conversation of one
// object, kept as its userInfo. This body is white.
class ZKComposeViewController : public ZKUserInfoViewController {
public:
    const char* className() const override { return "ZKComposeViewController"; }

    // The conversation's object: a CEIMContact, a CEIMMUCRoom or a CEIMSysMsg.
    void initWithObject(std::shared_ptr<ns::Object> object) { setUserInfo(ns::Value(std::move(object))); }

    // An address from a tapped link or location in a message. This body acts on none.
    virtual void openURL(const std::string& address) { (void)address; }
};
