/*
 * Shows the channels it is handed as table rows under a fixed title and opens a channel when its
 * row is tapped. The controller is the table's data source and delegate, so row count, cells and
 * taps read the same vector. Replacing that vector does not reload the table; the caller has to do
 * that. The table is wired up through shared_from_this, so a shared_ptr must already own the
 * controller when the table is first asked for.
 */
#include "app/Controllers/AppManagerViewController.h"

#include <utility>

#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/Views/CSDyncChannelButton.h"
#include "app/Views/cells/AppListCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"
#include "platform/ui/categories/UIColorAdditions.h"

AppManagerViewController::AppManagerViewController() = default;

AppManagerViewController::~AppManagerViewController() = default;

void AppManagerViewController::setChannelArr(Channels channels) { channels_ = std::move(channels); }

const std::shared_ptr<ui::TableView>& AppManagerViewController::tableView()
{
    if (!tableView_) {
        // The table starts where the header ends: 56 + 692 puts its bottom edge at 748.
        tableView_ = std::make_shared<ui::TableView>(gfx::Rect{0, kHeaderHeight, 256, 692}, ui::TableViewStyle::Plain);
        tableView_->setBackgroundColor(gfx::Color::clearColor());
        tableView_->setDelaysContentTouches(false);
        const auto me = std::static_pointer_cast<AppManagerViewController>(shared_from_this());
        tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
        settableFooterView(*tableView_);
    }
    return tableView_;
}

void AppManagerViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const auto& page = view();
    page->setBackgroundColor(gfx::Color::whiteColor());
    page->layer().setBorderColor(UIColorAdditions::colorWithHexString("cacaca"));
    page->layer().setBorderWidth(0.6);

    headerLabel_ = std::make_shared<ui::Label>(gfx::Rect{0, 0, 255, kHeaderHeight});
    headerLabel_->setText(stringWithKey("STR_DyncChannel"));
    headerLabel_->setTextColor(gfx::Color::blackColor());
    headerLabel_->setTextAlignment(gfx::TextAlignment::Center);
    headerLabel_->setBackgroundColor(gfx::Color::rgb(252 / 255.0, 252 / 255.0, 252 / 255.0));
    headerLabel_->setLineBreakMode(gfx::LineBreakMode::Clip);
    headerLabel_->setFont(gfx::Font::boldSystemFont(35));
    headerLabel_->layer().setBorderColor(gfx::Color::rgb(230 / 255.0, 230 / 255.0, 230 / 255.0));
    headerLabel_->layer().setBorderWidth(0.6);
    page->addSubview(headerLabel_);
    page->addSubview(tableView());
}

void AppManagerViewController::settableFooterView(ui::TableView& table)
{
    auto footer = std::make_shared<ui::View>(gfx::Rect{0, 0, 256, kFooterHeight});
    footer->setBackgroundColor(gfx::Color::clearColor());
    table.setTableFooterView(std::move(footer));
}

int AppManagerViewController::tableViewnumberOfRowsInSection(ui::TableView&, int)
{
    return static_cast<int>(channels_.size());
}

double AppManagerViewController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&)
{
    return AppListCell::kRowHeight;
}

std::shared_ptr<ui::TableViewCell> AppManagerViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                          const ui::IndexPath& indexPath)
{
    // A recycled cell may still hold another row's channel, so controller and channel are set
    // again below whether the cell is new or reused.
    auto cell = std::dynamic_pointer_cast<AppListCell>(tableView.dequeueReusableCellWithIdentifier(AppListCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<AppListCell>(ui::TableViewCellStyle::Default, AppListCell::kReuseIdentifier);
    cell->setAppManagerVC(std::static_pointer_cast<AppManagerViewController>(shared_from_this()));
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A row past the end of the vector gets a null channel instead of an out-of-range read.
    cell->setChannel(row < channels_.size() ? channels_[row] : nullptr);
    return cell;
}

void AppManagerViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Deselecting comes first, so the highlight also goes away when one of the checks below
    // returns early.
    tableView.deselectRowAtIndexPathanimated(indexPath, true);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= channels_.size() || !channels_[row]) return;
    // Asked only after the row proved valid, so a tap on a row without a channel brings up no
    // network message.
    if (showNoNetworkMessage()) return;
    const auto app = ZKAppDelegate::sharedInstance();
    // The cast gives null when the window's root is some other controller, and openAppChannel then
    // gets no home screen.
    openAppChannel(channels_[row], app ? std::dynamic_pointer_cast<ZKHomeViewController>(app->rootViewController()) : nullptr);
}
