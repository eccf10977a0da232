#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

// Describes one hosted management app: its id and the service it talks to (not owned). Nothing
// in the system makes one.
class app_template : public ns::Object {
public:
    explicit app_template(std::optional<std::string> appid = std::nullopt) : appid_(std::move(appid)) {}
    const char* className() const override { return "app_template"; }

    const std::optional<std::string>& appid() const { return appid_; }
    // Not owned: a weak reference to whatever service the app uses.
    std::shared_ptr<ns::Object> mgtService() const { return mgtService_.lock(); }
    void setMgtService(const std::shared_ptr<ns::Object>& service) { mgtService_ = service; }

private:
    std::optional<std::string> appid_;
    std::weak_ptr<ns::Object> mgtService_;
};
