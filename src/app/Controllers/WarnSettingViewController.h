#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ZKBaseViewController.h"

namespace ui {
class Switch;
}

// The alert page of the settings sheet: one row whose switch turns the new-message sound on
// and off. The switch keeps nothing itself: it sets the app-wide sound flag (GlobalCore), which
// hands a change to the messaging service's configuration (key 1). A row at another index would
// carry the vibration flag (key 2); the table has only the sound row. The switch shows the
// app-wide flag each time its row is built. Held by std::shared_ptr; main thread only.
class WarnSettingViewController : public ZKBaseViewController {
public:
    explicit WarnSettingViewController(ZKCellHandler handler = {});
    const char* className() const override { return "WarnSettingViewController"; }

    // The rows' texts, built on first use.
    const std::vector<std::string>& dataSource();

    void viewDidLoad() override;

    // The switches' reports: the sound flag, the vibration flag.
    void soundSwitch(const ui::Switch& toggle);
    void shakeSwitch(const ui::Switch& toggle);

    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 45; }
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return 30; }
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int section) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    // Choosing a row does nothing: the switch is the only control.
    void tableViewdidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {}

private:
    std::vector<std::string> dataSource_;
};
