/*
 * Scrolls tables to their ends and imitates a row tap. The row-based helpers check the section and
 * row counts first, because an index path built from a count of 0 would hold -1.
 * touchRowAtIndexPath goes through the delegate's two selection calls around the selection itself.
 */
#include "platform/ui/categories/UITableViewAdditions.h"

#include <cstring>

namespace UITableViewAdditions {

using ui::IndexPath;
using ui::TableViewScrollPosition;

void scrollToBottom(ui::TableView& table, bool animated)
{
    if (table.numberOfSections() == 0) return;
    const int rows = table.numberOfRowsInSection(0);
    if (rows == 0) return;
    table.scrollToRowAtIndexPathatScrollPositionanimated({0, rows - 1}, TableViewScrollPosition::Bottom, animated);
}

void scrollToLastRow(ui::TableView& table, bool)
{
    const int sections = table.numberOfSections();
    if (sections == 0) return;
    const int rows = table.numberOfRowsInSection(sections - 1);
    if (rows == 0) return;
    table.scrollToRowAtIndexPathatScrollPositionanimated({sections - 1, rows - 1}, TableViewScrollPosition::Bottom, false);
}

void scrollToFirstRow(ui::TableView& table, bool)
{
    if (table.numberOfSections() == 0 || table.numberOfRowsInSection(0) == 0) return;
    table.scrollToRowAtIndexPathatScrollPositionanimated({0, 0}, TableViewScrollPosition::Top, false);
}

void scrollToTop(ui::TableView& table, bool animated) { table.setContentOffset({0, 0}, animated); }

ui::View* indexView(ui::TableView& table)
{
    // Walked from the back, so the last matching subview wins.
    const auto& subs = table.subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (std::strcmp((*it)->className(), "TableViewIndex") == 0) return it->get();
    }
    return nullptr;
}

double tableCellMargin(const ui::TableView& table) { return table.style() == ui::TableViewStyle::Grouped ? 10 : 0; }

void touchRowAtIndexPath(ui::TableView& table, const IndexPath& indexPath, bool animated)
{
    if (!table.cellForRowAtIndexPath(indexPath)) table.reloadData();
    auto delegate = table.tableDelegate();
    // The delegate may answer with a different row, and that row is then both selected and
    // reported; an empty answer stops before anything is selected. Without a delegate the
    // requested row is used.
    IndexPath target = indexPath;
    if (delegate) {
        const auto answer = delegate->tableViewwillSelectRowAtIndexPath(table, indexPath);
        if (!answer) return;
        target = *answer;
    }
    table.selectRowAtIndexPathanimatedscrollPosition(target, animated, TableViewScrollPosition::Top);
    // Must follow the selection, so that the delegate finds the row already selected when it is
    // told.
    if (delegate) delegate->tableViewdidSelectRowAtIndexPath(table, target);
}

}  // namespace UITableViewAdditions
