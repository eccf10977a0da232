#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Controllers/OrgController/OrgController.h"
#include "app/Controllers/ZKCellHandlerScreen.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class CEIMCompany;
namespace ui {
class Button;
class ImageView;
class TableViewController;
}  // namespace ui

// The dock's organisation tab: the own company as a department tree under a 56-point title bar,
// whose button opens a list of every department (depth first) to jump to. A contact tapped in
// the tree is handed to the cell handler as the contact, an avatar tapped as an array holding
// the contact. The tab redraws whenever the store reports a change of the organisation, of
// presence, of cards or of the own photo; handlers entered on another thread move their work to
// the main thread. The department list is built from a picture of the tree (OrgTreeSnapshot)
// taken under the company's lock, never from the lists the store changes. Made by class name;
// main thread only.
class OrgViewController : public ui::ViewController,
                          public ZKCellHandlerScreen,
                          public OrgControllerDelegate,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public ui::PopoverControllerDelegate,
                          public OrgCellDelegate {
public:
    OrgViewController();
    ~OrgViewController() override;
    const char* className() const override { return "OrgViewController"; }

    void viewDidLoad() override;

    const std::shared_ptr<OrgController>& orgController() const { return orgController_; }
    const std::vector<std::shared_ptr<CEIMDept>>& locateDeptArray() const { return locateDeptArray_; }
    double deptTableViewHeight() const { return deptTableViewHeight_; }
    const std::shared_ptr<ui::View>& titleView();
    const std::shared_ptr<ui::Button>& titleButton() const { return titleButton_; }
    const std::shared_ptr<ui::ImageView>& arrowImageView() const { return arrowImageView_; }
    const std::shared_ptr<ui::PopoverController>& popoverVC() const { return popoverVC_; }

    // Gives the tree the store's company and rebuilds the department list.
    void reloadOrgView();
    void updateLocateDeptArrayWithCompany(const std::shared_ptr<CEIMCompany>& company);
    void orgButtonClick();
    // The row of the department in the tree; none when it has no row.
    std::optional<ui::IndexPath> getIndexPathWithDept(const std::shared_ptr<CEIMDept>& dept) const;
    void showHUDWithString(const std::string& text);

    // The tree.
    void orgControllerdidSelectContact(OrgController&, const std::shared_ptr<CEIMContact>& contact) override;
    void orgControllerdidImageBtnTapped(OrgController&, const std::shared_ptr<CEIMContact>& contact) override;

    // The department list.
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 40; }
    double tableViewheightForHeaderInSection(ui::TableView&, int) override { return 0; }
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;

private:
    void enumerateObjectsInDept(const OrgTreeSnapshot::Dept& dept);
    void addObservers();
    void removeObservers();
    // Runs `work` on the main thread: at once there, queued from elsewhere (the tab may be gone
    // by then: nothing runs).
    void onMainThread(void (OrgViewController::*work)());
    void updateOrgError();
    void applyPopoverContentSize();

    double deptTableViewHeight_ = 0;
    std::shared_ptr<OrgController> orgController_;
    std::shared_ptr<ui::View> titleView_;
    std::shared_ptr<ui::Button> titleButton_;
    std::shared_ptr<ui::ImageView> arrowImageView_;
    std::vector<std::shared_ptr<CEIMDept>> locateDeptArray_;
    // The picture of the tree the list was built from, and each row's entry in it.
    std::shared_ptr<const OrgTreeSnapshot> tree_;
    std::vector<const OrgTreeSnapshot::Dept*> locateEntries_;
    std::shared_ptr<ui::PopoverController> popoverVC_;
    bool observing_ = false;
};
