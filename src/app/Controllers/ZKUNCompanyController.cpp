/*
 * Shows partner companies as table sections that open to their contacts, working from a copy of
 * the store's data. Store notices are moved to the main thread, where a rebuild refills
 * dataSource_, picks between prompt and table, and reloads. The table callbacks take companies and
 * contacts from that copy, so their counts and indexes agree between rebuilds. The open or closed
 * state is the exception: it sits on the shared company object and so outlives a rebuild. Taps on
 * rows and avatars leave through the cell handler, while taps on headers come back as section
 * numbers.
 */
#include "app/Controllers/ZKUNCompanyController.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"
#include "app/Controllers/OrgController/OrgLayout.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/PromptPanel.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

// Both the height of the title bar and the top of the table, so changing it moves the two
// together.
constexpr double kPartnerTitleBarHeight = 56;
// Used for the height reported to the table and for the header's own frame, which have to match.
constexpr double kPartnerSectionHeaderHeight = 40;

// The store's changes on which the tab rebuilds its sections.
constexpr const char* kPartnerRedrawNotices[] = {
    "kUpdateContactsOnlineStatus", "kUpdateUnCorpVersion", "kUpdatevCardPhotoResNotification", "kUpdateVCardNotification",
};

}  // namespace

ZKUNCompanyController::ZKUNCompanyController() = default;

// The observers capture a bare this, so they must be gone before the object is.
ZKUNCompanyController::~ZKUNCompanyController() { removeObservers(); }

// The title has to be set before titleView() runs, because the label copies it there. The first
// handleUnCorpChange() fills the sections from what the store already holds and creates the table
// and the prompt on the way, so neither waits for a notice.
void ZKUNCompanyController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(stringWithKey("STR_Common_UnCorpTitle"));
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    view()->setBackgroundColor(gfx::Color::white(1));
    (void)titleView();
    dataSource_.clear();
    handleUnCorpChange();
    tableView()->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    if (auto* nav = navigationController()) nav->navigationBar()->setTranslucent(false);
    addObservers();
}

const std::shared_ptr<ui::View>& ZKUNCompanyController::titleView()
{
    // Later calls return the same bar, so a title set after the first call does not reach the
    // label.
    if (titleView_) return titleView_;
    const double width = view()->bounds().width();
    titleView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, width, kPartnerTitleBarHeight});
    titleView_->setBackgroundColor(gfx::Color::white(1));
    titleView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    auto label = std::make_shared<ui::Label>(titleView_->bounds());
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(gfx::Font::systemFont(21));
    label->setText(title());
    label->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(label);
    // The line takes the last point inside the bar: y is 56 - 1 = 55, directly above the table.
    auto line = std::make_shared<ui::View>(gfx::Rect{0, kPartnerTitleBarHeight - 1, width, 1});
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    line->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    titleView_->addSubview(line);
    view()->addSubview(titleView_);
    return titleView_;
}

const std::shared_ptr<ui::TableView>& ZKUNCompanyController::tableView()
{
    if (tableView_) return tableView_;
    const gfx::Rect box = view()->bounds();
    // The table gets what the bar leaves: a view 568 high gives 568 - 56 = 512. A view lower than
    // the bar gives 0 instead of a negative height.
    tableView_ = std::make_shared<ui::TableView>(
        gfx::Rect{0, kPartnerTitleBarHeight, box.width(), std::max(0.0, box.height() - kPartnerTitleBarHeight)},
        ui::TableViewStyle::Plain);
    // shared_from_this() needs a shared_ptr that already owns the controller, so this must not be
    // reached from the constructor.
    const auto self = std::static_pointer_cast<ZKUNCompanyController>(shared_from_this());
    tableView_->setDelegate(self);
    tableView_->setDataSource(self);
    tableView_->setDelaysContentTouches(false);
    tableView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(gfx::Color::rgb(247 / 255.0, 247 / 255.0, 247 / 255.0));
    view()->addSubview(tableView_);
    return tableView_;
}

const std::shared_ptr<PromptPanel>& ZKUNCompanyController::corpPanel()
{
    if (corpPanel_) return corpPanel_;
    corpPanel_ = PromptPanel::promptWithImagetextdetailinView(skinImage("corp_nonedata"), stringWithKey("STR_Common_CorpNoneData"),
                                                             stringWithKey("STR_Common_CorpNoneDataDetail"), *view());
    // As wide as the view, in the middle of the table's visible area.
    const auto& table = tableView();
    // The panel ends up inside the table, so its frame is in the table's coordinates and leaves
    // the title bar out. With a table 512 high, its top is at (512 - kPromptPanelHeight) / 2.
    const gfx::Rect box = table->bounds();
    corpPanel_->setFrame({0, (box.height() - kPromptPanelHeight) / 2, box.width(), kPromptPanelHeight});
    corpPanel_->setAutoresizingMask(ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin |
                                    ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin);
    table->addSubview(corpPanel_);
    return corpPanel_;
}

void ZKUNCompanyController::handleUnCorpChange()
{
    // The controller's lock is taken first and each company's lock inside it. Code that needs both
    // must keep this order, or two threads could block each other.
    ns::synchronized(*this, [this] {
        // Emptied before the store is asked, so having no partner list ends in the same state as
        // an empty one: no sections and the prompt showing.
        dataSource_.clear();
        if (const auto partners = KovaltService::sharedKovaltService().unCorpList()) {
            partners->withUnCorpList([this](const KSUnCorp::CompanyList& companies) {
                dataSource_.reserve(companies.size());
                for (const auto& company : companies) {
                    // Null entries are skipped, so every section has a company. Section numbers
                    // therefore count the kept companies: from A, null, B, company B becomes
                    // section 1, not 2.
                    if (!company) continue;
                    auto info = std::make_shared<UnCorpInfo>();
                    info->company = company;
                    // The store rebuilds a company's list under the company's lock.
                    ns::synchronized(*company, [&] {
                        const CEIMList& contacts = *company->ContactList();
                        info->contactArray.reserve(static_cast<std::size_t>(contacts.count()));
                        for (std::int32_t i = 0; i < contacts.count(); ++i) {
                            // Entries that do not come back as a contact are left out, so
                            // contactArray can be shorter than the company's list but holds no
                            // nulls.
                            if (auto contact = contacts.objectAtIndexAs<CEIMContact>(i)) info->contactArray.push_back(std::move(contact));
                        }
                    });
                    dataSource_.push_back(std::move(info));
                }
            });
        }
        // Counts companies, not contacts: a single company without contacts still gets its header,
        // and the prompt stays hidden.
        const bool empty = dataSource_.empty();
        corpPanel()->setHidden(!empty);
        tableView()->setScrollEnabled(!empty);
        // Comes last because the reload makes the table ask for its counts again, and dataSource_
        // must be complete by then.
        tableView()->reloadData();
    });
}

void ZKUNCompanyController::updateUIForCorpChanged()
{
    const auto partners = KovaltService::sharedKovaltService().unCorpList();
    // Loaded: the sections follow on the version notice that comes next.
    if (partners && partners->loadStatus() == kOrgLoadFailed) handleUnCorpChange();
}

void ZKUNCompanyController::updateCorpHandler(const ns::Notification& notification)
{
    // The companies are collapsed here, before the main-thread step is passed on, so a rebuild
    // that follows finds them closed. When the notice carries some other object, nothing is
    // collapsed but the main-thread step still runs.
    if (const auto partners = std::dynamic_pointer_cast<KSUnCorp>(notification.object)) {
        partners->withUnCorpList([](const KSUnCorp::CompanyList& companies) {
            for (const auto& company : companies) {
                if (company) company->setIsExpended(false);
            }
        });
    }
    onMainThread(&ZKUNCompanyController::updateUIForCorpChanged);
}

void ZKUNCompanyController::updateCorpContactHandler() { onMainThread(&ZKUNCompanyController::handleUnCorpChange); }

void ZKUNCompanyController::updateUnCorpViewHandler() { onMainThread(&ZKUNCompanyController::handleUnCorpChange); }

void ZKUNCompanyController::onMainThread(void (ZKUNCompanyController::*work)())
{
    // The queued work holds only a weak reference, so it does not keep a closed tab alive. The
    // pointer locked inside keeps the tab in existence until the work returns.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    dispatch::onMain([self, work] {
        if (const auto tab = std::static_pointer_cast<ZKUNCompanyController>(self.lock())) ((*tab).*work)();
    });
}

void ZKUNCompanyController::addObservers()
{
    // A second registration would run each handler twice per notice.
    if (observing_) return;
    observing_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Every registration uses this as its key, which lets the single removeObserver(this) drop
    // them all.
    center.addObserver(this, [this](const ns::Notification& n) { updateCorpHandler(n); }, "kFinishLoadUnCorpData");
    center.addObserver(this, [this](const ns::Notification&) { updateCorpContactHandler(); }, "kUpdateCorpContactNotification");
    for (const char* name : kPartnerRedrawNotices) {
        center.addObserver(this, [this](const ns::Notification&) { updateUnCorpViewHandler(); }, name);
    }
}

void ZKUNCompanyController::removeObservers() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

// ---- Table -----------------------------------------------------------------------------------

std::shared_ptr<CEIMunCompany> ZKUNCompanyController::companyOfSection(int section) const
{
    // Valid numbers run from 0 to size - 1: with two sections, -1 and 2 both give null. The size
    // is cast to int to keep the comparison signed.
    if (section < 0 || section >= static_cast<int>(dataSource_.size())) return nullptr;
    return dataSource_[section]->company;
}

std::shared_ptr<CEIMContact> ZKUNCompanyController::contactAt(const ui::IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(dataSource_.size())) return nullptr;
    const auto& contacts = dataSource_[indexPath.section]->contactArray;
    // The row is checked against the copied contacts, even when the section is collapsed and shows
    // no rows.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(contacts.size())) return nullptr;
    return contacts[indexPath.row];
}

int ZKUNCompanyController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(dataSource_.size()); }

int ZKUNCompanyController::tableViewnumberOfRowsInSection(ui::TableView&, int section)
{
    // A closed company reports 0 rows and keeps its header: with five contacts it gives 0 closed
    // and 5 open. A non-null company also proves the section is in range, which makes the index
    // below valid.
    const auto company = companyOfSection(section);
    if (!company || !company->IsExpended()) return 0;
    return static_cast<int>(dataSource_[section]->contactArray.size());
}

double ZKUNCompanyController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kContactViewHeight; }

double ZKUNCompanyController::tableViewheightForHeaderInSection(ui::TableView&, int) { return kPartnerSectionHeaderHeight; }

std::shared_ptr<ui::View> ZKUNCompanyController::tableViewviewForHeaderInSection(ui::TableView&, int section)
{
    // A new header is made on each request and keeps the section number it was given. That number
    // comes back in the delegate calls below.
    auto header = std::make_shared<ZKSectionHeaderView>(gfx::Rect{0, 0, view()->bounds().width(), kPartnerSectionHeaderHeight},
                                                        section,
                                                        std::static_pointer_cast<ZKUNCompanyController>(shared_from_this()));
    header->setInfo(companyOfSection(section));
    return header;
}

std::shared_ptr<ui::TableViewCell> ZKUNCompanyController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                        const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<ZKContactCell>(tableView.dequeueReusableCellWithIdentifier(ZKContactCell::identifier()));
    if (!cell) cell = std::make_shared<ZKContactCell>(ui::TableViewCellStyle::Default, ZKContactCell::identifier());
    // Set on every pass, since a reused cell still carries the contact of its earlier row.
    cell->setObject(contactAt(indexPath));
    return cell;
}

void ZKUNCompanyController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // Done before the checks, so the highlight goes away even when no handler is set.
    tableView.deselectRowAtIndexPathanimated(indexPath, true);
    const auto contact = contactAt(indexPath);
    if (cellHandler() && contact) cellHandler()(ns::Value(contact));
}

// ---- Rows and headers --------------------------------------------------------------------------

void ZKUNCompanyController::avatarPressed(const std::shared_ptr<CEIMContact>& contact)
{
    if (cellHandler() && contact) cellHandler()(ns::Value(ns::Array{ns::Value(contact)}));
}

void ZKUNCompanyController::toggleSection(int section)
{
    const auto company = companyOfSection(section);
    if (!company) return;
    // Flips the flag on the company itself, so the section stays as the user left it when the list
    // is rebuilt.
    company->setIsExpended(!company->IsExpended());
    tableView()->reloadData();
}

// Opened and closed both flip the current flag, so the result depends on the company's state and
// not on which of the two was called.
void ZKUNCompanyController::sectionHeaderViewsectionOpened(ZKSectionHeaderView&, int section) { toggleSection(section); }

void ZKUNCompanyController::sectionHeaderViewsectionClosed(ZKSectionHeaderView&, int section) { toggleSection(section); }

void ZKUNCompanyController::sectionHeaderViewsectionLoading(ZKSectionHeaderView&, int section)
{
    // The table is left alone here; loaded contacts appear as rows only after a later rebuild,
    // such as the one on kUpdateCorpContactNotification.
    if (const auto company = companyOfSection(section)) loadContacts(company);
}
