#pragma once

#include "app/Controllers/ZKCellHandlerScreen.h"
#include "platform/ui/TableViewController.h"

// The base table screen of the settings, alert-settings, privacy and contact-card screens: a
// plain table view controller that keeps the cell handler its owner gives (these screens store
// it without calling it). A tap on a row deselects it with an animation; subclasses act on the
// chosen row. Held by std::shared_ptr; main thread only.
class ZKBaseViewController : public ui::TableViewController, public ZKCellHandlerScreen {
public:
    explicit ZKBaseViewController(ZKCellHandler handler = {});
    const char* className() const override { return "ZKBaseViewController"; }

    void tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
};
