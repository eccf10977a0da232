#pragma once

#include <memory>
#include <vector>

#include "app/Controllers/ZKProvisionalViewController.h"

namespace ui {
class View;
}
class MGTChannel;

// The panel of web-app channels behind the home screen's detail column. This body is white: it
// keeps the channels it is handed and has no buttons yet.
class AppPanelViewController : public ZKProvisionalViewController {
public:
    AppPanelViewController();
    ~AppPanelViewController() override;
    const char* className() const override { return "AppPanelViewController"; }

    using Channels = std::vector<std::shared_ptr<MGTChannel>>;
    void initWithChannel(Channels channels);
    void setChannelArray(Channels channels);
    const Channels& channelArray() const { return channels_; }
    // The panel's frame view, shown while the app manager is open; made on first use.
    const std::shared_ptr<ui::View>& borderView();
    // Ends the edit (shaking) mode; this body has none.
    void stopShaking() {}
    // The channel buttons; none in this body.
    const std::vector<std::shared_ptr<ui::View>>& buttons() const { return buttons_; }
    // Redraws the work-log badge; this body has none.
    void updateWorklogUnreadCount() {}

private:
    Channels channels_;
    std::shared_ptr<ui::View> borderView_;
    std::vector<std::shared_ptr<ui::View>> buttons_;
};
