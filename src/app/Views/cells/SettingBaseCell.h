#pragma once

#include <memory>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace ui {
class Label;
class TableView;
}  // namespace ui

// The row cell of the settings pages (the settings sheet, the alert page): a title label at
// the left, an accessory view of the page's choosing at the right, and a drawn background
// (settingDrawRowBackground) that gives a plain table the look of grouped rows. While a finger
// is down on the row it is `checked`, and the table's delegate is asked at once to draw the row
// again (its will-display call), so the pressed colour shows without the cell scroll view's
// delay, which the cell turns off. Held by std::shared_ptr; main thread only.
class SettingBaseCell : public ui::TableViewCell {
public:
    explicit SettingBaseCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Value1,
                             std::string reuseIdentifier = {});
    const char* className() const override { return "SettingBaseCell"; }

    bool checked() const { return checked_; }
    void setChecked(bool checked) { checked_ = checked; }
    // Holds the drawn row background; behind the label and the accessory.
    const std::shared_ptr<ui::View>& BGView() const { return BGView_; }
    void setBGView(std::shared_ptr<ui::View> view);
    // The table showing the cell (not retained) and the cell's row.
    ui::TableView* tableView() const { return tableView_; }
    void setTableView(ui::TableView* tableView) { tableView_ = tableView; }
    const ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(const ui::IndexPath& indexPath) { indexPath_ = indexPath; }
    // The row's title: x 35, y 12.5, 200 x 20, system font 18, grey 73; made on first use.
    const std::shared_ptr<ui::Label>& leftLabel();
    // The view shown at the right of the row (added to the cell when it has no superview).
    const std::shared_ptr<ui::View>& CSAccessoryView() const { return CSAccessoryView_; }
    void setCSAccessoryView(std::shared_ptr<ui::View> view);

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    // Sets `checked` and asks the table's delegate to draw the row again.
    void pressed(bool down);

    bool checked_ = false;
    std::shared_ptr<ui::View> BGView_;
    ui::TableView* tableView_ = nullptr;
    ui::IndexPath indexPath_{0, 0};
    std::shared_ptr<ui::Label> leftLabel_;
    std::shared_ptr<ui::View> CSAccessoryView_;
};

// Draws the grouped-row background of `cell`, the row at `indexPath` of `tableView`: over the
// rectangle 0, 0, 420 by the cell's height inset by 20 at the left and right, a light-grey
// outline `lineWidth` wide filled in blue (22, 126, 251) while the cell is checked and white
// (254) otherwise; the only row of its section rounded at all four corners (radius 5), the first
// at the top, the last at the bottom, a middle row square with its top and bottom outline hidden
// by strips of the fill. Every row but the last of its section gets a separator (200 grey,
// 1.5 pixels high) along its bottom edge. The shape is the lowest layer of the cell's BGView
// (made on the first call, replaced on later ones); the cell's own background becomes clear.
void settingDrawRowBackground(SettingBaseCell& cell, ui::TableView& tableView, const ui::IndexPath& indexPath,
                              double lineWidth);
