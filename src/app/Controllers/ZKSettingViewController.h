#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/ZKBaseViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {
class Button;
class TapGestureRecognizer;
}  // namespace ui
class SettingBaseCell;

// The settings sheet of the dock's settings item, shown in a navigation controller as a form
// sheet 420 points wide. Six rows in three groups: the alert page and the privacy page (pushed),
// the version check (in place: a spinner, then the result), the feedback page (pushed), the
// clearing of every message record (after a confirmation) and the about page (pushed); a red
// logout button below them. A tap outside the sheet, or the close button, dismisses it. While
// the sheet lives the quick-action button is hidden; it shows again when the sheet goes and the
// home screen is the root.
//
// The version check's two notifications may come from the service's callback thread; their
// handlers move to the main thread. The clearing runs on the global queue, which also posts
// "kCleanAllRecordNotification". Held by std::shared_ptr; main thread only otherwise.
class ZKSettingViewController : public ZKBaseViewController,
                                public ui::AlertViewDelegate,
                                public ui::GestureRecognizerDelegate {
public:
    // The row keys of the table, by section (the texts are their string-table entries).
    static const std::vector<std::vector<const char*>>& rowKeys();

    ZKSettingViewController();
    ~ZKSettingViewController() override;
    const char* className() const override { return "ZKSettingViewController"; }

    // Stores the handler (never called) and marks the first layout still to come.
    void initWithCellHandler(ZKCellHandler handler) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The close button: dismisses the sheet.
    void close();
    // The logout button: the tap recognizer goes, then the application delegate's logout.
    void logout();
    // The version row: starts a check unless one runs or there is no network.
    void checkVersion();
    // The clearing row: asks for a confirmation.
    void confirmCleanRecords();
    // The clearing itself (the confirmation's second button).
    void cleanAllRecords();
    // The version notifications' handlers, on the main thread.
    void updateAppVersion();
    void updateAppVersionError();

    // The rows' texts by section, built on first use.
    const std::vector<std::vector<std::string>>& dataSource();
    const std::shared_ptr<ui::Button>& logoutButton();
    const std::shared_ptr<ui::View>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::AlertView>& alertView() const { return alertView_; }
    // The recognizer of taps outside the sheet, on the window from the first appearance until
    // an outside tap or the logout; null otherwise.
    const std::shared_ptr<ui::TapGestureRecognizer>& recognizer() const { return recognizer_; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewnumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                     const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 45; }
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return 20; }
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView&, int section) override;
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    bool gestureRecognizerShouldBegin(ui::GestureRecognizer&) override { return true; }
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override { return true; }
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override
    {
        return true;
    }

private:
    std::weak_ptr<ZKSettingViewController> weakSelf();
    // The version row's cell when it is on screen.
    std::shared_ptr<SettingBaseCell> updateCell() const;
    // Stops the version row's spinner and shows `text` as its result.
    void showVersionResult(const std::string& text);
    void handleWindowTap(ui::GestureRecognizer& recognizer);
    void removeRecognizer();
    void applySystem7Geometry();

    std::shared_ptr<ui::TapGestureRecognizer> recognizer_;
    std::vector<std::vector<std::string>> dataSource_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::Button> logoutButton_;
    std::shared_ptr<ui::AlertView> alertView_;
    bool firstLayout_ = false;
    bool appearedOnce_ = false;
};
