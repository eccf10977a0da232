/*
 * Builds the organisation tab: a title bar with a button over a department tree, plus the popover
 * list that jumps to a department. Notifications lead to reloadOrgView, directly or through
 * updateOrgError; it gives the current company to orgController_ and then rebuilds
 * locateDeptArray_ and locateEntries_ from a tree snapshot. Those two vectors share their indexes,
 * and the entries are plain pointers into tree_, so they hold only as long as that snapshot does.
 * Picking a list row expands the department's chain, reloads, and scrolls the tree to it.
 * viewDidLoad creates the controller and title views that the tap handlers rely on.
 */
#include "app/Controllers/OrgViewController.h"

#include <algorithm>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocCompany.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

constexpr double kOrgTitleBarHeight = 56;
constexpr double kOrgPopoverWidth = 215;
// Caps the popover, not the list: 17 rows take 680 and fit, 18 would take 720 and are shown in
// 700.
constexpr double kOrgPopoverMaxHeight = 700;
// Must match the 40 returned by tableViewheightForRowAtIndexPath, since the list's total height is
// this value times the row count.
constexpr double kOrgPopoverRowHeight = 40;

// Takes channels from 0 to 255 and scales them to 0 to 1; dividing by 255.0 keeps the fraction, so
// 52 becomes about 0.204 rather than 0.
gfx::Color orgTabRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// The store's changes on which the tab redraws with what the store holds.
constexpr const char* kOrgRedrawNotices[] = {
    "kUpdateOrgNotification",         "kUpdateContactsOnlineStatus", "kUpdateVCardNotification",
    "kReceiveOrgChangeMessageNotification", "UIApplicationDidBecomeActiveNotification", "kUpdateOrgVersion",
    "kReceiveOrgUpdateSystemMsg",     "kUpdatevCardPhotoResNotification",
};

}  // namespace

OrgViewController::OrgViewController() { locateDeptArray_.reserve(30); }

OrgViewController::~OrgViewController()
{
    // The registered callbacks hold a plain this, so they have to go before the members they reach
    // are destroyed.
    removeObservers();
    // A shown popover keeps itself alive until dismissed: take the gone tab's list down with it.
    if (popoverVC_ && popoverVC_->isPopoverVisible()) popoverVC_->dismissPopoverAnimated(false);
}

// The order matters: reloadOrgView returns early without orgController_, and it switches touches
// on titleView_, so both are made first. The header is added after the table so that it lies over
// the rows. The tab must already be owned by a shared_ptr, because shared_from_this is used here.
void OrgViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar()->setTranslucent(false);
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    view()->setBackgroundColor(gfx::Color::white(1));
    view()->addSubview(titleView());
    orgController_ = OrgController::initWithContentsControllerstyle(this, kOrgStyleTree);
    orgController_->setDelegate(std::static_pointer_cast<OrgViewController>(shared_from_this()));
    view()->addSubview(orgController_->orgTableView());
    view()->addSubview(orgController_->orgHeaderView());
    reloadOrgView();
    addObservers();
}

// Builds the bar on the first call and returns the same view afterwards; titleButton_ and
// arrowImageView_ are null until then.
const std::shared_ptr<ui::View>& OrgViewController::titleView()
{
    if (titleView_) return titleView_;
    const double width = view()->bounds().width();
    titleView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, width, kOrgTitleBarHeight});
    titleView_->setBackgroundColor(gfx::Color::white(1));
    titleView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    auto line = std::make_shared<ui::View>(gfx::Rect{0, kOrgTitleBarHeight - 1, width, 1});
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    line->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(line);

    titleButton_ = std::make_shared<ui::Button>();
    titleButton_->setFrame(gfx::Rect{57.5, 4.5, 215, 51}.integral());
    titleButton_->setBackgroundImage(skinImage("org_titleButton"), ui::ControlStateNormal);
    titleButton_->titleLabel()->setFont(gfx::Font::boldSystemFont(17));
    titleButton_->setTitle(stringWithKey("STR_Common_OrgTitle"), ui::ControlStateNormal);
    titleButton_->setTitleColor(orgTabRgb(0, 122, 255), ui::ControlStateNormal);
    titleButton_->setTitleColor(orgTabRgb(0, 100, 200), ui::ControlStateHighlighted);
    // The button belongs to the tab, so a strong reference in its handler would form a cycle and
    // keep the tab alive.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    titleButton_->addTarget(ui::ControlEventTouchUpInside, [self](ui::Control&, const ui::Event*) {
        if (const auto tab = std::static_pointer_cast<OrgViewController>(self.lock())) tab->orgButtonClick();
    });
    arrowImageView_ = std::make_shared<ui::ImageView>(gfx::Rect{145, 23.5, 10, 6}.integral());
    arrowImageView_->setImage(skinImage("Org_Arrow"));
    titleButton_->addSubview(arrowImageView_);
    titleView_->addSubview(titleButton_);
    return titleView_;
}

// The tree goes first: setCompany refreshes the controller's snapshot, which the department list
// can then share instead of taking a second one.
void OrgViewController::reloadOrgView()
{
    if (!orgController_) return;
    const auto company = KovaltService::sharedKovaltService().curCompany();
    orgController_->setCompany(company);
    updateLocateDeptArrayWithCompany(company);
}

void OrgViewController::updateLocateDeptArrayWithCompany(const std::shared_ptr<CEIMCompany>& company)
{
    // Both vectors are emptied before tree_ is replaced, because replacing it may free the
    // departments that locateEntries_ points at.
    locateDeptArray_.clear();
    locateEntries_.clear();
    // The tree's picture when it shows this company (taken just now by reloadOrgView), else one
    // of the company's own.
    const auto& shown = orgController_ ? orgController_->tree() : nullptr;
    tree_ = shown && company && shown->company() == company.get() ? shown : OrgTreeSnapshot::refreshed(company, std::move(tree_));
    if (tree_) {
        for (const auto* head : tree_->heads()) enumerateObjectsInDept(*head);
    }
    // Uncapped total: 5 departments give 200, 18 give 720. Zero also tells orgButtonClick that
    // there is nothing to open.
    deptTableViewHeight_ = kOrgPopoverRowHeight * static_cast<double>(locateDeptArray_.size());
    // With no departments the whole bar ignores touches, so the button cannot open an empty list.
    if (titleView_) titleView_->setUserInteractionEnabled(!locateDeptArray_.empty());
    applyPopoverContentSize();
}

// Brings an existing popover in line with a rebuilt list; does nothing when there is none. The
// table must reload here because its cells were filled from the previous entries.
void OrgViewController::applyPopoverContentSize()
{
    if (!popoverVC_) return;
    const auto list = std::dynamic_pointer_cast<ui::TableViewController>(popoverVC_->contentViewController());
    if (!list) return;
    popoverVC_->setPopoverContentSize({kOrgPopoverWidth, std::min(deptTableViewHeight_, kOrgPopoverMaxHeight)});
    popoverVC_->setBackgroundColor(orgTabRgb(52, 52, 52));
    list->tableView()->reloadData();
}

void OrgViewController::enumerateObjectsInDept(const OrgTreeSnapshot::Dept& dept)
{
    // Depth first, in list order (the picture lists each department once).
    OrgTreeSnapshot::forEachBelow(&dept, [this](const OrgTreeSnapshot::Dept& d) {
        // An empty group gets no row, and returning before both pushes keeps the two vectors in
        // step.
        if (d.isNoDeptGroup() && d.contacts->empty()) return;
        locateDeptArray_.push_back(d.dept);
        locateEntries_.push_back(&d);
    });
}

// Creates the popover if there is none and the list has rows, then presents it. An existing
// popover is reused, its size being kept current by applyPopoverContentSize.
void OrgViewController::orgButtonClick()
{
    if (!popoverVC_ && deptTableViewHeight_ > 0) {
        const double height = std::min(deptTableViewHeight_, kOrgPopoverMaxHeight);
        auto list = std::make_shared<ui::TableViewController>(ui::TableViewStyle::Plain);
        list->view()->setFrame({0, 0, kOrgPopoverWidth, height});
        list->view()->setBackgroundColor(gfx::Color::blackColor());
        const auto table = list->tableView();
        table->setBackgroundColor(gfx::Color::clearColor());
        table->setBouncesZoom(false);
        const auto self = std::static_pointer_cast<OrgViewController>(shared_from_this());
        table->setDataSource(self);
        table->setDelegate(self);
        popoverVC_ = std::make_shared<ui::PopoverController>(list);
        popoverVC_->setDelegate(self);
        popoverVC_->setBackgroundColor(orgTabRgb(52, 52, 52));
        popoverVC_->setPopoverContentSize({kOrgPopoverWidth, height});
    }
    if (!popoverVC_) return;
    arrowImageView_->setImage(skinImage("Org_Arrow_pre"));
    // The button's frame is in titleView_ coordinates; it can be passed with view() because the
    // bar sits at the view's origin, where both systems agree.
    popoverVC_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(titleButton_->frame(), *view(),
                                                                            ui::PopoverArrowDirectionUp, true);
}

// Searches by object identity, not by name or id. A department below a collapsed ancestor has no
// row, so the result is empty until the chain is expanded and the rows rebuilt.
std::optional<ui::IndexPath> OrgViewController::getIndexPathWithDept(const std::shared_ptr<CEIMDept>& dept) const
{
    const auto& rows = orgController_->groupList();
    const auto at = std::find(rows.begin(), rows.end(), static_cast<ns::Object*>(dept.get()));
    if (at == rows.end()) return std::nullopt;
    return ui::IndexPath{0, static_cast<int>(at - rows.begin())};
}

int OrgViewController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(locateDeptArray_.size()); }

std::shared_ptr<ui::TableViewCell> OrgViewController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<OrgDeptCell>(tableView.dequeueReusableCellWithIdentifier(OrgDeptCell::kReuseIdentifier));
    if (!cell) {
        cell = std::make_shared<OrgDeptCell>(ui::TableViewCellStyle::Default, OrgDeptCell::kReuseIdentifier, kOrgStylePopover);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setDelegate(std::static_pointer_cast<OrgViewController>(shared_from_this()));
    }
    // The index is checked against locateEntries_, the vector actually read; outside it the cell
    // is returned without being filled.
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(locateEntries_.size())) {
        const auto& entry = *locateEntries_[static_cast<std::size_t>(indexPath.row)];
        cell->cellView()->setDept(entry.dept, entry.name, entry.isNoDeptGroup());
    }
    return cell;
}

void OrgViewController::tableViewdidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(locateEntries_.size())) return;
    // Held here: the reload below takes a new picture.
    const auto tree = tree_;
    const auto& entry = *locateEntries_[static_cast<std::size_t>(indexPath.row)];
    const auto dept = entry.dept;
    if (popoverVC_) popoverVC_->dismissPopoverAnimated(false);
    arrowImageView_->setImage(skinImage("Org_Arrow"));
    const auto table = orgController_->orgTableView();
    // This group only scrolls the tree to its top; nothing is expanded or reloaded.
    if (entry.isNoDeptGroup()) {
        table->setContentOffset({0, 0}, true);
        return;
    }
    // Opens the department and its ancestors in memory only.
    for (const auto* d = &entry; d; d = d->parent) d->dept->setIsExpended(true);
    const int level = entry.level;
    // The tree's rows are rebuilt from the new expanded flags; before this the department may have
    // no row, and earlier row numbers may be out of date.
    reloadOrgView();
    const auto row = getIndexPathWithDept(dept);
    if (!row) return;
    const double top = table->rectForRowAtIndexPath(*row).minY();
    // Leaves one breadcrumb slot above the row for each ancestor. A level 3 department whose row
    // starts at 440 gives 440 - 44 * 2 = 352, so it appears 88 points down, below its two
    // ancestors; a level 1 row goes right to the top.
    table->setContentOffset({0, top - kDeptViewHeight * (level - 1)}, true);
}

void OrgViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover)
{
    // Reacts only to the tab's own popover. Dropping it makes the next button tap build a new one.
    if (&popover != popoverVC_.get()) return;
    arrowImageView_->setImage(skinImage("Org_Arrow"));
    popoverVC_.reset();
}

void OrgViewController::orgControllerdidSelectContact(OrgController&, const std::shared_ptr<CEIMContact>& contact)
{
    if (cellHandler()) cellHandler()(ns::Value(contact));
}

void OrgViewController::orgControllerdidImageBtnTapped(OrgController&, const std::shared_ptr<CEIMContact>& contact)
{
    if (cellHandler()) cellHandler()(ns::Value(ns::Array{ns::Value(contact)}));
}

void OrgViewController::showHUDWithString(const std::string& text)
{
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*view(), true);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(skinImage("tips_failed")));
    hud->setLabelText(text);
    hud->setMargin(10);
    hud->setYOffset(-55);
    hud->hideafterDelay(true, 4);
}

// Clears the reloading flag, shows the failure message, then redraws from the company the service
// currently holds.
void OrgViewController::updateOrgError()
{
    if (orgController_ && orgController_->reloading()) orgController_->setReloading(false);
    showHUDWithString(stringWithKey("STR_PUBLIC_OrgRefreshError"));
    reloadOrgView();
}

// The weak reference is locked only when the work runs; the resulting strong one keeps the tab
// alive until the member function returns.
void OrgViewController::onMainThread(void (OrgViewController::*work)())
{
    const std::weak_ptr<ns::Object> self = weak_from_this();
    dispatch::onMain([self, work] {
        if (const auto tab = std::static_pointer_cast<OrgViewController>(self.lock())) ((*tab).*work)();
    });
}

void OrgViewController::addObservers()
{
    // A second registration would run the handlers twice for each notice.
    if (observing_) return;
    observing_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [this](const ns::Notification&) { onMainThread(&OrgViewController::updateOrgError); },
                       "kUpdateOrgErrorNotification");
    for (const char* name : kOrgRedrawNotices) {
        center.addObserver(this, [this](const ns::Notification&) { onMainThread(&OrgViewController::reloadOrgView); }, name);
    }
}

// Drops every registration made under this tab in one call. observing_ stays set, so addObservers
// does nothing afterwards; the destructor is the caller.
void OrgViewController::removeObservers() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
