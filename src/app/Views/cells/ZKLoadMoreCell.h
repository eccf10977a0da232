#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace ui {
class ActivityIndicatorView;
class TableView;
}  // namespace ui
namespace ns {
class Object;
}

// The load-more row of the paging lists: a small grey spinner, a 6-point gap and the text of
// "STR_AddMore" (dark grey, bold 14 points), centred as one group. A paging list keeps one
// instance and puts that very object into its rows as the marker row; when the row shows, the
// list fetches the next page. The spinner turns for the cell's whole life. Held by
// std::shared_ptr; main thread only.
class ZKLoadMoreCell : public ui::TableViewCell {
public:
    static constexpr double kSpinnerGap = 6;

    explicit ZKLoadMoreCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                            std::string reuseIdentifier = "ZKLoadMoreCell");
    ~ZKLoadMoreCell() override;
    const char* className() const override { return "ZKLoadMoreCell"; }

    static double tableViewrowHeightForObject(ui::TableView& tableView, const std::shared_ptr<ns::Object>& object);

    // The spinner, made, started and put into the content view on first use.
    const std::shared_ptr<ui::ActivityIndicatorView>& activity();
    void setActivity(std::shared_ptr<ui::ActivityIndicatorView> activity);

    // The spinner and the text side by side, the group centred in the cell.
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
};
