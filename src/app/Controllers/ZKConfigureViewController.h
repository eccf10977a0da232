#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

// The form in which the two server addresses of the configuration are edited: the control
// server's (the entry "item1" of Configure's Controls) and the management site's
// (Configure's MGTServiceSite). It edits a copy of "Kovalt.plist" in Documents, seeded from the
// bundle's when Documents has none that reads or when it lacks Configure, Controls or
// MGTServiceSite, and Finish writes it back atomically (a write that fails is logged and shown in
// a HUD, the old copy left whole); start-up and every login then read that copy in place of the
// bundle's. Main thread only.
//
// The view is a grouped table of two sections (the control server, the management site), one
// row each, the row's text field as its accessory; a touch on the table outside the fields ends
// the editing.
class ZKConfigureViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    ZKConfigureViewController();
    ~ZKConfigureViewController() override;
    const char* className() const override { return "ZKConfigureViewController"; }

    void viewDidLoad() override;
    // Finish: ends the editing (storing the text being edited), dismisses the form, then writes
    // the copy.
    void close();

    // The property list being edited, and the two rows' texts ([0] the control server,
    // [1] the management site).
    const ns::Value& configure() const { return configure_; }
    const std::array<std::string, 2>& dataSource() const { return dataSource_; }
    // The text field of a section's row (0 or 1); null before the row is built.
    const std::shared_ptr<ui::TextField>& textField(int row) const { return fields_.at(row); }

    // Writes the edited list to Documents' "Kovalt.plist", atomically. A copy there that does not
    // read is kept beside it as "Kovalt.plist.unreadable" first. False (logged) on failure: the
    // old copy stays as it was.
    bool writeConfigure() const;

    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewtitleForHeaderInSection(ui::TableView&, int section) override;
    // After the base's handling, ends the editing in the whole view (storing the text).
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    void loadConfigure();

    ns::Value configure_;
    bool documentsCopyUnreadable_ = false;
    std::array<std::string, 2> dataSource_;
    std::array<std::shared_ptr<ui::TextField>, 2> fields_;
};
