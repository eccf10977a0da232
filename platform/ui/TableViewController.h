#pragma once

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

// A controller whose view is a table (plain or grouped) with the controller as its data
// source and delegate. When the view is about to appear it clears the table's selection
// (animated as the appearance is), unless told not to, and loads the table the first time.
// Subclasses answer the data source and delegate calls. Held by std::shared_ptr (the table
// holds it weakly). Main thread only.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    const char* className() const override { return "TableViewController"; }

    // The view as a table (made on first use, like the view).
    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> tableView);
    TableViewStyle style() const { return style_; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int tableViewnumberOfRowsInSection(TableView&, int) override { return 0; }
    std::shared_ptr<TableViewCell> tableViewcellForRowAtIndexPath(TableView&, const IndexPath&) override
    {
        return nullptr;
    }

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool loaded_ = false;
};

}  // namespace ui
