/*
 * Runs a two-pane picker that gathers people from departments and partner companies into one
 * ordered list of picks. The left table lists units, the right one the people of the unit last
 * chosen, and the dock holds a strip of the picks that a sliding grid can replace. A tap on a unit
 * or a check notification leads to a didSelected method, which refills the right pane or changes
 * the picks and reloads the views. The table callbacks read those same vectors, so a vector and
 * its table have to change together. initWithStylecontacts must come before viewDidLoad, and
 * goneNow ends the picker's work once.
 */
#include "app/Controllers/ContactPickerController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "app/Controllers/CEIMDept+ContactPicker.h"
#include "app/Controllers/OrgController/OrgCells.h"
#include "app/Controllers/OrgController/OrgLayout.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/ContactCheckCell.h"
#include "app/Views/cells/ContactGridCell.h"
#include "app/Views/cells/DeptCheckCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Font.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/categories/UIColorAdditions.h"

namespace {

using AfterDone = ContactPickerStyle::AfterDone;

// What each style of the picker looks like and does.
constexpr ContactPickerStyle kContactPickerStyles[] = {
    // style, title, left button, it goes back, done from, after done, rows, grid, button shown again
    {10, "STR_Muc_Creat_Title", "STR_Login_Close", false, 2, AfterDone::Nothing, kOrgStylePicker, 2, true},
    {11, "STR_OptionView_Title", "STR_PUBLIC_BACK", true, 0, AfterDone::Pop, kOrgStylePickerBare, 1, false},
    {12, "STR_OptionView_Title", "STR_Login_Close", false, 1, AfterDone::Dismiss, kOrgStylePicker, 2, true},
};

// The dock starts at 397, one point below the panes, so panes and dock together take 457 points.
constexpr double kPickerPaneHeight = 396;
constexpr double kPickerWidth = 660;
// The divider sits at x 329 and the right pane starts at 330.5 with a width of 329.5, which ends
// at 660, the full width. Change these numbers together.
constexpr double kPickerLeftWidth = 329;
constexpr double kPickerDockHeight = 60;
constexpr double kPickerStripRowHeight = 66;
constexpr double kPickerGridRowHeight = 100;
constexpr double kPickerGridSlide = 0.25;
constexpr const char* kPickerOrgCellIdentifier = "OrgContactCell";
constexpr const char* kPickerStripIdentifier = "ContactCheckCell";
constexpr const char* kPickerGridIdentifier = "ContactGridCell";

// The hidden grid has the same size as the shown one and lies one pane height lower, so sliding
// moves it without resizing its rows.
const gfx::Rect kPickerGridHidden{0, kPickerPaneHeight, kPickerWidth, kPickerPaneHeight};
const gfx::Rect kPickerGridShown{0, 0, kPickerWidth, kPickerPaneHeight};

// Takes channels from 0 to 255. The divisor is a floating-point number because integer division
// would turn 230 / 255 into 0 instead of about 0.9.
gfx::Color pickerRgb(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// A table of the picker: plain, without separators, locked to one direction, touches not
// delayed; the picker is its data source and delegate.
std::shared_ptr<ui::TableView> pickerTable(const gfx::Rect& frame, const std::shared_ptr<ContactPickerController>& picker)
{
    auto table = std::make_shared<ui::TableView>(frame, ui::TableViewStyle::Plain);
    table->setDataSource(picker);
    table->setDelegate(picker);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setDirectionalLockEnabled(true);
    table->setDelaysContentTouches(false);
    return table;
}

// Does nothing when there is no app delegate or it has no button yet.
void setGlobalButtonHidden(bool hidden)
{
    if (const auto app = ZKAppDelegate::sharedInstance()) {
        if (const auto& button = app->globalButton()) button->setHidden(hidden);
    }
}

}  // namespace

// Looks the style up by its number. An unlisted number gets the first row, the one for style 10,
// so callers need no check. The reference points into a constant table and stays valid for the
// whole run.
const ContactPickerStyle& contactPickerStyle(unsigned style)
{
    for (const auto& s : kContactPickerStyles) {
        if (s.style == style) return s;
    }
    return kContactPickerStyles[0];
}

// close() does not dismiss the picker itself when there is a delegate, so the dismissal has to
// happen here.
void ContactPickerControllerDelegate::contactPickerControllerDidCancel(ContactPickerController& picker)
{
    picker.dismissViewControllerAnimatedcompletion(true);
}

// ---- The picker ----------------------------------------------------------------------------

ContactPickerController::ContactPickerController()
{
    // This reserves room and adds no entries; both lists may grow past 100.
    deptDataSource_.reserve(100);
    curDeptContacts_.reserve(100);
}

ContactPickerController::~ContactPickerController()
{
    // The observers hold a bare this, so they go first. goneNow returns early for a picker that is
    // already gone and can't be relied on for it.
    removeObservers();
    goneNow();
}

// The style decides what the contacts mean. For style 12 they are people who already belong and
// are kept apart from the picks; for the other styles they are the picks to start with.
void ContactPickerController::initWithStylecontacts(int style, std::vector<std::shared_ptr<CEIMContact>> contacts)
{
    style_ = static_cast<unsigned>(style);
    // Nulls are dropped once here because later code dereferences the people in both lists without
    // a check.
    contacts.erase(std::remove(contacts.begin(), contacts.end(), nullptr), contacts.end());
    if (style_ == 12) {
        existingContacts_ = std::move(contacts);
        // The set holds bare pointers for quick lookup; existingContacts_ owns the people and
        // keeps those pointers valid.
        for (const auto& c : existingContacts_) existingSet_.insert(c.get());
    } else {
        for (auto& c : contacts) {
            // insert tells whether the person is new to the set, so a double is left out of the
            // list: A, B, A starts as A, B. From here on pickedSet_ and selectedArray_ must hold
            // the same people.
            if (pickedSet_.insert(c.get())) selectedArray_.push_back(std::move(c));
        }
    }
    addObservers();
}

void ContactPickerController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    view()->setBackgroundColor(gfx::Color::whiteColor());
    setGlobalButtonHidden(true);
    setTitle(stringWithKey(look().titleKey));
    view()->addSubview(deptTableView());
    // Fills the left pane with the signed-in user's current company. The right pane stays empty
    // until a unit is chosen.
    updateLocateDeptArrayWithCompany(KovaltService::sharedKovaltService().curCompany());
    view()->addSubview(curDeptTableView());
    // The grid is added now but lies below the panes; showGrid moves it into view.
    view()->addSubview(collectionView());
    view()->addSubview(dockView());
    reloadStripToEnd();

    // The button belongs to the picker's own navigation item. A strong reference in its handler
    // would close a circle and keep the picker alive for good.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    const bool back = look().leftGoesBack;
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
        this, back ? "goBack" : "close",
        [self, back] {
            const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
            if (!picker) return;
            if (back) picker->goBack();
            else picker->close();
        },
        stringWithKey(look().leftKey), {}));
    reloadRightBarButtonItem();

    auto line = std::make_shared<ui::View>(gfx::Rect{kPickerLeftWidth, 0, 1, kPickerPaneHeight});
    line->setBackgroundColor(pickerRgb(230, 230, 230));
    view()->addSubview(line);
    // The divider was added after the dock, so the dock is raised again. It has to stay on top of
    // the grid, whose hidden place overlaps it.
    view()->bringSubviewToFront(dockView_.get());
}

void ContactPickerController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // Taken down with its presentation: no controller above it is presented any more.
    const ui::ViewController* top = this;
    while (top->parentViewController()) top = top->parentViewController();
    // A picker that is covered while its container is still presented keeps working. One without a
    // parent is also left alone here and ends through the destructor at the latest.
    if (!top->presentingViewController() && top != this) goneNow();
}

void ContactPickerController::didMoveToParentViewController(ui::ViewController* parent)
{
    ui::ViewController::didMoveToParentViewController(parent);
    if (!parent) goneNow();  // popped
}

// Ends the picker's work once, whichever comes first: its presentation going away, its removal
// from its parent or its destruction.
void ContactPickerController::goneNow()
{
    if (gone_) return;
    // Set before the clean-up, so work already posted by onMainThread or onMainQueue, and a
    // notification that still arrives, find the picker gone and do nothing.
    gone_ = true;
    // viewDidLoad is what hid the button, so a picker whose view was not loaded must not show it.
    // Style 11 leaves it hidden.
    if (look().restoresGlobalButton && isViewLoaded()) setGlobalButtonHidden(false);
    removeObservers();
    removeAssociated();
}

// ---- Views ---------------------------------------------------------------------------------

const std::shared_ptr<ui::TableView>& ContactPickerController::deptTableView()
{
    // Built on first use and then kept, like the other views here. The table callbacks tell the
    // tables apart by the address in these members, so a table must not be replaced by a second
    // one while it is in use.
    if (deptTableView_) return deptTableView_;
    deptTableView_ = pickerTable({0, 0, kPickerLeftWidth, kPickerPaneHeight}, self());
    deptTableView_->setBackgroundColor(gfx::Color::clearColor());
    deptTableView_->setShowsVerticalScrollIndicator(false);
    return deptTableView_;
}

const std::shared_ptr<ui::TableView>& ContactPickerController::curDeptTableView()
{
    if (curDeptTableView_) return curDeptTableView_;
    curDeptTableView_ = pickerTable({330.5, 0, 329.5, kPickerPaneHeight}, self());
    curDeptTableView_->setBackgroundColor(gfx::Color::clearColor());
    curDeptTableView_->setShowsVerticalScrollIndicator(false);
    settableFooterView(*curDeptTableView_);
    return curDeptTableView_;
}

const std::shared_ptr<ui::TableView>& ContactPickerController::selectedTableView()
{
    if (selectedTableView_) return selectedTableView_;
    // The frame is given before the turn. Its centre is at (297, 31), so the turned strip covers x
    // 0 to 594 and y 1 to 61: it clears the dock's top line and ends before the expand button at
    // 608.
    selectedTableView_ = pickerTable({267, -266, kPickerDockHeight, 594}, self());
    selectedTableView_->setShowsVerticalScrollIndicator(false);
    // Turned a quarter to the left, the table's rows run from left to right along the dock.
    selectedTableView_->setTransform(gfx::AffineTransform::makeRotation(-std::numbers::pi / 2));
    return selectedTableView_;
}

const std::shared_ptr<ui::TableView>& ContactPickerController::collectionView()
{
    if (collectionView_) return collectionView_;
    collectionView_ = pickerTable(kPickerGridHidden, self());
    collectionView_->setBackgroundColor(gfx::Color::whiteColor());
    collectionView_->setShowsVerticalScrollIndicator(true);
    return collectionView_;
}

const std::shared_ptr<ui::View>& ContactPickerController::dockView()
{
    if (dockView_) return dockView_;
    // The strip and the button are placed in the dock's own coordinates, not in those of the
    // picker's view.
    dockView_ = std::make_shared<ui::View>(gfx::Rect{0, 397, kPickerWidth, kPickerDockHeight});
    dockView_->setBackgroundColor(gfx::Color::whiteColor());
    auto line = std::make_shared<ui::View>(gfx::Rect{0, 0, kPickerWidth, 1});
    line->setBackgroundColor(UIColorAdditions::colorWithHexString("cacaca"));
    dockView_->addSubview(line);
    dockView_->addSubview(selectedTableView());
    dockView_->addSubview(expandButton());
    return dockView_;
}

// More than a getter: each call also sets the enabled state and the normal image from the picks.
// That is why other methods call it and ignore the result after the picks have changed.
const std::shared_ptr<ui::Button>& ContactPickerController::expandButton()
{
    if (!expandButton_) {
        expandButton_ = std::make_shared<ui::Button>(gfx::Rect{608, 11, 38, 38});
        expandButton_->setBackgroundImage(skinImage("expand_press"), ui::ControlStateHighlighted);
        const std::weak_ptr<ns::Object> self = weak_from_this();
        expandButton_->addTarget(ui::ControlEventTouchUpInside, [self](ui::Control&, const ui::Event*) {
            if (const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock())) picker->expandButtonClick();
        });
    }
    const bool any = !selectedArray_.empty();
    expandButton_->setEnabled(any);
    expandButton_->setBackgroundImage(skinImage(any ? "expand_normal" : "expand_gray"), ui::ControlStateNormal);
    return expandButton_;
}

void ContactPickerController::settableFooterView(ui::TableView& table)
{
    // An empty footer of 10 points leaves some space below the last person. Its width is taken
    // from the table as it is now.
    auto footer = std::make_shared<ui::View>(gfx::Rect{0, 0, table.bounds().width(), 10});
    footer->setBackgroundColor(gfx::Color::clearColor());
    table.setTableFooterView(footer);
}

// ---- Bar buttons and closing ---------------------------------------------------------------

void ContactPickerController::reloadRightBarButtonItem()
{
    // The button is built anew because its title and its enabled state both depend on the number
    // of picks, so this must be called after every change to them. Style 10 needs two picks and
    // style 12 one; style 11 can finish with none, since 0 >= 0 holds.
    const std::size_t n = selectedArray_.size();
    const std::string title =
        n > 0 ? stringWithFormatNumber(stringWithKey("STR_ContactPicker_Start"), n) : stringWithKey("STR_ContactPicker_Start1");
    const std::weak_ptr<ns::Object> self = weak_from_this();
    auto item = std::make_shared<ui::BarButtonItem>(title, ui::BarButtonItemStyle::Done, this, "done", [self](ui::BarButtonItem&) {
        if (const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock())) picker->done();
    });
    // Disabled items draw their title grey.
    item->setEnabled(n >= look().doneFrom);
    navigationItem()->setRightBarButtonItem(item);
}

void ContactPickerController::done()
{
    const auto d = delegate();
    // The delegate may let go of the picker during its callback. This reference keeps it alive for
    // the lines that follow.
    const auto keep = std::static_pointer_cast<ContactPickerController>(shared_from_this());
    // The people are handed over in the order in which they were picked.
    if (d) d->contactPickerControllerdidFinishPickingContacts(*this, selectedArray_);
    switch (look().afterDone) {
    case AfterDone::Pop:
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
        break;
    case AfterDone::Dismiss:
        dismissViewControllerAnimatedcompletion(true);
        break;
    // The picker stays on screen here, so closing it is up to the delegate.
    case AfterDone::Nothing:
        break;
    }
}

void ContactPickerController::close()
{
    // The delegate takes the place of the dismissal, it does not add to it; without one the picker
    // dismisses itself.
    if (const auto d = delegate()) d->contactPickerControllerDidCancel(*this);
    else dismissViewControllerAnimatedcompletion(true);
}

// Pops without telling the delegate, unlike close().
void ContactPickerController::goBack()
{
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ---- The left pane -------------------------------------------------------------------------

std::shared_ptr<KSUnCorp> ContactPickerController::partnerGroup() const { return KovaltService::sharedKovaltService().unCorpList(); }

// Copies the list out of the group, so callers can loop over it after withUnCorpList has returned.
// The copy has no nulls, and without a group it is empty, so callers need neither check.
std::vector<std::shared_ptr<CEIMunCompany>> ContactPickerController::partnerCompanies() const
{
    const auto group = partnerGroup();
    if (!group) return {};
    auto companies = group->withUnCorpList([](const KSUnCorp::CompanyList& list) { return list; });
    companies.erase(std::remove(companies.begin(), companies.end(), nullptr), companies.end());
    return companies;
}

// Leaves out people who already belong, so they can be neither listed nor picked through their
// company.
std::vector<std::shared_ptr<CEIMContact>> ContactPickerController::partnerPeople(const CEIMunCompany& company) const
{
    auto people = peopleOfUnit(company);
    std::erase_if(people, [this](const auto& c) { return isExistingContact(*c); });
    return people;
}

// May replace the picture. Pointers to entries of an earlier one are good only while someone holds
// that picture, so a caller who keeps entries across another call must copy the shared pointer
// first.
const std::shared_ptr<const OrgTreeSnapshot>& ContactPickerController::orgTree()
{
    tree_ = OrgTreeSnapshot::refreshed(company_, std::move(tree_));
    return tree_;
}

// The picture's entry of an own department; null for one it does not list.
static const OrgTreeSnapshot::Dept* pickerTreeDept(const std::shared_ptr<const OrgTreeSnapshot>& tree, const CEIMDept* dept)
{
    return tree ? tree->find(dept) : nullptr;
}

void ContactPickerController::updateLocateDeptArrayWithCompany(const std::shared_ptr<CEIMLocCompany>& company)
{
    company_ = company;
    // Read anew (see OrgController::setCompany).
    tree_ = company ? OrgTreeSnapshot::take(company, tree_) : nullptr;
    // handleUnCorpList and the loop below append, so the list is emptied first. Their order puts
    // the partner group above the company's own top departments.
    deptDataSource_.clear();
    handleUnCorpList();
    if (const auto& tree = orgTree()) {
        for (const auto* head : tree->heads()) deptDataSource_.push_back(head->dept);
    }
    onMainThread([](ContactPickerController& p) { p.deptTableView()->reloadData(); });
}

void ContactPickerController::handleUnCorpList()
{
    const auto group = partnerGroup();
    if (!group) return;
    // Remembered even if the group gets no row, so that removeAssociated can clear its flags
    // later.
    group_ = group;
    const auto companies = partnerCompanies();
    // The group gets a row as soon as one of its companies counts a contact; a group of empty
    // companies is left out.
    if (std::any_of(companies.begin(), companies.end(), [](const auto& c) { return c->ContactCount() != 0; })) {
        deptDataSource_.push_back(group);
    }
}

// Adds the department and, below it, the children of open departments, parents before children.
// The level passed down stays that of the chosen department. If A at level 1 and its child B at
// level 2 are open and B is chosen, the rows are A, B and B's children; a child at level 3 is
// listed but not opened, because 2 < 3.
void ContactPickerController::addDeptWithDeptlevel(const std::shared_ptr<CEIMDept>& dept, int level)
{
    if (!dept) return;
    // A department listed again below itself (a broken tree) is not followed a second time.
    if (std::find(deptDataSource_.begin(), deptDataSource_.end(), std::static_pointer_cast<ns::Object>(dept)) != deptDataSource_.end()) {
        return;
    }
    // The row is added before the lookup, so a department that the picture does not list still
    // shows, though without children.
    deptDataSource_.push_back(dept);
    const auto* entry = pickerTreeDept(orgTree(), dept.get());
    if (!entry || level < entry->level || !isExpended_Temp(*dept)) return;
    for (const auto* child : entry->children) addDeptWithDeptlevel(child->dept, level);
}

void ContactPickerController::removeAllChildDept(const std::shared_ptr<CEIMDept>& dept)
{
    // Takes out the rows at every depth below the department and closes them, so that opening it
    // again does not show old open branches. The department itself is passed over because its own
    // row must stay.
    OrgTreeSnapshot::forEachBelow(pickerTreeDept(orgTree(), dept.get()), [&](const OrgTreeSnapshot::Dept& below) {
        if (below.dept == dept) return;
        setIsExpended_Temp(*below.dept, false);
        std::erase(deptDataSource_, std::static_pointer_cast<ns::Object>(below.dept));
    });
}

// Collects the people of the department and of those below it. It is const and reads tree_ as it
// stands, so the caller has to refresh the picture through orgTree() first.
std::vector<std::shared_ptr<CEIMContact>> ContactPickerController::getAllContactsWithDept(const std::shared_ptr<CEIMDept>& dept) const
{
    std::vector<std::shared_ptr<CEIMContact>> people;
    const auto me = KovaltService::sharedKovaltService().curContact();  // isMe's user, asked once
    OrgTreeSnapshot::forEachBelow(pickerTreeDept(tree_, dept.get()), [&](const OrgTreeSnapshot::Dept& d) {
        const auto& contacts = *d.contacts;
        // Reserving just enough for each department could copy the whole list every time, so the
        // room at least doubles. With 90 people in room for 100 and 20 more to come, 10 places are
        // too few and the new room is max(110, 200) = 200.
        if (people.capacity() - people.size() < contacts.size())
            people.reserve(std::max(people.size() + contacts.size(), 2 * people.capacity()));
        for (const auto& c : contacts) {
            // The signed-in user is left out by comparing pointers, as are people who already
            // belong. They can't be picked by checking a department.
            if (c != me && !isExistingContact(*c)) people.push_back(c);
        }
    });
    return people;
}

// Adds or removes many people while keeping pickedSet_ and selectedArray_ equal. It touches no
// view, so callers must reload the strip, the right pane and the buttons.
void ContactPickerController::pick(const std::vector<std::shared_ptr<CEIMContact>>& people, bool picked)
{
    if (picked) {
        pickedSet_.reserve(pickedSet_.size() + people.size());
        for (const auto& c : people) {
            if (pickedSet_.insert(c.get())) selectedArray_.push_back(c);
        }
        return;
    }
    // Collects those who really were picked and then removes them in one pass, which keeps the
    // order of the rest. With picks A, B, C, D and people B, D, E, the set becomes B, D and the
    // list A, C.
    ns::PointerSet<CEIMContact> leaving;
    for (const auto& c : people) {
        if (pickedSet_.erase(c.get()) != 0) leaving.insert(c.get());
    }
    if (!leaving.empty()) std::erase_if(selectedArray_, [&](const auto& c) { return leaving.count(c.get()) != 0; });
}

// A department's check stands for all its people, so when one of them leaves the picks, the check
// must go from their department and from every one above it. A person whom the picture does not
// place in a department changes nothing.
void ContactPickerController::uncheckDeptsAbove(const CEIMContact& contact)
{
    const auto& tree = orgTree();
    for (const auto* d = tree ? tree->deptOfContact(&contact) : nullptr; d; d = d->parent) setIsChecked(*d->dept, false);
}

void ContactPickerController::reloadStripToEnd()
{
    // The strip has one blank row after the picks, so the row numbered like the count exists even
    // with no picks: three picks give rows 0 to 3. The reload must come before the scroll, or the
    // table may not know that row yet.
    const auto& strip = selectedTableView();
    strip->reloadData();
    strip->scrollToRowAtIndexPathatScrollPositionanimated({0, static_cast<int>(selectedArray_.size())},
                                                         ui::TableViewScrollPosition::Bottom, false);
}

// Serves both a tap on a department and a change of its check box. With expand the open state is
// toggled and checked is ignored; without it the department's people are picked or dropped.
void ContactPickerController::didSelectedDeptexpendedchecked(const std::shared_ptr<CEIMDept>& dept, bool expand, bool checked)
{
    if (!dept) return;
    (void)orgTree();  // the picture is current for what follows
    // The department's people are gathered again only when the department, the picture or the
    // signed-in user changed since they were (checking and unchecking a department reads them
    // once).
    const auto me = KovaltService::sharedKovaltService().curContact();
    if (!curDeptGathered_ || selectedDept_ != dept || curDeptTree_ != tree_ || curDeptMe_ != me) {
        curDeptContacts_ = getAllContactsWithDept(dept);
        curDeptGathered_ = true;
        // The shared pointers keep the old picture and user alive. A new object therefore can't
        // get the same address and pass for an unchanged one in the test above.
        curDeptTree_ = tree_;
        curDeptMe_ = me;
    }
    // Set after the test above, which still needs the previous department to see a change.
    selectedDept_ = dept;
    if (expand) {
        // The later test of this flag sees the new state: set means the department was just
        // opened, clear that it was just closed.
        setIsExpended_Temp(*dept, !isExpended_Temp(*dept));
    } else {
        pick(curDeptContacts_, checked);
    }
    reloadRightBarButtonItem();
    reloadStripToEnd();
    curDeptTableView()->reloadData();
    expandButton();

    if (expand && isExpended_Temp(*dept)) {
        // One path open at a time: close everything, open the path to the department.
        for (const auto& entry : deptDataSource_) setPickerFlag(*entry, kPickerExpandedKey, false);
        const auto tree = tree_;  // held: the rows below come from this picture
        const auto* chosen = pickerTreeDept(tree, dept.get());
        // The loop above closed the chosen department too, so the path starts with it and runs up
        // to its top department. For one that the picture does not list, nothing is opened.
        for (const auto* d = chosen; d; d = d->parent) setIsExpended_Temp(*d->dept, true);
        deptDataSource_.clear();
        // The group goes back on top as a closed row. Its companies are not added again, so
        // opening a department also closes the group.
        if (!partnerCompanies().empty()) {
            if (const auto group = partnerGroup()) {
                group_ = group;
                deptDataSource_.push_back(group);
            }
        }
        if (tree) {
            for (const auto* top : tree->heads()) {
                if (top->isNoDeptGroup() && top->contacts->empty()) continue;
                // Just the top department on the open path is followed down. With tops X, Y, Z and
                // a choice below Y, the rows are X, then Y with its open branch, then Z.
                if (isExpended_Temp(*top->dept)) addDeptWithDeptlevel(top->dept, chosen ? chosen->level : 0);
                else deptDataSource_.push_back(top->dept);
            }
        }
    } else if (expand) {
        removeAllChildDept(dept);
    }
    onMainThread([](ContactPickerController& p) { p.deptTableView()->reloadData(); });
}

void ContactPickerController::refreshAfterPartnerChange()
{
    // The reloads are queued and read the lists as they stand when the work runs, not as they were
    // at the call.
    onMainQueue([](ContactPickerController& p) {
        p.expandButton();
        p.reloadRightBarButtonItem();
        p.deptTableView()->reloadData();
        p.curDeptTableView()->reloadData();
        p.reloadStripToEnd();
    });
}

// Handles three cases: a changed check box, the opening of the group and its closing. The check is
// read from the flag on the group, so that flag must be set before the call.
void ContactPickerController::didSelectedArrayexpended(const std::shared_ptr<KSUnCorp>& group, bool expand)
{
    if (!group) return;
    group_ = group;
    const bool checked = pickerFlag(*group, kPickerCheckedKey);
    const bool opened = pickerFlag(*group, kPickerExpandedKey);
    const auto companies = partnerCompanies();
    // Joins the people company by company. Someone found in two companies is listed twice, but
    // pick() takes them once.
    const auto everyone = [&] {
        std::vector<std::shared_ptr<CEIMContact>> people;
        for (const auto& company : companies) {
            for (auto& c : partnerPeople(*company)) people.push_back(std::move(c));
        }
        return people;
    };
    if (!expand) {
        selectedDept_ = group;
        curDeptContacts_.clear();
        // The companies take over the group's check, so that their boxes agree with the group's
        // when their rows show.
        for (const auto& company : companies) setPickerFlag(*company, kPickerCheckedKey, checked);
        curDeptContacts_ = everyone();
        // The list was not gathered for a department. With the mark cleared, the next department
        // gathers its people anew instead of trusting this list.
        curDeptGathered_ = false;
        pick(curDeptContacts_, checked);
        refreshAfterPartnerChange();
        return;
    }
    if (!opened) {
        // The list is rebuilt from the group, its companies and the top departments, so whatever
        // was open until now must lose its flag as well.
        for (const auto& entry : deptDataSource_) setPickerFlag(*entry, kPickerExpandedKey, false);
        setPickerFlag(*group, kPickerExpandedKey, true);
        selectedDept_ = group;
        deptDataSource_.clear();
        deptDataSource_.push_back(group);
        for (const auto& company : companies) deptDataSource_.push_back(company);
        if (const auto& tree = orgTree()) {
            for (const auto* top : tree->heads()) deptDataSource_.push_back(top->dept);
        }
        onMainThread([](ContactPickerController& p) { p.deptTableView()->reloadData(); });
        curDeptContacts_ = everyone();
        curDeptGathered_ = false;
        onMainThread([](ContactPickerController& p) { p.curDeptTableView()->reloadData(); });
        return;
    }
    setPickerFlag(*group, kPickerExpandedKey, false);
    // The company rows exist only while the group is open. Their flags go with them, so none is
    // still marked open when the group is opened again.
    for (const auto& company : companies) {
        setPickerFlag(*company, kPickerExpandedKey, false);
        std::erase(deptDataSource_, std::static_pointer_cast<ns::Object>(company));
    }
    onMainThread([](ContactPickerController& p) { p.deptTableView()->reloadData(); });
    // The right pane already shows the group's people, so there is nothing to gather.
    if (selectedDept_ == group) return;
    selectedDept_ = group;
    curDeptContacts_ = everyone();
    curDeptGathered_ = false;
    onMainThread([](ContactPickerController& p) { p.curDeptTableView()->reloadData(); });
}

void ContactPickerController::didSelectedUnCompanyexpended(const std::shared_ptr<CEIMunCompany>& company, bool expand)
{
    if (!company) return;
    // The unit chosen before is closed, except for the group: its company rows stay listed, so its
    // flag must stay set too. If it was this same company, the flag is set again just below.
    if (selectedDept_ && !std::dynamic_pointer_cast<KSUnCorp>(selectedDept_)) {
        setPickerFlag(*selectedDept_, kPickerExpandedKey, false);
    }
    selectedDept_ = company;
    setPickerFlag(*company, kPickerExpandedKey, true);
    curDeptContacts_ = partnerPeople(*company);
    curDeptGathered_ = false;
    // A tap shows the company's people and leaves the picks alone. A changed check box also
    // applies the company's flag to them.
    if (!expand) {
        const bool checked = pickerFlag(*company, kPickerCheckedKey);
        pick(curDeptContacts_, checked);
    }
    refreshAfterPartnerChange();
}

// ---- Picks ---------------------------------------------------------------------------------

void ContactPickerController::removeContactWithIndexPath(const ui::IndexPath& indexPath)
{
    ns::synchronized(*this, [&] {
        const int row = indexPath.row;
        // The strip's blank last row lies outside this range and removes nothing, but the reloads
        // below still run.
        if (row >= 0 && row < static_cast<int>(selectedArray_.size())) {
            // A copy, so the person stays alive after the picks have dropped them; the search in
            // the right pane still needs it.
            const auto contact = selectedArray_[row];
            uncheckDeptsAbove(*contact);
            pickedSet_.erase(contact.get());
            selectedArray_.erase(selectedArray_.begin() + row);
            // The vector is shortened first because the table's row count must match the removal:
            // with three picks it falls from 4 to 3, the blank row included.
            selectedTableView()->deleteRowsAtIndexPathswithRowAnimation({{0, row}}, ui::TableViewRowAnimation::Fade);
            // If the person is also listed on the right, that row is redrawn so that its mark goes
            // away.
            const auto listed = std::find(curDeptContacts_.begin(), curDeptContacts_.end(), contact);
            if (listed != curDeptContacts_.end()) {
                curDeptTableView()->reloadRowsAtIndexPathswithRowAnimation(
                    {{0, static_cast<int>(listed - curDeptContacts_.begin())}}, ui::TableViewRowAnimation::Fade);
            }
        }
        reloadRightBarButtonItem();
        deptTableView()->reloadData();
        collectionView()->reloadData();
        // Removing the last pick would leave an open grid empty, so it slides away. The call to
        // expandButton() in this test also turns the button grey.
        if (selectedArray_.empty() && expandButton()->isSelected()) showGrid(false);
    });
}

void ContactPickerController::showGrid(bool shown)
{
    const std::weak_ptr<ns::Object> self = weak_from_this();
    const auto& button = expandButton();
    if (!shown) {
        // The strip comes back once the grid has slid down, not during the slide. By then the
        // picker may be gone, hence the weak reference.
        ui::View::animate(kPickerGridSlide, [this] { collectionView()->setFrame(kPickerGridHidden); }, [self](bool) {
            const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
            if (!picker) return;
            ui::View::animate(kPickerGridSlide, [picker] {
                picker->selectedTableView()->setHidden(false);
                picker->selectedTableView()->setAlpha(1);
            });
        });
        // The selected state is the picker's record of whether the grid is open; expandButtonClick
        // and removeContactWithIndexPath rely on it.
        button->setSelected(false);
        button->setBackgroundImage(skinImage(selectedArray_.empty() ? "expand_gray" : "expand_normal"), ui::ControlStateNormal);
        return;
    }
    ui::View::animate(
        kPickerGridSlide,
        [this] {
            collectionView()->setFrame(kPickerGridShown);
            // The grid has to cover both panes, but the dock is raised above it again, so that the
            // button that closes the grid stays in reach.
            view()->bringSubviewToFront(collectionView_.get());
            collectionView_->reloadData();
            view()->bringSubviewToFront(dockView().get());
        },
        [self](bool) {
            if (const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock())) {
                picker->selectedTableView()->setHidden(true);
            }
        });
    button->setSelected(true);
    button->setBackgroundImage(skinImage("expand_press"), ui::ControlStateSelected);
}

void ContactPickerController::expandButtonClick()
{
    // An open grid can be closed at any count, but with no picks it does not open.
    if (expandButton()->isSelected()) {
        showGrid(false);
    } else if (!selectedArray_.empty()) {
        showGrid(true);
    }
}

// The open and checked flags are kept for the departments, companies and people, which outlive the
// picker. If they stayed, the next picker would start with old boxes checked.
void ContactPickerController::removeAssociated()
{
    // Every department the picker may have flagged: those of the pictures it read.
    if (tree_) {
        for (const auto& d : tree_->allDepts()) clearPickerFlags(*d);
        for (const auto* head : tree_->heads()) OrgTreeSnapshot::forEachBelow(head, [](const OrgTreeSnapshot::Dept& d) { clearPickerFlags(*d.dept); });
    }
    // Also reaches rows that the picture does not hold, such as the partner group and its
    // companies.
    for (const auto& entry : deptDataSource_) clearPickerFlags(*entry);
    if (group_) {
        clearPickerFlags(*group_);
        // Uses the remembered group, since the service may have another one by now, and goes
        // through its companies because they have rows only while it is open.
        for (const auto& company : group_->withUnCorpList([](const KSUnCorp::CompanyList& list) { return list; })) {
            if (company) clearPickerFlags(*company);
        }
    }
    // The picks are the picker's own marks; a check box met outside a picker marks the people
    // themselves, and those marks go with it too.
    for (const auto& c : selectedArray_) setIsSelected(*c, false);
    for (const auto& c : existingContacts_) setIsSelected(*c, false);
    if (const auto me = KovaltService::sharedKovaltService().curContact()) setIsSelected(*me, false);
}

// ---- Notifications -------------------------------------------------------------------------

void ContactPickerController::onMainThread(std::function<void(ContactPickerController&)> work)
{
    // The posted work holds the picker weakly and checks gone_ when it runs. It neither keeps a
    // closed picker alive nor sets its flags again after goneNow has cleared them.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    dispatch::onMain([self, work = std::move(work)] {
        const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
        if (picker && !picker->gone_) work(*picker);
    });
}

// Has the same guards as onMainThread but puts the work on the main queue without waiting for it.
void ContactPickerController::onMainQueue(std::function<void(ContactPickerController&)> work)
{
    const std::weak_ptr<ns::Object> self = weak_from_this();
    dispatch::mainQueue().async([self, work = std::move(work)] {
        const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
        if (picker && !picker->gone_) work(*picker);
    });
}

void ContactPickerController::addObservers()
{
    // A second call adds nothing, and a picker that is gone can't start listening again.
    if (observing_ || gone_) return;
    observing_ = true;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Entries are removed in removeObservers (at the latest in the destructor), after which no
    // call starts.
    center.addObserver(
        this, [this](const ns::Notification& n) { selectedDeptNotification(n.object, n.userInfo); },
        kDeptIsCheckedNotification);
    // A changed online status leaves the lists as they are; the tables that show people are just
    // redrawn.
    center.addObserver(
        this,
        [this](const ns::Notification&) {
            onMainThread([](ContactPickerController& p) {
                p.selectedTableView()->reloadData();
                p.curDeptTableView()->reloadData();
                p.collectionView()->reloadData();
            });
        },
        "kUpdateContactsOnlineStatus");
    // Redraws the right pane from the list it has. The people are gathered again when a department
    // is next chosen and the picture has changed.
    center.addObserver(
        this,
        [this](const ns::Notification&) { onMainThread([](ContactPickerController& p) { p.curDeptTableView()->reloadData(); }); },
        "kReceiveOrgChangeMessageNotification");
}

void ContactPickerController::removeObservers()
{
    // Both goneNow and the destructor come here, so a repeated call must do nothing.
    if (!observing_) return;
    observing_ = false;
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

// For a department, empty user info means checked and any other value means unchecked. The group
// and the companies carry the new state in their own flag, which their methods read.
void ContactPickerController::selectedDeptNotification(const std::shared_ptr<ns::Object>& entry, const ns::Value& userInfo)
{
    if (gone_) return;
    if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(entry)) {
        didSelectedDeptexpendedchecked(dept, false, userInfo.isNull());
        reloadStripToEnd();
    } else if (const auto group = std::dynamic_pointer_cast<KSUnCorp>(entry)) {
        didSelectedArrayexpended(group, false);
    } else if (const auto company = std::dynamic_pointer_cast<CEIMunCompany>(entry)) {
        didSelectedUnCompanyexpended(company, false);
    }
}

// ---- Tables --------------------------------------------------------------------------------

int ContactPickerController::tableViewnumberOfRowsInSection(ui::TableView& tableView, int)
{
    // Compares with the members rather than the getters, which would build a missing table just to
    // answer the question.
    if (&tableView == deptTableView_.get()) return static_cast<int>(deptDataSource_.size());
    if (&tableView == curDeptTableView_.get()) return static_cast<int>(curDeptContacts_.size());
    // The extra row is the blank one at the end of the strip, which the scrolling uses as its
    // target.
    if (&tableView == selectedTableView_.get()) return static_cast<int>(selectedArray_.size()) + 1;
    if (&tableView == collectionView_.get()) {
        const auto places = static_cast<std::size_t>(contactGridStyle(look().gridStyle).places);
        // Rounds up, so a last row that is partly filled still counts. With 4 places, 9 picks give
        // (9 + 3) / 4 = 3 rows, and no picks give 3 / 4 = 0.
        return static_cast<int>((selectedArray_.size() + places - 1) / places);
    }
    return 0;
}

double ContactPickerController::tableViewheightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath&)
{
    if (&tableView == deptTableView_.get()) return kDeptViewHeight;
    if (&tableView == curDeptTableView_.get()) return kContactViewHeight;
    if (&tableView == selectedTableView_.get()) return kPickerStripRowHeight;
    return kPickerGridRowHeight;
}

double ContactPickerController::tableViewheightOfRowsInSection(ui::TableView& tableView, int section)
{
    // Works because all rows of a table have the same height, so row 0 can speak for the others. A
    // strip with three picks is 4 * 66 = 264 long. Heights that differ by row would need a sum
    // here.
    return tableViewheightForRowAtIndexPath(tableView, {section, 0}) * tableViewnumberOfRowsInSection(tableView, section);
}

std::shared_ptr<ui::TableViewCell> ContactPickerController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                          const ui::IndexPath& indexPath)
{
    const int row = indexPath.row;
    const std::weak_ptr<ns::Object> self = weak_from_this();
    if (&tableView == deptTableView_.get()) {
        // The cast gives null when there is no cell to reuse. What is the same for all rows is set
        // once on a new cell; what depends on the row is set on every call.
        auto cell = std::dynamic_pointer_cast<DeptCheckCell>(tableView.dequeueReusableCellWithIdentifier(DeptCheckCell::kReuseIdentifier));
        if (!cell) {
            cell = std::make_shared<DeptCheckCell>(ui::TableViewCellStyle::Default, DeptCheckCell::kReuseIdentifier);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
        cell->setSelectedDept(selectedDept_);
        // The list changes before the posted reload runs, so the table may ask for a row that is
        // no longer there. It gets an empty cell then.
        cell->setObject(row >= 0 && row < static_cast<int>(deptDataSource_.size()) ? deptDataSource_[row] : nullptr);
        return cell;
    }
    if (&tableView == curDeptTableView_.get()) {
        auto cell = std::dynamic_pointer_cast<OrgContactCell>(tableView.dequeueReusableCellWithIdentifier(kPickerOrgCellIdentifier));
        if (!cell) {
            cell = std::make_shared<OrgContactCell>(ui::TableViewCellStyle::Default, kPickerOrgCellIdentifier, look().rowStyle);
            // A person's mark in this pane is being among the picks.
            const std::weak_ptr<ns::Object> self = weak_from_this();
            cell->cellView()->setSelectedTest([self](const CEIMContact& c) {
                const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
                return picker && picker->isPicked(c);
            });
        }
        cell->cellView()->setContact(row >= 0 && row < static_cast<int>(curDeptContacts_.size()) ? curDeptContacts_[row] : nullptr);
        cell->setIndexPath(indexPath);
        return cell;
    }
    if (&tableView == selectedTableView_.get()) {
        auto cell = std::dynamic_pointer_cast<ContactCheckCell>(tableView.dequeueReusableCellWithIdentifier(kPickerStripIdentifier));
        if (!cell) {
            cell = std::make_shared<ContactCheckCell>(style_, kPickerStripIdentifier);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            // Turned back a quarter, the avatar stands upright in the turned strip.
            cell->contentView()->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
            // The strip's rows are 66 high and 60 wide. Turned by a quarter, the content needs the
            // sides swapped, so it is 66 wide and 60 high.
            cell->contentView()->setBounds({0, 0, kPickerStripRowHeight, kPickerDockHeight});
        }
        if (row >= 0 && row < static_cast<int>(selectedArray_.size())) {
            cell->setContact(selectedArray_[row]);
            // The position is looked up at the tap and not taken from the row, because earlier
            // removals shift the picks. The isPicked test makes sure that the person is found, as
            // the set and the list agree.
            cell->setHandler([self](const std::shared_ptr<CEIMContact>& contact) {
                const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
                if (!picker || !contact || !picker->isPicked(*contact)) return;
                const auto& picks = picker->selectedArray_;
                const auto at = std::find(picks.begin(), picks.end(), contact);
                picker->removeContactWithIndexPath({0, static_cast<int>(at - picks.begin())});
            });
        } else {
            cell->setContact(nullptr);
            // A reused cell may still carry the handler of a pick, which the blank row must not
            // keep.
            cell->setHandler(nullptr);
        }
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ContactGridCell>(tableView.dequeueReusableCellWithIdentifier(kPickerGridIdentifier));
    if (!cell) {
        cell = std::make_shared<ContactGridCell>(look().gridStyle, kPickerGridIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setHandler([self](const std::shared_ptr<ns::Object>& object) {
            const auto picker = std::static_pointer_cast<ContactPickerController>(self.lock());
            const auto contact = std::dynamic_pointer_cast<CEIMContact>(object);
            if (!picker || !contact) return;
            const auto& picks = picker->selectedArray_;
            const auto at = std::find(picks.begin(), picks.end(), contact);
            if (at != picks.end()) picker->removeContactWithIndexPath({0, static_cast<int>(at - picks.begin())});
        });
    }
    const auto places = static_cast<std::size_t>(contactGridStyle(look().gridStyle).places);
    // Row 2 with 4 places starts at pick 8; with 9 picks it ends at min(9, 12) = 9 and holds one
    // person. A row past the end starts beyond its end, so the loop adds nobody.
    const std::size_t from = static_cast<std::size_t>(std::max(0, row)) * places;
    const std::size_t to = std::min(selectedArray_.size(), from + places);
    std::vector<std::shared_ptr<ns::Object>> rowPicks;
    for (std::size_t i = from; i < to; ++i) rowPicks.push_back(selectedArray_[i]);
    cell->setContacts(std::move(rowPicks));
    return cell;
}

void ContactPickerController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const int row = indexPath.row;
    if (&tableView == deptTableView_.get()) {
        if (row < 0 || row >= static_cast<int>(deptDataSource_.size())) return;
        const auto entry = deptDataSource_[row];
        if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(entry)) {
            didSelectedDeptexpendedchecked(dept, true, false);
        } else if (const auto group = std::dynamic_pointer_cast<KSUnCorp>(entry)) {
            didSelectedArrayexpended(group, true);
        } else if (const auto company = std::dynamic_pointer_cast<CEIMunCompany>(entry)) {
            // A second tap on the chosen company just flips its open flag and redraws its row. Its
            // people are already on the right.
            if (company == selectedDept_) {
                setPickerFlag(*company, kPickerExpandedKey, !pickerFlag(*company, kPickerExpandedKey));
                onMainQueue([company](ContactPickerController& p) {
                    const auto& rows = p.deptDataSource_;
                    // The row number is looked up when the work runs, since the list may have
                    // changed since the tap.
                    const auto at = std::find(rows.begin(), rows.end(), std::static_pointer_cast<ns::Object>(company));
                    if (at == rows.end()) return;
                    p.deptTableView()->reloadRowsAtIndexPathswithRowAnimation({{0, static_cast<int>(at - rows.begin())}},
                                                                              ui::TableViewRowAnimation::None);
                });
            } else {
                didSelectedUnCompanyexpended(company, true);
            }
        }
        return;
    }
    if (&tableView != curDeptTableView_.get() || row < 0 || row >= static_cast<int>(curDeptContacts_.size())) return;
    // A copy, because the person is still needed after leaving the picks.
    const auto person = curDeptContacts_[row];
    const auto& strip = selectedTableView();
    if (isPicked(*person)) {
        const auto at = std::find(selectedArray_.begin(), selectedArray_.end(), person);
        if (at != selectedArray_.end()) {
            const int index = static_cast<int>(at - selectedArray_.begin());
            pickedSet_.erase(person.get());
            // The vector changes before the strip's row is removed, so that the count the table
            // asks for fits the animation.
            selectedArray_.erase(at);
            strip->deleteRowsAtIndexPathswithRowAnimation({{0, index}}, ui::TableViewRowAnimation::Automatic);
        }
        strip->scrollToRowAtIndexPathatScrollPositionanimated({0, static_cast<int>(selectedArray_.size())},
                                                             ui::TableViewScrollPosition::Bottom, false);
        // Dropping one person unchecks the departments above, but picking people one by one checks
        // none, even when the last one missing is added.
        uncheckDeptsAbove(*person);
    } else {
        if (pickedSet_.insert(person.get())) {
            selectedArray_.push_back(person);
            // The new row goes in before the blank one: as the third pick it becomes row 2, and
            // the blank row moves to 3.
            strip->insertRowsAtIndexPathswithRowAnimation({{0, static_cast<int>(selectedArray_.size()) - 1}},
                                                         ui::TableViewRowAnimation::Automatic);
        }
        strip->scrollToRowAtIndexPathatScrollPositionanimated({0, static_cast<int>(selectedArray_.size())},
                                                             ui::TableViewScrollPosition::Bottom, false);
    }
    curDeptTableView()->reloadRowsAtIndexPathswithRowAnimation({indexPath}, ui::TableViewRowAnimation::Fade);
    // Called for its side effect: the button's state and image follow the new count.
    expandButton();
    reloadRightBarButtonItem();
    deptTableView()->reloadData();
    collectionView()->reloadData();
}
