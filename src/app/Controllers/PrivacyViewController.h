#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ZKBaseViewController.h"

namespace ui {
class Switch;
}

// The security and privacy page of the settings: the lock switch (turns the lock code on or
// off through the passcode screen), the change row (changes the code, usable only while a code
// is set) and the IM switch (whether the IM login runs with the management login). Everything
// shown is read from the current login record each time the table is built; the table is
// rebuilt every time the page appears, so a switch flipped towards a passcode screen left
// unfinished shows the stored state again. An empty stored code counts as no code. Main
// thread only.
class PrivacyViewController : public ZKBaseViewController {
public:
    explicit PrivacyViewController(ZKCellHandler handler = {});
    const char* className() const override { return "PrivacyViewController"; }

    // The rows' texts by section.
    const std::vector<std::vector<std::string>>& dataSource();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The lock switch changed: the passcode screen, pushed, in mode 2 (turn off) with a code
    // and mode 4 (set) without.
    void securityPswdSwitch();
    // The IM switch changed: stored in the login record and its row of the login table.
    void IMSwitch(bool on);

    // The switches of the rows on screen; null while their rows are not built.
    std::shared_ptr<ui::Switch> lockSwitch() const;
    std::shared_ptr<ui::Switch> imSwitch() const;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) override;
    double tableViewheightForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int section) override;
    // The drawn group background of the settings rows (Views/cells/SettingBaseCell.h).
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> tableViewwillSelectRowAtIndexPath(ui::TableView&,
                                                                   const ui::IndexPath& indexPath) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    static bool hasSecurityCode();
    void pushSecurityPswd(unsigned mode);
    std::shared_ptr<ui::Switch> switchAt(const ui::IndexPath& indexPath) const;

    std::vector<std::vector<std::string>> dataSource_;
};
