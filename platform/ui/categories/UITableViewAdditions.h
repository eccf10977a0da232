#pragma once

#include "platform/ui/TableView.h"

// Scrolling helpers on tables and a programmatic row tap. Main thread only.
namespace UITableViewAdditions {

// The last row of section 0 to the bottom, animated as asked; nothing without such a row.
void scrollToBottom(ui::TableView& table, bool animated);
// The last row of the last section to the bottom, never animated (the flag is ignored);
// nothing when there is no section or the last one is empty.
void scrollToLastRow(ui::TableView& table, bool animated);
// Row 0 of section 0 to the top, never animated; nothing without that row.
void scrollToFirstRow(ui::TableView& table, bool animated);
// The content offset to (0, 0), animated as asked.
void scrollToTop(ui::TableView& table, bool animated);
// The table's section index view: the last subview of class "TableViewIndex"; this view
// layer draws none, so null.
ui::View* indexView(ui::TableView& table);
// 10 in the grouped style, else 0.
double tableCellMargin(const ui::TableView& table);
// As if the row were tapped: reloads when its cell is not loaded, asks the delegate's will
// select (a refusal ends it), selects the row at the top scroll position and tells the
// delegate it did select it.
void touchRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath, bool animated);

}  // namespace UITableViewAdditions
