#pragma once

#include <memory>
#include <vector>

#include "app/Controllers/ZKCellHandlerScreen.h"
#include "app/Views/ZKSectionHeaderView.h"
#include "app/Views/cells/ZKContactCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class CEIMContact;
class CEIMunCompany;
class PromptPanel;
namespace ns {
struct Notification;
}

// One section of the partner companies tab: the company and the contacts it held when the
// sections were last rebuilt (the company's own list is rebuilt by the store on its thread).
class UnCorpInfo : public ns::Object {
public:
    const char* className() const override { return "UnCorpInfo"; }
    std::shared_ptr<CEIMunCompany> company;
    std::vector<std::shared_ptr<CEIMContact>> contactArray;
};

// The dock's partner companies tab: one collapsible section per partner company under a
// 56-point title bar. A section header offers to load the company's contacts, shows the download
// under way and, once loaded, opens and closes the list of contacts. A contact tapped is handed
// to the cell handler as the contact, an avatar tapped as an array holding the contact. With no
// partner company the tab shows a prompt and the table does not scroll.
//
// The sections are rebuilt from the store on the store's notices (partner list, a company's
// contacts, presence, versions, cards, the own photo); handlers entered on another thread move
// the work to the main thread, where it runs under the controller's object lock. Every company is
// collapsed when the partner list has been downloaded. Made by class name; main thread only.
class ZKUNCompanyController : public ui::ViewController,
                              public ZKCellHandlerScreen,
                              public SectionHeaderViewDelegate,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ZKContactCellOwner {
public:
    ZKUNCompanyController();
    ~ZKUNCompanyController() override;
    const char* className() const override { return "ZKUNCompanyController"; }

    void viewDidLoad() override;

    // Built on first use.
    const std::shared_ptr<ui::TableView>& tableView();
    const std::shared_ptr<PromptPanel>& corpPanel();
    const std::shared_ptr<ui::View>& titleView();
    const std::vector<std::shared_ptr<UnCorpInfo>>& dataSource() const { return dataSource_; }

    // Rebuilds the sections from the store's partner list; main thread.
    void handleUnCorpChange();
    // After the partner list was downloaded: rebuilds the sections when the download failed.
    void updateUIForCorpChanged();
    // The store's notices, on the posting thread.
    void updateCorpHandler(const ns::Notification& notification);
    void updateCorpContactHandler();
    void updateUnCorpViewHandler();

    // Table.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewheightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView& tableView, int section) override;
    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Rows and headers.
    void avatarPressed(const std::shared_ptr<CEIMContact>& contact) override;
    void sectionHeaderViewsectionOpened(ZKSectionHeaderView& header, int section) override;
    void sectionHeaderViewsectionClosed(ZKSectionHeaderView& header, int section) override;
    void sectionHeaderViewsectionLoading(ZKSectionHeaderView& header, int section) override;

private:
    void addObservers();
    void removeObservers();
    // Runs `work` on the main thread: at once there, queued from elsewhere (the tab may be gone
    // by then: nothing runs).
    void onMainThread(void (ZKUNCompanyController::*work)());
    // The company of a section; null outside the sections.
    std::shared_ptr<CEIMunCompany> companyOfSection(int section) const;
    void toggleSection(int section);
    // The contact of a row, from the copy taken at the last rebuild; null outside it.
    std::shared_ptr<CEIMContact> contactAt(const ui::IndexPath& indexPath) const;

    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::shared_ptr<UnCorpInfo>> dataSource_;
    std::shared_ptr<PromptPanel> corpPanel_;
    std::shared_ptr<ui::View> titleView_;
    bool observing_ = false;
};
