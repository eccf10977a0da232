/*
 * Fills the alert page with one row whose switch reads and writes a flag in GlobalCore. The row
 * texts decide the row count, and building a cell creates a switch, sets it from the flag and
 * connects it to soundSwitch or shakeSwitch by row index. The page keeps no copy of the flag, so a
 * rebuilt row picks up the current value. The row background is drawn separately, just before
 * display.
 */
#include "app/Controllers/WarnSettingViewController.h"

#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Views/cells/SettingBaseCell.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

namespace {

constexpr const char* kWarnCellIdentifier = "cellIdentifier";
constexpr double kWarnRowWidth = 420;

}  // namespace

WarnSettingViewController::WarnSettingViewController(ZKCellHandler handler) : ZKBaseViewController(std::move(handler))
{
}

// The text is looked up once and then kept. The number of entries is also the number of rows, so
// adding a text adds a row, and any row but 0 is tied to the vibration flag.
const std::vector<std::string>& WarnSettingViewController::dataSource()
{
    if (dataSource_.empty()) dataSource_ = {stringWithKey("STR_Setting_Sound")};
    return dataSource_;
}

void WarnSettingViewController::viewDidLoad()
{
    ZKBaseViewController::viewDidLoad();
    setEdgesForExtendedLayout(0);
    const auto grey = gfx::Color::white(248 / 255.0);
    view()->setBackgroundColor(grey);
    const auto table = tableView();
    table->setBackgroundColor(grey);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBounces(false);
    // The same 45 is returned by the row height callback, and the switch's centre at 22.5 is half
    // of it; the three must change together.
    table->setRowHeight(45);
    navigationItem()->setTitle(stringWithKey("STR_Setting_Vibra_Sound"));
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::backItemPopping(*this, stringWithKey("STR_Setting_Back")));
}

void WarnSettingViewController::soundSwitch(const ui::Switch& toggle) { GlobalCore::sharedInstance().setVoice(toggle.isOn()); }

void WarnSettingViewController::shakeSwitch(const ui::Switch& toggle) { GlobalCore::sharedInstance().setVibra(toggle.isOn()); }

int WarnSettingViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    // Sections other than the first are empty.
    return section == 0 ? static_cast<int>(dataSource().size()) : 0;
}

std::shared_ptr<ui::View> WarnSettingViewController::tableViewviewForHeaderInSection(ui::TableView&, int)
{
    // A clear view that only makes a gap above the row; its 30 matches the header height callback.
    auto header = std::make_shared<ui::View>(gfx::Rect{0, 0, kWarnRowWidth, 30});
    header->setBackgroundColor(gfx::Color::clearColor());
    return header;
}

std::shared_ptr<ui::TableViewCell> WarnSettingViewController::tableViewcellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<SettingBaseCell>(tableView.dequeueReusableCellWithIdentifier(kWarnCellIdentifier));
    if (!cell) cell = std::make_shared<SettingBaseCell>(ui::TableViewCellStyle::Value1, kWarnCellIdentifier);
    // From here on everything is set on both new and reused cells, so nothing left from an earlier
    // use shows through.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    const auto& title = cell->leftLabel();
    title->setFrame({35, 12.5, 200, 20});
    title->setTextAlignment(gfx::TextAlignment::Left);
    title->setFont(gfx::Font::systemFont(16.5));
    const auto& rows = dataSource();
    // An index outside the list gives an empty title instead of reading past the end.
    title->setText(indexPath.row >= 0 && indexPath.row < static_cast<int>(rows.size()) ? rows[indexPath.row] : "");
    const auto& label = cell->textLabel();
    label->setFont(gfx::Font::systemFont(18));
    label->setTextColor(gfx::Color::white(75 / 255.0));
    label->setTextAlignment(gfx::TextAlignment::Left);

    // A new switch per build: its state is the app-wide flag now.
    const bool sound = indexPath.row == 0;
    auto toggle = std::make_shared<ui::Switch>(gfx::Rect{340, 7.5, 50, 30});
    // The table holds the cell and the cell holds the switch, so a strong capture in the handler
    // would keep the page alive through its own views.
    const auto weak = std::weak_ptr<WarnSettingViewController>(
        std::static_pointer_cast<WarnSettingViewController>(shared_from_this()));
    toggle->addTarget(this, sound ? "soundSwitch:" : "shakeSwitch:", ui::ControlEventValueChanged,
                      [weak, sound](ui::Control& control, const ui::Event*) {
                          const auto self = weak.lock();
                          if (!self) return;
                          // The handler is attached to this switch alone, so the control it
                          // receives is known to be a ui::Switch.
                          const auto& flip = static_cast<const ui::Switch&>(control);
                          if (sound) self->soundSwitch(flip);
                          else self->shakeSwitch(flip);
                      });
    const GlobalCore& core = GlobalCore::sharedInstance();
    toggle->setOn(sound ? core.voice() : core.vibra());
    // A reused cell still carries the switch of its last build; without this the old one could
    // stay visible under the new.
    if (cell->CSAccessoryView()) cell->CSAccessoryView()->removeFromSuperview();
    cell->setCSAccessoryView(toggle);
    // Places the switch by its actual width, 25 from the right edge: at a width of 50 the centre
    // is 420 - (25 + 25) = 370 and the right edge 395. This replaces the position given in the
    // frame above.
    toggle->setCenter({kWarnRowWidth - (toggle->bounds().width() / 2 + 25), 22.5});
    cell->setTableView(&tableView);
    cell->setIndexPath(indexPath);
    return cell;
}

void WarnSettingViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView,
                                                                          ui::TableViewCell& cell,
                                                                          const ui::IndexPath& indexPath)
{
    // Cells of another type keep their background untouched.
    auto* row = dynamic_cast<SettingBaseCell*>(&cell);
    if (!row) return;
    // A row whose control is a switch never shows the pressed colour.
    if (row->checked() && dynamic_cast<ui::Switch*>(row->CSAccessoryView().get())) return;
    settingDrawRowBackground(*row, tableView, indexPath, 0.6);
}
