#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ContactGridCell;

// Who a broadcast went to (userInfo: the CEIMBrtMsg): its recipients as a member grid of seven
// places a row, whole companies, departments and titles as labelled symbols before or among
// people, the user's own company before partner companies. A tap on a person opens the contact
// card; the other places do not react. The list is read once, when the broadcast is set; any
// other object shows an empty list. Main thread only.
class ToMembersController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    static constexpr int kPlacesPerRow = 7;
    static constexpr unsigned kGridStyle = 5;
    static constexpr double kRowHeight = 100;
    static constexpr double kHeaderHeight = 33;
    static constexpr unsigned kCardStyle = 11;

    const char* className() const override { return "ToMembersController"; }

    // Keeps `object` and reads its recipients.
    void initWithObject(std::shared_ptr<ns::Object> object) { setUserInfo(std::move(object)); }
    const std::shared_ptr<ns::Object>& userInfo() const { return userInfo_; }
    // When the object changes, keeps it and reads its recipients again.
    void setUserInfo(std::shared_ptr<ns::Object> object);
    const std::vector<std::shared_ptr<ns::Object>>& dataSource() const { return dataSource_; }
    // Only a broadcast replaces the list; any other object leaves it as it is.
    void reloadDataSource();

    const std::shared_ptr<ui::TableView>& tableView();
    void viewDidLoad() override;
    void leftBarButtonClick();

    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewheightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewviewForHeaderInSection(ui::TableView& tableView, int section) override;
    // The row's part of one white card with rounded outer corners behind the places.
    void tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                   const ui::IndexPath& indexPath) override;

private:
    // Opens the card of a person; nothing for a company, department or title.
    void openPlace(const std::shared_ptr<ns::Object>& object);

    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::shared_ptr<ns::Object>> dataSource_;
    std::shared_ptr<ns::Object> userInfo_;
};
