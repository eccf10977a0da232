/*
 * Runs a two-section settings table whose rows mirror the current login record. Cells are reused,
 * so each build sets text, frame, colour, touch state and switch anew, and viewWillAppear reloads
 * the table to pick up changes made elsewhere. A flipped switch calls back through a weak
 * reference into securityPswdSwitch or IMSwitch; a tap on the change row passes the will-select
 * check and then the did-select handler. Both passcode routes end in pushSecurityPswd, which
 * differs just by the mode it is given.
 */
#include "app/Controllers/PrivacyViewController.h"

#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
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
#include "platform/ui/TableViewCell.h"

namespace {

constexpr const char* kPrivacyCellIdentifier = "cellIdentifier";
// Label, switch and header frames are computed from this fixed width, not from the table's own, so
// a table of another width needs this changed too.
constexpr double kPrivacyRowWidth = 420;

gfx::Color privacyRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// Tied to the order of the texts in dataSource: moving the change text there means changing this
// test as well.
bool privacyIsChangeRow(const ui::IndexPath& indexPath) { return indexPath.section == 0 && indexPath.row == 1; }

// The change row's text: blue while a code is set and the row is not pressed, grey otherwise.
gfx::Color privacyChangeRowColor(bool code, const SettingBaseCell& cell)
{
    return code && !cell.checked() ? privacyRgb(0, 120, 250) : gfx::Color::white(73 / 255.0);
}

}  // namespace

PrivacyViewController::PrivacyViewController(ZKCellHandler handler) : ZKBaseViewController(std::move(handler)) {}

const std::vector<std::vector<std::string>>& PrivacyViewController::dataSource()
{
    // Looked up on first use and then kept for the controller's life. The position of a text
    // decides its row's behaviour: section 0 holds the lock switch and then the change row,
    // section 1 the IM switch.
    if (dataSource_.empty()) {
        dataSource_ = {{stringWithKey("STR_Setting_Pswd"), stringWithKey("STR_SecurityPswd_Change")},
                       {stringWithKey("STR_Setting_EIM_Sync_login")}};
    }
    return dataSource_;
}

bool PrivacyViewController::hasSecurityCode()
{
    // Asked afresh on each call, so the answer follows the record after the passcode screen has
    // changed it. A missing record counts as no code.
    const auto info = GlobalCore::sharedInstance().loginInfo();
    return info && !info->securityCode().empty();
}

void PrivacyViewController::viewDidLoad()
{
    ZKBaseViewController::viewDidLoad();
    // The rows start under the navigation bar, not behind it.
    setEdgesForExtendedLayout(0);
    const auto grey = gfx::Color::white(248 / 255.0);
    view()->setBackgroundColor(grey);
    const auto table = tableView();
    table->setBackgroundColor(grey);
    table->setBounces(false);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    navigationItem()->setTitle(stringWithKey("STR_Setting_Secure_Privacy"));
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::backItemPopping(*this, stringWithKey("STR_Setting_Back")));
}

void PrivacyViewController::viewWillAppear(bool animated)
{
    ZKBaseViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

int PrivacyViewController::numberOfSectionsInTableView(ui::TableView&)
{
    return static_cast<int>(dataSource().size());
}

int PrivacyViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    const auto& sections = dataSource();
    // A section outside the list, negative ones included, has no rows; the range test must come
    // before the indexing.
    return section >= 0 && section < static_cast<int>(sections.size()) ? static_cast<int>(sections[section].size())
                                                                        : 0;
}

std::shared_ptr<ui::TableViewCell> PrivacyViewController::tableViewcellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The cast gives null both when nothing is queued and when the queued cell is of another
    // class; either way a new cell is made.
    auto cell = std::dynamic_pointer_cast<SettingBaseCell>(tableView.dequeueReusableCellWithIdentifier(kPrivacyCellIdentifier));
    if (!cell) cell = std::make_shared<SettingBaseCell>(ui::TableViewCellStyle::Value1, kPrivacyCellIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setTableView(&tableView);
    cell->setIndexPath(indexPath);
    const auto& label = cell->leftLabel();
    label->setText(dataSource()[indexPath.section][indexPath.row]);
    label->setFont(gfx::Font::systemFont(16.5));
    // A reused cell may still carry the switch of the row it served before. Without this the
    // change row could show a switch, and old switches would pile up under new ones.
    if (cell->CSAccessoryView()) {
        cell->CSAccessoryView()->removeFromSuperview();
        cell->setCSAccessoryView(nullptr);
    }

    const bool code = hasSecurityCode();
    if (privacyIsChangeRow(indexPath)) {
        // Centred across the row's drawn width.
        label->setFrame({20, 12.5, kPrivacyRowWidth - 40, 20});
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setTextColor(privacyChangeRowColor(code, *cell));
        // Without a code there is nothing to change, so the row takes no touches;
        // tableViewwillSelectRowAtIndexPath refuses it too.
        cell->setUserInteractionEnabled(code);
        return cell;
    }
    // Undoes the disabling a reused cell may have got as the change row.
    cell->setUserInteractionEnabled(true);
    // The text starts 35 points from the left, and the switch ends at 420 - 20 - 15 = 385, which
    // is 35 points from the right edge.
    label->setFrame({35, 12.5, 200, 20});
    label->setTextAlignment(gfx::TextAlignment::Left);
    label->setTextColor(gfx::Color::white(73 / 255.0));
    // A new switch per build: its value and action are those of this row.
    auto toggle = std::make_shared<ui::Switch>(gfx::Rect{kPrivacyRowWidth - 20 - ui::Switch::kWidth - 15, 6,
                                                         ui::Switch::kWidth, ui::Switch::kHeight});
    // The switch's closure outlives this call, so it holds the controller weakly and does nothing
    // once the controller is gone. shared_from_this needs the controller to be owned by a
    // shared_ptr.
    const auto weak = std::weak_ptr<PrivacyViewController>(
        std::static_pointer_cast<PrivacyViewController>(shared_from_this()));
    // In section 0 just row 0 gets this far, since the change row has already returned.
    if (indexPath.section == 0) {
        toggle->setOn(code);
        toggle->addTarget(this, "securityPswdSwitch:", ui::ControlEventValueChanged,
                          [weak](ui::Control&, const ui::Event*) {
                              if (const auto self = weak.lock()) self->securityPswdSwitch();
                          });
    } else {
        // Without a login record the switch shows off.
        const auto info = GlobalCore::sharedInstance().loginInfo();
        toggle->setOn(info && autoLoginEIMServer(*info));
        toggle->addTarget(this, "IMSwitch:", ui::ControlEventValueChanged,
                          [weak](ui::Control& control, const ui::Event*) {
                              const auto self = weak.lock();
                              if (self) self->IMSwitch(static_cast<ui::Switch&>(control).isOn());
                          });
    }
    cell->setCSAccessoryView(toggle);
    return cell;
}

void PrivacyViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView, ui::TableViewCell& cell,
                                                                      const ui::IndexPath& indexPath)
{
    auto* row = dynamic_cast<SettingBaseCell*>(&cell);
    if (!row) return;
    // A row whose control is a switch never shows the pressed colour.
    if (row->checked() && dynamic_cast<ui::Switch*>(row->CSAccessoryView().get())) return;
    settingDrawRowBackground(*row, tableView, indexPath, 0.6);
    // The pressed state may differ from what it was when the cell was built, so the text colour is
    // worked out again here.
    if (privacyIsChangeRow(indexPath)) row->leftLabel()->setTextColor(privacyChangeRowColor(hasSecurityCode(), *row));
}

double PrivacyViewController::tableViewheightForHeaderInSection(ui::TableView&, int section)
{
    // Must agree with the frame heights in tableViewviewForHeaderInSection. The taller header
    // holds the prompt, which ends at 50 + 65 = 115 and so leaves 10 points above the row.
    return section == 0 ? 20 : 125;
}

std::shared_ptr<ui::View> PrivacyViewController::tableViewviewForHeaderInSection(ui::TableView&, int section)
{
    auto header = std::make_shared<ui::View>(gfx::Rect{0, 0, kPrivacyRowWidth, section == 0 ? 20.0 : 125.0});
    if (section != 1) return header;
    auto prompt = std::make_shared<ui::Label>(gfx::Rect{20, 50, 380, 65});
    prompt->setFont(gfx::Font::systemFont(12));
    prompt->setTextColor(privacyRgb(77, 88, 88));
    prompt->setTextAlignment(gfx::TextAlignment::Left);
    prompt->setNumberOfLines(0);
    prompt->setText(stringWithKey("STR_Setting_EIM_Sync_Prompt"));
    header->addSubview(prompt);
    return header;
}

std::optional<ui::IndexPath> PrivacyViewController::tableViewwillSelectRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath& indexPath)
{
    // Returning no index path refuses the selection; the other rows are selected as usual.
    if (privacyIsChangeRow(indexPath) && !hasSecurityCode()) return std::nullopt;
    return indexPath;
}

void PrivacyViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    ZKBaseViewController::tableViewdidSelectRowAtIndexPath(tableView, indexPath);
    // Mode 5 is the keypad's change mode, which asks for the old code first. The code is checked
    // again because that step could not succeed without one.
    if (privacyIsChangeRow(indexPath) && hasSecurityCode()) pushSecurityPswd(5);
}

// The switch's new position is not read: the stored code alone decides between turning off and
// setting. Nothing is stored here, so the record stays as it was until the passcode screen changes
// it.
void PrivacyViewController::securityPswdSwitch()
{
    // An empty stored code is no code: turning it "off" could never match an entry.
    pushSecurityPswd(hasSecurityCode() ? 2 : 4);
}

void PrivacyViewController::IMSwitch(bool on)
{
    updateATLoginESMode(GlobalCore::sharedInstance().loginInfo(), on);
}

void PrivacyViewController::pushSecurityPswd(unsigned mode)
{
    // Outside a navigation controller there is nowhere to push, so the call does nothing. The mode
    // is set before the push so that the screen already has it when it appears.
    if (!navigationController()) return;
    auto screen = std::make_shared<SecurityPswdViewController>();
    screen->setMode(mode);
    navigationController()->pushViewControlleranimated(screen, true);
}

// Finds the switch through the table's current cell, so the result is null for a row without a
// built cell and for the change row, which has no switch. The const_cast is needed because
// tableView() is not const.
std::shared_ptr<ui::Switch> PrivacyViewController::switchAt(const ui::IndexPath& indexPath) const
{
    const auto table = const_cast<PrivacyViewController*>(this)->tableView();
    const auto cell = table->cellForRowAtIndexPath(indexPath);
    const auto row = std::dynamic_pointer_cast<SettingBaseCell>(cell);
    return row ? std::dynamic_pointer_cast<ui::Switch>(row->CSAccessoryView()) : nullptr;
}

// These index paths follow the section and row order in dataSource.
std::shared_ptr<ui::Switch> PrivacyViewController::lockSwitch() const { return switchAt({0, 0}); }
std::shared_ptr<ui::Switch> PrivacyViewController::imSwitch() const { return switchAt({1, 0}); }
