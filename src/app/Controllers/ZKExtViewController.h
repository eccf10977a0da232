#pragma once

#include <memory>
#include <string_view>

#include "app/Controllers/ZKComposeViewController.h"

class ZKExtHeadView;

// The detail of one notice in the home screen's detail pane (userInfo: the message given to
// initWithObject, in this system a CEIMSysMsg; a CEIMBrtMsg or another message shows too): the
// header (subject, publisher for a broadcast, time, separator) as the table's header view and
// one row holding the full text; no input bar, the table filling the view. A system message's
// text is escaped, so markup in it shows as typed; a broadcast's text becomes rich text. The
// message is marked read once, when the view loads. Main thread only.
class ZKExtViewController : public ZKComposeViewController {
public:
    static constexpr double kBodyWidth = 625;
    static constexpr double kBodyInsetTopBottom = 12;
    static constexpr double kBodyInsetSides = 20;
    static constexpr double kBodyBottomGap = 10;

    ZKExtViewController();
    ~ZKExtViewController() override;
    const char* className() const override { return "ZKExtViewController"; }

    void viewDidLoad() override;

    const std::shared_ptr<ZKExtHeadView>& headView() const { return headView_; }
    // The one row, holding the body; made on first use.
    const std::shared_ptr<ui::TableViewCell>& content();
    // Builds the body from the message's text (null: an empty body) and sizes the row to it.
    void initContentWithText(std::string_view text);

    // The table fills the view, behind everything else.
    void tableViewAutoSize() override;

    int tableViewnumberOfRowsInSection(ui::TableView& tableView, int section) override;
    double tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;

protected:
    bool hasInputBar() const override { return false; }
    bool receivesAutomatically() const override { return false; }

private:
    std::shared_ptr<ZKExtHeadView> headView_;
    std::shared_ptr<ui::TableViewCell> content_;
};
