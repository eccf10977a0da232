/*
 * Runs the settings sheet: a table built from a fixed list of row keys, with the logout button in
 * its footer. A tapped row is matched by its translated title against an action table, which leads
 * to a method here or to a pushed page. The version check puts a spinner in its row, and one of
 * two notifications later replaces it with a text. The clearing runs on a worker beside a timer,
 * and the two meet in a shared progress object. Blocks that need the screen later hold it weakly,
 * so a std::shared_ptr must own it before viewDidLoad().
 */
#include "app/Controllers/ZKSettingViewController.h"

#include <atomic>

#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/FeedbackViewController.h"
#include "app/Controllers/PrivacyViewController.h"
#include "app/Controllers/WarnSettingViewController.h"
#include "app/Controllers/ZKAboutViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/SettingBaseCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace {

// All rows share this one reuse identifier, so a cell that showed the version row can come back
// for another row and the other way round; the cell code has to clear away the accessory left by
// either.
constexpr const char* kSettingCellIdentifier = "cellIdentifier";
// A named constant because three places must agree on it: the row list, the cell code that
// withholds the arrow, and the action table.
constexpr const char* kSettingUpdateKey = "STR_Setting_Update";
// The footer, the section headers, the spinner's position and the 7.x container are all laid out
// from this width.
constexpr double kSettingSheetWidth = 420;
// tableViewheightForRowAtIndexPath() in the header returns the same 45 as a literal. The two must
// change together, or the spinner, centred at half this value, would sit off the middle of its
// row.
constexpr double kSettingRowHeight = 45;
// The result of a version check shows this long after the notification (the spinner turns at
// least this much).
constexpr double kSettingVersionResultDelay = 0.21;
// The clearing's success picture shows no sooner than this after the confirmation.
constexpr double kSettingCleanMinimum = 0.8;

// Scales channels from 0..255 to 0..1, so 245 becomes about 0.96. The divisor is 255.0 because an
// integer division would give 0 for every channel below 255.
gfx::Color settingRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// What a selected row does, matched by its title in this order.
struct SettingRowAction {
    // A string-table key; a row is found by comparing its title with the translation of this key.
    const char* key;
    // Null for a row that opens a page; tableViewdidSelectRowAtIndexPath() then picks the page by
    // the key.
    void (ZKSettingViewController::*action)();
};

void settingPush(ZKSettingViewController& screen, std::shared_ptr<ui::ViewController> page)
{
    // A screen outside a navigation controller pushes nothing, and the page is released on return.
    if (const auto navigation = screen.navigationController()) navigation->pushViewControlleranimated(page, true);
}

// The version of the emulated system as a number (7.1 from "7.1.2").
double settingSystemVersion()
{
    try {
        // std::stod reads the longest leading number and throws if there is none. The 0 returned
        // in that case lies outside the range applySystem7Geometry() tests for, so an unreadable
        // version leaves the geometry alone.
        return std::stod(ui::Device::currentDevice().systemVersion());
    } catch (...) {
        return 0;
    }
}

// The clearing's two ends: the records gone and the minimum time passed. The success picture
// waits for both.
struct SettingCleanProgress {
    // Atomic because the worker sets it while the main thread may be reading it.
    std::atomic<bool> cleared{false};
    std::atomic<bool> waited{false};
    // Emptied by the call that shows the picture, which keeps a second call from showing it again.
    std::shared_ptr<ui::ProgressHUD> hud;
};

// Each end calls this once on the main queue, so the two calls cannot overlap. The worker sets its
// flag before its call is queued, so the timer's call may already find both flags set and show the
// picture; the worker's later call then stops at the null hud.
void settingShowCleanedWhenDone(const std::shared_ptr<SettingCleanProgress>& progress)
{
    if (!progress->cleared || !progress->waited || !progress->hud) return;
    // Taking the hud out both marks the picture as shown and ends the progress object's hold on
    // it.
    const auto hud = std::exchange(progress->hud, nullptr);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("black_tips_ok")));
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setLabelText("");
    hud->hideafterDelay(true, 1.0);
}

}  // namespace

// Index paths elsewhere rest on this order. updateCell() expects the version row at section 1, row
// 0, and dataSource() copies the shape, so that one index path finds both a key and its text.
const std::vector<std::vector<const char*>>& ZKSettingViewController::rowKeys()
{
    static const std::vector<std::vector<const char*>> keys = {
        {"STR_Setting_Vibra_Sound", "STR_Setting_Secure_Privacy"},
        {kSettingUpdateKey, "STR_Setting_Feedback", "STR_Setting_Clean_Record"},
        {"STR_Setting_About"},
    };
    return keys;
}

ZKSettingViewController::ZKSettingViewController() = default;

// Undoes what the screen set up outside itself: the hidden global button, the two observers and
// the recognizer on the window. weakSelf() cannot be used from here on, because shared_from_this()
// throws once the last owner is gone.
ZKSettingViewController::~ZKSettingViewController()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (delegate && delegate->isHomeRoot()) delegate->globalButton()->setHidden(false);
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    removeRecognizer();
}

// Throws std::bad_weak_ptr while no std::shared_ptr owns the screen, which rules out a call from
// the constructor.
std::weak_ptr<ZKSettingViewController> ZKSettingViewController::weakSelf()
{
    return std::static_pointer_cast<ZKSettingViewController>(shared_from_this());
}

void ZKSettingViewController::initWithCellHandler(ZKCellHandler handler)
{
    ZKBaseViewController::initWithCellHandler(std::move(handler));
    // The flag is false by default, so only a screen opened through this call gets the geometry
    // step in viewWillAppear().
    firstLayout_ = true;
}

const std::vector<std::vector<std::string>>& ZKSettingViewController::dataSource()
{
    // The texts are translated on the first call and kept for the life of the screen. A filled
    // list is not rebuilt, so references into it stay valid.
    if (dataSource_.empty()) {
        for (const auto& section : rowKeys()) {
            // This reference is used only until the next section is added, which may move the
            // earlier ones in memory.
            auto& titles = dataSource_.emplace_back();
            for (const char* key : section) titles.push_back(stringWithKey(key));
        }
    }
    return dataSource_;
}

void ZKSettingViewController::viewDidLoad()
{
    ZKBaseViewController::viewDidLoad();
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (delegate) delegate->globalButton()->setHidden(true);
    setEdgesForExtendedLayout(ui::RectEdgeNone);

    const auto grey = gfx::Color::white(248 / 255.0);
    view()->setBackgroundColor(grey);
    const auto table = tableView();
    table->setBackgroundColor(grey);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBounces(false);
    table->setRowHeight(kSettingRowHeight);
    table->setSectionHeaderHeight(20);

    navigationItem()->setTitle(stringWithKey("STR_Setting_Title"));
    // The navigation item and the notification center keep the blocks below. A strong pointer in
    // them would keep the screen alive, and its destructor, which removes the observers, would not
    // run.
    const auto weak = weakSelf();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, "close",
        [weak] {
            if (const auto self = weak.lock()) self->close();
        },
        stringWithKey("STR_Login_Close"), gfx::Image()));

    // The button starts 40 from the top and is 45 high, so a height of 100 leaves 15 below it.
    footerView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, kSettingSheetWidth, 100});
    footerView_->setBackgroundColor(gfx::Color::clearColor());
    footerView_->addSubview(logoutButton());
    table->setTableFooterView(footerView_);

    auto& center = ns::NotificationCenter::defaultCenter();
    // Registered under `this`, so the destructor's one removeObserver(this) covers both observers.
    // The weak pointer is locked inside the delayed block, because the sheet may be closed during
    // the 0.21 seconds.
    center.addObserver(this, [weak](const ns::Notification&) {
        dispatch::after(kSettingVersionResultDelay, dispatch::mainQueue(), [weak] {
            if (const auto self = weak.lock()) self->updateAppVersion();
        });
    }, "kUpdateAppVersion");
    // An error takes no delay; it only moves to the main thread.
    center.addObserver(this, [weak](const ns::Notification&) {
        dispatch::onMain([weak] {
            if (const auto self = weak.lock()) self->updateAppVersionError();
        });
    }, "kUpdateAppVersionError");
}

void ZKSettingViewController::viewWillAppear(bool animated)
{
    ZKBaseViewController::viewWillAppear(animated);
    // The home screen whitens a new sheet's view after making it; the sheet is grey.
    view()->setBackgroundColor(gfx::Color::white(248 / 255.0));
    // Done at the first appearance because the geometry needs the navigation controller and its
    // view's superview, which viewDidLoad() cannot count on. Clearing the flag keeps a return from
    // a pushed page from doing it again.
    if (firstLayout_) {
        firstLayout_ = false;
        applySystem7Geometry();
    }
}

void ZKSettingViewController::viewDidAppear(bool animated)
{
    ZKBaseViewController::viewDidAppear(animated);
    // Coming back from a pushed page appears again; without this flag each return would add
    // another recognizer to the window.
    if (appearedOnce_) return;
    appearedOnce_ = true;
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !delegate->window()) return;
    const auto weak = weakSelf();
    recognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    recognizer_->setNumberOfTapsRequired(1);
    // Touches still reach the views under the finger, so rows and buttons keep working while the
    // window listens for taps.
    recognizer_->setCancelsTouchesInView(false);
    recognizer_->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(weak.lock()));
    recognizer_->addTarget(this, [weak](ui::GestureRecognizer& recognizer) {
        if (const auto self = weak.lock()) self->handleWindowTap(recognizer);
    });
    // The recognizer goes on the window because a tap outside the sheet does not pass through the
    // sheet's own views.
    delegate->window()->addGestureRecognizer(recognizer_);
}

// On the emulated 7.x systems the sheet sizes itself: its container 420 x 480 around
// (512, 374), clear, the navigation controller's view rounded. Other systems leave it to the
// home screen.
void ZKSettingViewController::applySystem7Geometry()
{
    const double version = settingSystemVersion();
    // The range is half open: 7.0 and 7.1 pass, while 6.1, 8.0 and the 0 of an unreadable version
    // do not.
    if (version < 7 || version >= 8) return;
    const auto navigation = navigationController();
    if (!navigation) return;
    // Without a superview only this step is skipped; the rounding below still applies.
    if (ui::View* container = navigation->view()->superview()) {
        // Together with the centre this places the container from x 302 to 722 and from y 134 to
        // 614 in its superview.
        container->setBounds({0, 0, kSettingSheetWidth, 480});
        container->setCenter({512, 374});
        container->setBackgroundColor(gfx::Color::clearColor());
    }
    navigation->view()->layer().setCornerRadius(5);
    // A corner radius rounds the layer's own background; clipping makes the subviews follow the
    // same outline.
    navigation->view()->setClipsToBounds(true);
}

// Built on first use and kept, so viewDidLoad() and outside callers get the same button. The first
// call uses weakSelf() and so needs a screen already owned by a std::shared_ptr.
const std::shared_ptr<ui::Button>& ZKSettingViewController::logoutButton()
{
    if (!logoutButton_) {
        logoutButton_ = std::make_shared<ui::Button>(gfx::Rect{20, 40, 380, 45});
        UIButtonHelpers::setBackgroundColorforState(*logoutButton_, settingRgb(245, 71, 58), ui::ControlStateNormal);
        UIButtonHelpers::setBackgroundColorforState(*logoutButton_, settingRgb(145, 71, 58),
                                                    ui::ControlStateHighlighted);
        logoutButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(18));
        logoutButton_->layer().setCornerRadius(5);
        logoutButton_->setClipsToBounds(true);
        logoutButton_->setTitle(stringWithKey("STR_Setting_Logout_Btn_Title"), ui::ControlStateNormal);
        logoutButton_->setTitleColor(gfx::Color::white(1), ui::ControlStateNormal);
        const auto weak = weakSelf();
        logoutButton_->addTarget(this, "logout", ui::ControlEventTouchUpInside,
                                 [weak](ui::Control&, const ui::Event*) {
                                     if (const auto self = weak.lock()) self->logout();
                                 });
    }
    return logoutButton_;
}

void ZKSettingViewController::close() { dismissViewControllerAnimatedcompletion(true); }

void ZKSettingViewController::logout()
{
    // Removed first, so that taps made while the logout runs no longer reach handleWindowTap().
    removeRecognizer();
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate) return;
    // The block carries the delegate and not the screen, so the logout does not depend on the
    // sheet still being there when it runs.
    dispatch::onMain([delegate] { delegate->startLogout(); });
}

// An outside tap, the logout and the destructor all come here, so a second call must be harmless:
// it finds a null pointer and returns.
void ZKSettingViewController::removeRecognizer()
{
    if (!recognizer_) return;
    // The recognizer itself is asked for its view, which names the window it was added to even if
    // the delegate has another one by now.
    if (ui::View* view = recognizer_->view()) view->removeGestureRecognizer(recognizer_.get());
    recognizer_->setDelegate({});
    recognizer_.reset();
}

// A tap that ends outside the sheet (the navigation controller's view) closes it; one inside,
// anywhere, does not. The window's coordinates are the interface's in every orientation here,
// so the point needs no turning.
void ZKSettingViewController::handleWindowTap(ui::GestureRecognizer& recognizer)
{
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    const auto navigation = navigationController();
    ui::View* window = recognizer.view();
    if (!navigation || !window) return;
    const gfx::Point inWindow = recognizer.locationInView(window);
    const auto& sheet = navigation->view();
    // bounds() is in the sheet's own coordinates, so the point is converted first. For a sheet
    // whose top left corner is at (302, 134), a tap at (300, 200) becomes (-2, 66) and falls
    // outside.
    const gfx::Point inSheet = sheet->convertPointFrom(inWindow, window);
    if (sheet->bounds().contains(inSheet)) return;
    // Removed before the animated dismissal begins, so a second tap during the animation does not
    // close the sheet again.
    removeRecognizer();
    close();
}

// ---------------------------------------------------------------- table

int ZKSettingViewController::numberOfSectionsInTableView(ui::TableView&)
{
    return static_cast<int>(dataSource().size());
}

int ZKSettingViewController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    const auto& sections = dataSource();
    // A section outside the table counts as empty.
    return section >= 0 && section < static_cast<int>(sections.size()) ? static_cast<int>(sections[section].size())
                                                                        : 0;
}

std::shared_ptr<ui::View> ZKSettingViewController::tableViewviewForHeaderInSection(ui::TableView&, int)
{
    auto header = std::make_shared<ui::View>(gfx::Rect{0, 0, kSettingSheetWidth, 20});
    // Clear, so that the table's grey shows as the gap between the groups.
    header->setBackgroundColor(gfx::Color::clearColor());
    return header;
}

// The index path must come from the table's own counts: unlike the selection handler, this method
// indexes the rows without a range check.
std::shared_ptr<ui::TableViewCell> ZKSettingViewController::tableViewcellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // type; a new one is made in either case.
    auto cell = std::dynamic_pointer_cast<SettingBaseCell>(tableView.dequeueReusableCellWithIdentifier(kSettingCellIdentifier));
    if (!cell) cell = std::make_shared<SettingBaseCell>(ui::TableViewCellStyle::Value1, kSettingCellIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto& label = cell->textLabel();
    label->setFont(gfx::Font::systemFont(18));
    label->setTextColor(settingRgb(75, 75, 75));
    label->setTextAlignment(gfx::TextAlignment::Left);
    // Wrapping one side in a string_view compares the characters; two plain const char* would be
    // compared by address.
    const bool update = rowKeys()[indexPath.section][indexPath.row] == std::string_view(kSettingUpdateKey);
    if (update) {
        // A reused cell keeps no other row's arrow; the version row's own accessory (spinner
        // or result) stays while its cell does.
        if (std::dynamic_pointer_cast<ui::ImageView>(cell->CSAccessoryView())) {
            cell->CSAccessoryView()->removeFromSuperview();
            cell->setCSAccessoryView(nullptr);
        }
    } else {
        auto arrow = std::make_shared<ui::ImageView>(skinImage("cell_arrow.png"));
        // Centred in the 45-high row, with 15 above and 15 below. The right edge at 380 is also
        // where the spinner and the result label end.
        arrow->setFrame({370, 15, 10, 15});
        // A reused cell may bring an old arrow, the version row's spinner or its result label;
        // whichever it is leaves the cell before the new arrow goes in.
        if (cell->CSAccessoryView()) cell->CSAccessoryView()->removeFromSuperview();
        cell->setCSAccessoryView(arrow);
    }
    cell->leftLabel()->setText(dataSource()[indexPath.section][indexPath.row]);
    cell->setTableView(&tableView);
    cell->setIndexPath(indexPath);
    return cell;
}

void ZKSettingViewController::tableViewwillDisplayCellforRowAtIndexPath(ui::TableView& tableView,
                                                                        ui::TableViewCell& cell,
                                                                        const ui::IndexPath& indexPath)
{
    if (auto* row = dynamic_cast<SettingBaseCell*>(&cell)) settingDrawRowBackground(*row, tableView, indexPath, 0.75);
}

void ZKSettingViewController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    ZKBaseViewController::tableViewdidSelectRowAtIndexPath(tableView, indexPath);
    static constexpr SettingRowAction kActions[] = {
        {"STR_Setting_Clean_Record", &ZKSettingViewController::confirmCleanRecords},
        {"STR_Setting_Secure_Privacy", nullptr},
        {kSettingUpdateKey, &ZKSettingViewController::checkVersion},
        {"STR_Setting_Vibra_Sound", nullptr},
        {"STR_Setting_Feedback", nullptr},
        {"STR_Setting_About", nullptr},
    };
    const auto& sections = dataSource();
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size())) return;
    const auto& titles = sections[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(titles.size())) return;
    const std::string& title = titles[indexPath.row];
    // The first match wins and returns. If two keys had the same translation, the earlier entry
    // here would answer for both rows.
    for (const SettingRowAction& row : kActions) {
        if (title != stringWithKey(row.key)) continue;
        const std::string_view key = row.key;
        // The final else takes whatever key has neither an action nor a branch, which in this
        // table is the about row; another page needs a branch ahead of it.
        if (row.action) (this->*row.action)();
        else if (key == "STR_Setting_Secure_Privacy") settingPush(*this, std::make_shared<PrivacyViewController>());
        else if (key == "STR_Setting_Vibra_Sound") settingPush(*this, std::make_shared<WarnSettingViewController>());
        else if (key == "STR_Setting_Feedback") settingPush(*this, std::make_shared<FeedbackViewController>());
        else settingPush(*this, std::make_shared<ZKAboutViewController>());
        return;
    }
}

// ---------------------------------------------------------------- version check

std::shared_ptr<SettingBaseCell> ZKSettingViewController::updateCell() const
{
    if (!isViewLoaded()) return nullptr;
    const auto table = const_cast<ZKSettingViewController*>(this)->tableView();
    // This is the place of kSettingUpdateKey in rowKeys(), so moving the row there means changing
    // it here. The result is null when the table has no such cell at the moment, and callers then
    // do nothing.
    return std::dynamic_pointer_cast<SettingBaseCell>(table->cellForRowAtIndexPath({1, 0}));
}

void ZKSettingViewController::checkVersion()
{
    KovaltService& service = KovaltService::sharedKovaltService();
    if (service.networkStatus() == 0) {
        if (const auto delegate = ZKAppDelegate::sharedInstance()) {
            delegate->showHUDWithString(stringWithKey("STR_PUBLIC_NetDisabled"));
        }
        return;
    }
    const auto cell = updateCell();
    // With no cell there is nowhere to show progress, so no check is started.
    if (!cell) return;
    // The spinner doubles as the mark of a running check. While it is the accessory, another tap
    // only sets it turning again; showVersionResult() ends that state by putting a label in its
    // place.
    if (const auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(cell->CSAccessoryView())) {
        spinner->startAnimating();
        return;
    }
    service.checkAppVersion();
    if (cell->CSAccessoryView()) cell->CSAccessoryView()->removeFromSuperview();
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->startAnimating();
    cell->setCSAccessoryView(spinner);
    // The centre depends on the spinner's own width, so that its right edge falls 40 short of the
    // sheet's. A width of 20 gives 420 - (10 + 40) = 370, and so an edge at 380.
    spinner->setCenter({kSettingSheetWidth - (spinner->bounds().width() / 2 + 40), kSettingRowHeight / 2});
}

void ZKSettingViewController::updateAppVersion() { showVersionResult(stringWithKey("STR_Setting_New1")); }

void ZKSettingViewController::updateAppVersionError()
{
    showVersionResult(stringWithKey("STR_PUBLIC_AppVersionUpdateError"));
}

void ZKSettingViewController::showVersionResult(const std::string& text)
{
    const auto cell = updateCell();
    if (!cell) return;
    if (const auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(cell->CSAccessoryView())) {
        spinner->stopAnimating();
    }
    // A label is already there when a result arrives with no new check since the last one; it is
    // kept and only its text changes.
    if (const auto label = std::dynamic_pointer_cast<ui::Label>(cell->CSAccessoryView())) {
        label->setText(text);
        return;
    }
    if (cell->CSAccessoryView()) cell->CSAccessoryView()->removeFromSuperview();
    // 7.5 above and below centres the label in the 45-high row, and it ends at 380 like the arrow.
    auto label = std::make_shared<ui::Label>(gfx::Rect{280, 7.5, 100, 30});
    label->setTextColor(gfx::Color::grayColor());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setClipsToBounds(true);
    label->setFont(gfx::Font::boldSystemFont(13.5));
    label->setText(text);
    cell->setCSAccessoryView(label);
}

// ---------------------------------------------------------------- clearing

void ZKSettingViewController::confirmCleanRecords()
{
    // Kept in a member so that the answer can be matched to this alert; asking again replaces it,
    // and an answer from the earlier one is then ignored.
    alertView_ = std::make_shared<ui::AlertView>(
        stringWithKey("STR_Setting_ClearAllNotePrompt"), std::string(),
        std::static_pointer_cast<ui::AlertViewDelegate>(weakSelf().lock()), stringWithKey("STR_About_Cancel"),
        std::vector<std::string>{stringWithKey("STR_About_OK")});
    alertView_->show();
}

void ZKSettingViewController::alertViewclickedButtonAtIndex(ui::AlertView& alert, int buttonIndex)
{
    // Alerts are told apart by address. Of this alert's two buttons only cancel is tested for, so
    // the other one confirms.
    if (&alert != alertView_.get() || buttonIndex == alert.cancelButtonIndex()) return;
    cleanAllRecords();
}

// The success picture shows once the clearing on its worker has ended, and not before
// kSettingCleanMinimum after the confirmation: a picture shown while records are still going
// would claim a clearing that has not happened.
void ZKSettingViewController::cleanAllRecords()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    if (!delegate || !delegate->window()) return;
    auto hud = delegate->globalHUD();
    hud->setMode(ui::ProgressHUDMode::Indeterminate);
    hud->setLabelText(stringWithKey("STR_Setting_Delete"));
    delegate->window()->bringSubviewToFront(hud.get());
    if (!hud->isShowing()) hud->show(true);

    // The two blocks below share this object and do not refer to the screen, so the clearing goes
    // on and reports its end even if the sheet closes meanwhile.
    auto progress = std::make_shared<SettingCleanProgress>();
    progress->hud = hud;
    dispatch::globalQueue().async([progress] {
        KovaltService::sharedKovaltService().clearMessage(16);
        ns::NotificationCenter::defaultCenter().postNotificationName("kCleanAllRecordNotification");
        // Set before the main-queue call is queued, so whichever of the two calls runs last finds
        // both flags true.
        progress->cleared = true;
        dispatch::mainQueue().async([progress] { settingShowCleanedWhenDone(progress); });
    });
    // The timer starts alongside the clearing, not after it. Clearing that takes 0.3 seconds shows
    // its picture at 0.8; clearing that takes 2 seconds shows it at about 2, with no further wait.
    dispatch::after(kSettingCleanMinimum, dispatch::mainQueue(), [progress] {
        progress->waited = true;
        settingShowCleanedWhenDone(progress);
    });
}
