/*
 * Stores the handler through initWithCellHandler(), which inside this constructor never reaches a
 * subclass's override, and clears a row's selection on tap.
 */
#include "app/Controllers/ZKBaseViewController.h"

ZKBaseViewController::ZKBaseViewController(ZKCellHandler handler) : ui::TableViewController(ui::TableViewStyle::Plain)
{
    initWithCellHandler(std::move(handler));
}

void ZKBaseViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPathanimated(indexPath, true);
}
