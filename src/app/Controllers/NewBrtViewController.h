#pragma once

#include <memory>
#include <utility>

#include "app/Controllers/ZKUserInfoViewController.h"

// The broadcast composer: a new broadcast, or one to send again (userInfo: that CEIMBrtMsg,
// null for a new one). This body is white.
class NewBrtViewController : public ZKUserInfoViewController {
public:
    const char* className() const override { return "NewBrtViewController"; }
    void initWithBrtMsg(std::shared_ptr<ns::Object> brtMsg)
    {
        setUserInfo(brtMsg ? ns::Value(std::move(brtMsg)) : ns::Value());
    }
};
