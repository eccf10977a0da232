/*
 * Makes a table the controller's view, wires the controller in as its data source and delegate,
 * and loads and deselects rows as the view is about to appear.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

void TableViewController::loadView()
{
    setTableView(std::make_shared<TableView>(Screen::mainScreen().bounds(), style_));
}

std::shared_ptr<TableView> TableViewController::tableView()
{
    // Null when the controller's view is not a table.
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::setTableView(std::shared_ptr<TableView> tableView)
{
    if (tableView) {
        // Needs a std::shared_ptr already owning the controller, so a table cannot be set from a
        // constructor.
        auto self = std::static_pointer_cast<TableViewController>(weak_from_this().lock());
        tableView->setDataSource(std::weak_ptr<TableViewDataSource>(self));
        tableView->setDelegate(std::weak_ptr<TableViewDelegate>(self));
        tableView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }
    setView(std::move(tableView));
}

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    if (!loaded_) {
        // Later appearances skip the reload and keep the rows already loaded.
        loaded_ = true;
        table->reloadData();
    }
    if (clearsSelection_) {
        for (const IndexPath& ip : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPathanimated(ip, animated);
    }
}

}  // namespace ui
