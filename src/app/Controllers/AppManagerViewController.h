#pragma once

#include <memory>
#include <vector>

#include "app/Controllers/ZKProvisionalViewController.h"

namespace ui {
class TableView;
}
class MGTChannel;

// The list of all web-app channels, where the user picks the shortcuts. This body is white: it
// keeps the channels it is handed and an empty table.
class AppManagerViewController : public ZKProvisionalViewController {
public:
    AppManagerViewController();
    ~AppManagerViewController() override;
    const char* className() const override { return "AppManagerViewController"; }

    using Channels = std::vector<std::shared_ptr<MGTChannel>>;
    void setChannelArr(Channels channels);
    const Channels& channelArr() const { return channels_; }
    // The table the caller reloads; made on first use.
    const std::shared_ptr<ui::TableView>& tableView();

private:
    Channels channels_;
    std::shared_ptr<ui::TableView> tableView_;
};
