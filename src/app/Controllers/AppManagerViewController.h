#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Label;
}
class MGTChannel;

// The app manager: a list 256 points wide that the home screen slides in at the right edge,
// one row per channel of the company (those not on the user's panel first, then those on it,
// each group in index order, as the home screen hands them), each with its icon, its name and
// a button that adds the channel to the panel or takes it off. A tap on a row opens the
// channel like a tap on its panel button, without clearing its unread state. The home screen
// makes the list once and, after every change of the shortcuts, gives it the new channels and
// reloads its table. Main thread only; held by std::shared_ptr.
class AppManagerViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    static constexpr double kHeaderHeight = 56;
    static constexpr double kFooterHeight = 10;

    AppManagerViewController();
    ~AppManagerViewController() override;
    const char* className() const override { return "AppManagerViewController"; }

    using Channels = std::vector<std::shared_ptr<MGTChannel>>;
    void setChannelArr(Channels channels);
    const Channels& channelArr() const { return channels_; }
    // The list, made on first use (the home screen may reload it before the view loads).
    const std::shared_ptr<ui::TableView>& tableView();
    const std::shared_ptr<ui::Label>& headerLabel() const { return headerLabel_; }

    void viewDidLoad() override;
    // Gives the table an empty clear footer, so no separators show below the last row.
    void settableFooterView(ui::TableView& table);

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) override;
    // Opens the row's channel: without a network the "STR_PUBLIC_NetDisabled" message; win 2
    // through the shell's setSafariChannel and openSafariWithChannel; any other in the home
    // screen's web view when the home screen is the window's root.
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    Channels channels_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Label> headerLabel_;
};
