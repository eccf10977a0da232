/*
 * Turns a company's department tree into one flat list of table rows and keeps the breadcrumbs of
 * the departments above the visible top drawn over those rows. Data runs one way: a picture of the
 * tree (`tree_`) is taken, the open departments are walked into `groupList_`, the table reloads,
 * and the header is worked out from the table's new row positions. The rows are bare pointers to
 * objects the picture holds, so a picture and its rows are replaced together. Touches run the
 * other way: a row offers its touch to the controller, which looks for a breadcrumb at that point
 * before the row may use it.
 */
#include "app/Controllers/OrgController/OrgController.h"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <unordered_map>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/PromptPanel.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

namespace {

// One slot of department height per level, so a chain of `kMaxLevel` departments just fits.
constexpr double kOrgHeaderHeight = kDeptViewHeight * kMaxLevel;

// Whether a row or list element is a department (a row that is not is a contact): the own
// company's departments and contacts are told by their exact class at once.
bool isOrgDept(const ns::Object* object)
{
    // This check has to come first: `typeid` on a dereferenced null pointer throws
    // `std::bad_typeid`. The two exact comparisons spare most lookups a `dynamic_cast`, which is
    // left for other classes, including ones derived from these two.
    if (!object) return false;
    const std::type_info& type = typeid(*object);
    if (type == typeid(CEIMLocDept)) return true;
    if (type == typeid(CEIMLocContact)) return false;
    return dynamic_cast<const CEIMDept*>(object) != nullptr;
}

// The chain above a department in the tree's picture, read once: for each level, the
// department findParentDept answers (the first one up the chain at that level with no shallower
// one before it). The walk stops after the department's level steps.
class OrgAncestry {
public:
    explicit OrgAncestry(const OrgTreeSnapshot::Dept* dept)
    {
        if (!dept) return;
        // The loop runs to `steps` inclusive, so a department of level 3 is looked at together
        // with up to three parents. The bound also ends the walk if the parent links form a
        // circle.
        const int steps = std::max(1, dept->level);
        int shallowest = std::numeric_limits<int>::max();
        const OrgTreeSnapshot::Dept* d = dept;
        for (int i = 0; d && i <= steps; ++i) {
            // Strictly smaller, so a repeated or deeper level further up is skipped: a chain of
            // levels 3, 3, 2, 1 keeps the first 3, then 2 and 1. A level below 1 is not kept, but
            // it still lowers `shallowest`, so nothing above it gets in either.
            if (d->level < shallowest) {
                if (d->level >= 1) byLevel_.push_back(d);
                shallowest = d->level;
            }
            d = d->parent;
        }
        std::reverse(byLevel_.begin(), byLevel_.end());  // shallowest first
    }
    // The ancestor (or the department itself) at `level`; null when the chain has none.
    const OrgTreeSnapshot::Dept* at(int level) const
    {
        for (const auto* d : byLevel_) {
            if (d->level == level) return d;
        }
        return nullptr;
    }
    // Appends the ancestors of levels 1 to `upTo`, each in the slot of its level.
    void appendTo(std::vector<OrgHeaderEntry>& entries, int upTo) const
    {
        // The levels ascend, so the first one past `upTo` ends the loop. The slot follows from the
        // level and not from the position in the list: a chain holding only levels 1 and 3 leaves
        // the second slot empty.
        for (const auto* d : byLevel_) {
            if (d->level > upTo) break;
            entries.push_back(orgHeaderEntry(*d, {0, kDeptViewHeight * (d->level - 1), kOrgColumnWidth, kDeptViewHeight}));
        }
    }
    static OrgHeaderEntry orgHeaderEntry(const OrgTreeSnapshot::Dept& d, const gfx::Rect& frame)
    {
        return {d.dept, frame, d.name, d.isNoDeptGroup()};
    }

private:
    // Borrowed from the tree's picture, so an ancestry must not be kept beyond it. The levels
    // ascend strictly and start at 1 or deeper.
    std::vector<const OrgTreeSnapshot::Dept*> byLevel_;
};

// Where a stuck row pushed by a row arriving at yN is drawn, between slot c's top and bottom.
double orgPushedTop(double yN, int c)
{
    const double a = kDeptViewHeight * c;
    const double b = kDeptViewHeight * (c + 1);
    if (yN > a && yN < b) return yN - kDeptViewHeight;
    if (yN >= b) return a;
    return 0;
}

}  // namespace

// ---- Header --------------------------------------------------------------------------------

OrgHeaderView::OrgHeaderView(const gfx::Rect& frame, unsigned style) : ui::View(frame), style_(style)
{
    // Touches have to fall through to the rows below; those ask the controller, which finds the
    // breadcrumb with `touchedInPoint`.
    setUserInteractionEnabled(false);
    setOpaque(false);
}

// The order of the entries matters: `drawRect` paints them front to back of the list, so a later
// entry covers an earlier one where they overlap.
void OrgHeaderView::setDrawableDepts(std::vector<OrgHeaderEntry> entries)
{
    drawableDepts_ = std::move(entries);
    setNeedsDisplay();
}

// The answer points into `drawableDepts_` and is good only until the next `setDrawableDepts`; a
// caller that refreshes the header must copy the entry first. The first entry containing the point
// decides, and the no-department group answers null because it is not drawn.
const OrgHeaderEntry* OrgHeaderView::touchedInPoint(gfx::Point point) const
{
    for (const auto& entry : drawableDepts_) {
        if (entry.frame.contains(point)) return entry.noDeptGroup ? nullptr : &entry;
    }
    return nullptr;
}

// The view is clear and not opaque, so what is not drawn shows the rows below (clearing the
// rectangle here would erase them: views draw into one shared context).
void OrgHeaderView::drawRect(gfx::Context& context, const gfx::Rect&)
{
    for (const auto& entry : drawableDepts_) {
        if (!entry.noDeptGroup) drawOrgDeptRow(context, *entry.dept, entry.name, entry.frame, style_);
    }
}

// ---- Controller ----------------------------------------------------------------------------

std::shared_ptr<OrgController> OrgController::initWithContentsControllerstyle(ui::ViewController* controller,
                                                                             unsigned style)
{
    // Connecting the table needs a shared pointer to the controller, which does not exist while
    // the constructor runs. A controller built without this function has a table that never asks
    // it for rows.
    auto org = std::make_shared<OrgController>(controller, style);
    org->orgTableView_->setDataSource(org);
    org->orgTableView_->setDelegate(org);
    return org;
}

OrgController::OrgController(ui::ViewController* controller, unsigned style) : viewController_(controller), style_(style)
{
    orgTableView_ = std::make_shared<ui::TableView>(gfx::Rect{0, 56, kOrgColumnWidth, 692}, ui::TableViewStyle::Plain);
    orgTableView_->setDelaysContentTouches(false);
    orgTableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    orgTableView_->setShowsVerticalScrollIndicator(false);
    orgTableView_->setBackgroundColor(gfx::Color::rgb(247 / 255.0, 247 / 255.0, 247 / 255.0));
    auto footer = std::make_shared<ui::View>(gfx::Rect{0, 0, kOrgColumnWidth, 1});
    footer->setBackgroundColor(gfx::Color::clearColor());
    orgTableView_->setTableFooterView(footer);

    // Same origin and width as the table above, so slot 0 lies over the table's visible top.
    orgHeaderView_ = std::make_shared<OrgHeaderView>(gfx::Rect{0, 56, kOrgColumnWidth, kOrgHeaderHeight}, style);
    orgHeaderView_->setBackgroundColor(gfx::Color::clearColor());

    auto background = std::make_shared<ui::View>(orgTableView_->bounds());
    background->setBackgroundColor(gfx::Color::clearColor());
    orgPanel_ = PromptPanel::promptWithImagetextdetailinView(skinImage("muc_nonedata"), stringWithKey("STR_Common_OrgNoneData"),
                                                            "", *background);
    const gfx::Rect box = background->bounds();
    // Centred from top to bottom; the flexible margins set next keep it centred when the
    // background changes height.
    orgPanel_->setFrame({0, (box.height() - kPromptPanelHeight) / 2, box.width(), kPromptPanelHeight});
    orgPanel_->setAutoresizingMask(ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin |
                                   ui::AutoresizingFlexibleWidth);
    // Stays hidden until `updatePrompt` finds the list empty.
    orgPanel_->setHidden(true);
    background->addSubview(orgPanel_);
    orgTableView_->setBackgroundView(background);

    // Before a company is set, the service's current company tells whether a load is running; with
    // no company at all `reloading_` is false.
    const auto company = company_ ? company_ : KovaltService::sharedKovaltService().curCompany();
    reloading_ = company && company->LoadStatus() == kOrgLoadLoading;
    groupList_.reserve(64);
}

// The table is held by shared pointer and may live longer than the controller, so it must stop
// asking it for rows.
OrgController::~OrgController()
{
    orgTableView_->setDataSource({});
    orgTableView_->setDelegate({});
}

// The lock covers both the new picture and the rebuilding of the rows. In between, `groupList_`
// still points at objects of the old picture, so nothing may read the rows until `fillRows` has
// cleared them.
void OrgController::setCompany(std::shared_ptr<CEIMLocCompany> company)
{
    ns::synchronized(*this, [&] {
        company_ = std::move(company);
        // A company given (again) is read anew, whatever the lists' change count says: a writer
        // that reorders an array in place may not have counted.
        tree_ = company_ ? OrgTreeSnapshot::take(company_, tree_) : nullptr;
        updateOrgDataWithCompany(company_);
    });
}

void OrgController::updateOrgDataWithCompany(const std::shared_ptr<CEIMLocCompany>& company)
{
    fillRows(company);
    reloadAllViewsData();
}

void OrgController::fillRows(const std::shared_ptr<CEIMLocCompany>& company)
{
    groupList_.clear();  // keeps its capacity for the next rebuild
    // Counted along with `groupList_`, so that the height of the whole section needs no walk over
    // the rows. Code that adds rows has to keep both counts in step.
    deptRows_ = 0;
    contactRows_ = 0;
    // The picture is taken again only when a list changed since (or for another company); the
    // rows of the old one were let go above.
    tree_ = OrgTreeSnapshot::refreshed(company, std::move(tree_));
    // Without a picture the list stays empty and both counts stay 0, which brings up the prompt.
    if (!tree_) return;
    for (const TreeDept* head : tree_->heads()) enumerateObjectsInDept(*head);
}

// Walks one head department depth first, with `pending_` as the stack instead of recursion. Each
// open department gives its own row, then its contacts, then its children: A open with contacts p
// and q and closed children B and C gives A, p, q, B, C. The header relies on contacts following
// their department's row directly.
void OrgController::enumerateObjectsInDept(const TreeDept& head)
{
    pending_.clear();
    pending_.push_back(&head);
    while (!pending_.empty()) {
        const TreeDept& d = *pending_.back();
        pending_.pop_back();
        const bool noDept = d.isNoDeptGroup();
        // The no-department group gets no row of its own, so nobody could open it: its contacts
        // are listed whatever its open state, and its children are not walked.
        if (!noDept) {
            groupList_.push_back(d.dept.get());
            ++deptRows_;
            // A closed department gives just its own row. The departments below it keep their own
            // open state, which counts again once this one is opened.
            if (!d.dept->IsExpended()) continue;
        }
        const auto& contacts = *d.contacts;
        const std::size_t start = groupList_.size();
        groupList_.resize(start + contacts.size());
        // Taken after the resize, which may move the list's storage.
        ns::Object** out = groupList_.data() + start;
        for (std::size_t i = 0; i < contacts.size(); ++i) out[i] = contacts[i].get();
        contactRows_ += static_cast<int>(contacts.size());
        if (noDept) continue;
        // Pushed last to first because the stack gives back the latest entry first; the children
        // then come out in their own order.
        for (auto it = d.children.rbegin(); it != d.children.rend(); ++it) pending_.push_back(*it);
    }
}

// The reload has to come first: the header asks the table where the rows lie, and must not get the
// positions of the previous rows.
void OrgController::reloadAllViewsData()
{
    orgTableView_->reloadData();
    refreshOrgHeaderViewWith(orgTableView_->contentOffset());
}

std::shared_ptr<CEIMDept> OrgController::findParentDeptWithLevel(const std::shared_ptr<CEIMDept>& dept, int level)
{
    if (!dept) return nullptr;
    // Up ParentDept as the department holds it: the first department at `level` with no
    // shallower one before it, after at most Level steps and never past a department seen.
    std::vector<const CEIMDept*> seen;
    int shallowest = std::numeric_limits<int>::max();
    std::shared_ptr<CEIMDept> found;
    std::shared_ptr<CEIMDept> d = dept;
    for (int i = 0; d && i <= std::max(1, dept->Level()); ++i) {
        // Live parent links can form a circle, for instance when two departments name each other
        // as parent; meeting one again ends the walk.
        if (std::find(seen.begin(), seen.end(), d.get()) != seen.end()) break;
        seen.push_back(d.get());
        if (d->Level() < shallowest) {
            // The department itself counts as the first step, so asking for its own level returns
            // it. `shallowest` falls strictly, so a level can match only once.
            if (d->Level() == level) found = d;
            shallowest = d->Level();
        }
        d = d->ParentDept().lock();
    }
    return found;
}

// Null for a contact row as well as for a row out of range; the header uses that to step upwards
// from a contact to its department. The `static_cast` is sound only after `isOrgDept`.
const OrgTreeSnapshot::Dept* OrgController::treeDeptAtRow(int row) const
{
    if (!tree_ || row < 0 || row >= static_cast<int>(groupList_.size())) return nullptr;
    ns::Object* object = groupList_[static_cast<std::size_t>(row)];
    return isOrgDept(object) ? tree_->find(static_cast<CEIMDept*>(object)) : nullptr;
}

// Works out the breadcrumbs for a given offset, which need not be the table's current one: after a
// closing breadcrumb starts an animated scroll, the caller passes the offset it will end at. First
// it finds the department above the visible top, then the department rows within the header's
// area, and from these which chain is stuck and which row pushes it.
void OrgController::refreshOrgHeaderViewWith(gfx::Point offset)
{
    tempDept_.reset();
    ui::TableView& table = *orgTableView_;
    // Header y of a content y at this offset.
    const double tableTop = table.convertPointTo({0, table.contentOffset().y}, orgHeaderView_.get()).y;
    // With the header lying exactly over the table, `tableTop` is 0, and a row at content y 130
    // under an offset of 100 comes out at 30.
    const auto headerY = [&](double contentY) { return contentY - offset.y + tableTop; };

    // The department of the row above the visible top: a contact row's is the nearest
    // department row above it (its contacts follow a department's row directly).
    const TreeDept* top = nullptr;
    // One point above the visible top, so at offset 0 no row is found and nothing is stuck.
    if (const auto ip = table.indexPathForRowAtPoint({0, offset.y - 1}); ip && ip->row < static_cast<int>(groupList_.size())) {
        for (int row = ip->row; row >= 0 && !top; --row) top = treeDeptAtRow(row);
        if (top && top->isNoDeptGroup()) top = nullptr;
    }

    struct BandRow {
        const TreeDept* dept;
        double y;  // top in header coordinates
    };
    std::vector<BandRow> band;
    for (const auto& ip : table.indexPathsForRowsInRect({offset.x, offset.y, kOrgColumnWidth, kOrgHeaderHeight})) {
        if (const auto* d = treeDeptAtRow(ip.row)) band.push_back({d, headerY(table.rectForRowAtIndexPath(ip).minY())});
    }

    std::vector<OrgHeaderEntry> entries;
    const TreeDept* temp = nullptr;
    // Every way out goes through here, so the header always gets a fresh list, even an empty one
    // that removes old breadcrumbs.
    const auto finish = [&] {
        if (temp) tempDept_ = temp->dept;
        orgHeaderView_->setDrawableDepts(std::move(entries));
    };
    // No department row in the area means nothing pushes: the whole chain of the department above
    // stays in its slots.
    if (band.empty()) {
        if (top && top->level > 0) OrgAncestry(top).appendTo(entries, top->level);
        return finish();
    }
    // A row that has reached the top, or passed it, is itself stuck now and stands in for `top`.
    // The small tolerance catches a row that rounding leaves a hair below 0.
    if (band.front().y < 0.001) {
        temp = band.front().dept;
        band.erase(band.begin());
    }
    // Takes out rows that the breadcrumbs of their own ancestors would cover. A level 2 row in
    // slot 0 belongs in slot 1, below its level 1 parent, so it counts as stuck already and
    // becomes `temp`. Another level 2 row in slot 1 is not deeper than its slot, so the search
    // stops there and that row is left in `band` as the one arriving.
    for (int k = 0; k < kMaxLevel; ++k) {
        const double a = kDeptViewHeight * k;
        const auto row = std::find_if(band.begin(), band.end(), [&](const BandRow& r) { return r.y >= a && r.y < a + kDeptViewHeight; });
        if (row == band.end()) continue;
        if (row->dept->level <= k + 1) break;
        temp = row->dept;
        band.erase(row);
    }
    if (band.empty()) {
        if (temp && temp->level > 0) OrgAncestry(temp).appendTo(entries, temp->level);
        return finish();
    }
    const double yN = band.front().y;
    const int levelN = band.front().dept->level;
    if (temp) top = temp;
    const int level = top ? top->level : 0;
    const OrgAncestry ancestry(top);
    // The arriving row lies deeper than the stuck department, so it takes a free slot further down
    // and pushes nothing.
    if (level < levelN) {
        ancestry.appendTo(entries, level);
    } else if (level == levelN) {
        ancestry.appendTo(entries, level - 1);
        // A row of the same level replaces the stuck one: its ancestors stay and it alone is
        // pushed up. It goes to the front of the list so that it is painted first and slides away
        // beneath them.
        entries.insert(entries.begin(), OrgAncestry::orgHeaderEntry(*top, {0, orgPushedTop(yN, level - 1), kOrgColumnWidth, kDeptViewHeight}));
    } else {
        // A shallower row arrives and clears the slots from the bottom up. With levels 3 and 1 and
        // the row at 1.5 times the row height, level 1 stays in slot 0, level 2 is pushed to half
        // a row height, and level 3 is no longer drawn.
        int c = 0;
        for (; c < level; ++c) {
            if (yN < kDeptViewHeight * (c + 1)) break;
            if (const auto* a = ancestry.at(c + 1)) entries.push_back(OrgAncestry::orgHeaderEntry(*a, {0, kDeptViewHeight * c, kOrgColumnWidth, kDeptViewHeight}));
        }
        if (c == level) c = level - 1;
        if (const auto* a = ancestry.at(c + 1)) {
            entries.insert(entries.begin(), OrgAncestry::orgHeaderEntry(*a, {0, orgPushedTop(yN, c), kOrgColumnWidth, kDeptViewHeight}));
        }
    }
    // Rows still on their way are drawn at their own places too, last, so they lie over a
    // breadcrumb they push. Taps on them are then answered by the header like taps on a stuck one.
    for (const auto& row : band) entries.push_back(OrgAncestry::orgHeaderEntry(*row.dept, {0, row.y, kOrgColumnWidth, kDeptViewHeight}));
    finish();
}

// ---- Table ---------------------------------------------------------------------------------

void OrgController::updatePrompt()
{
    // The load type below is set even while the panel is hidden, so it is right as soon as the
    // list runs empty. No company counts as not loaded.
    orgPanel_->setHidden(!groupList_.empty());
    const auto company = company_;
    const int status = company ? int(company->LoadStatus()) : int(kOrgLoadNotLoaded);
    switch (status) {
    case kOrgLoadNotLoaded: orgPanel_->setLoadType(255); break;
    case kOrgLoadLoading: orgPanel_->setLoadType(1); break;
    case kOrgLoadLoaded: orgPanel_->setLoadType(2); break;
    case kOrgLoadFailed: orgPanel_->setLoadType(3); break;
    default: break;
    }
}

int OrgController::numberOfSectionsInTableView(ui::TableView&)
{
    // Reads `groupList_`, so the rows must be filled before the table is told to reload.
    updatePrompt();
    return 1;
}

int OrgController::tableViewnumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(groupList_.size()); }

double OrgController::tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(groupList_.size())) return kDeptViewHeight;
    return isOrgDept(groupList_[static_cast<std::size_t>(indexPath.row)]) ? kDeptViewHeight : kContactViewHeight;
}

double OrgController::tableViewheightOfRowsInSection(ui::TableView&, int)
{
    // Has to equal the sum of the single row heights given above, which holds as long as the two
    // counts match `groupList_`.
    return kDeptViewHeight * deptRows_ + kContactViewHeight * contactRows_;
}

// Unlike the pointers in `groupList_`, the answer shares ownership, so it stays valid when the
// rows are rebuilt.
std::shared_ptr<CEIMDept> OrgController::deptAtRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(groupList_.size())) return nullptr;
    ns::Object* object = groupList_[static_cast<std::size_t>(row)];
    if (!isOrgDept(object)) return nullptr;
    return std::static_pointer_cast<CEIMDept>(object->shared_from_this());
}

std::shared_ptr<ui::TableViewCell> OrgController::tableViewcellForRowAtIndexPath(ui::TableView& tableView,
                                                                                 const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(groupList_.size())) return nullptr;
    // Weak, so that the cells do not keep the controller alive.
    const std::weak_ptr<OrgCellDelegate> self = std::static_pointer_cast<OrgController>(shared_from_this());
    if (const TreeDept* dept = treeDeptAtRow(indexPath.row)) {
        auto cell = std::dynamic_pointer_cast<OrgDeptCell>(tableView.dequeueReusableCellWithIdentifier(OrgDeptCell::kReuseIdentifier));
        if (!cell) {
            cell = std::make_shared<OrgDeptCell>(ui::TableViewCellStyle::Default, OrgDeptCell::kReuseIdentifier, style_);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            cell->setDelegate(self);
        }
        cell->cellView()->setDept(dept->dept, dept->name, dept->isNoDeptGroup());
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<OrgContactCell>(
        tableView.dequeueReusableCellWithIdentifier(CSTableViewCell::cellIdentifier<OrgContactCell>()));
    if (!cell) {
        cell = CSTableViewCell::make<OrgContactCell>(ui::TableViewCellStyle::Default, style_);
        if (style_ == kOrgStyleTree) cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        cell->setDelegate(self);
    }
    // Set on each use, because a reused cell still carries its former row, and an avatar tap is
    // reported with this index path.
    cell->setIndexPath(indexPath);
    cell->setObject(groupList_[static_cast<std::size_t>(indexPath.row)]->shared_from_this());
    return cell;
}

// Changes just the department's open state, which the walk reads; the table shows it after
// `rebuildRows`.
void OrgController::toggle(const std::shared_ptr<CEIMDept>& dept)
{
    if (style_ == kOrgStyleTree) {
        setIsExpendedAndSave(*dept, !dept->IsExpended());
    } else {
        dept->setIsExpended(!dept->IsExpended());
    }
}

// Leaves the header alone, unlike `reloadAllViewsData`: the caller may first move the table and
// then refresh the header for the new offset.
void OrgController::rebuildRows()
{
    fillRows(company_);
    orgTableView_->reloadData();
}

void OrgController::tableViewdidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(groupList_.size())) return;
    // Held here: the rebuild below may let the rows go.
    const auto object = groupList_[static_cast<std::size_t>(indexPath.row)]->shared_from_this();
    if (const auto dept = std::dynamic_pointer_cast<CEIMDept>(object)) {
        toggle(dept);
        rebuildRows();
        refreshOrgHeaderViewWith(tableView.contentOffset());
        const std::weak_ptr<OrgController> self = std::static_pointer_cast<OrgController>(shared_from_this());
        // The header is worked out once more in a later turn of the main queue, with the offset
        // the table has by then. The weak pointer lets the controller go away in the meantime.
        dispatch::onMain([self] {
            if (const auto org = self.lock()) org->scrollViewDidScroll(*org->orgTableView_);
        });
        if (const auto d = delegate()) d->orgControllerdidSelectDept(*this, dept);
        return;
    }
    if (const auto contact = std::dynamic_pointer_cast<CEIMContact>(object)) {
        if (const auto d = delegate()) d->orgControllerdidSelectContact(*this, contact);
    }
    tableView.deselectRowAtIndexPathanimated(indexPath, true);
}

void OrgController::scrollViewDidScroll(ui::ScrollView& scrollView) { refreshOrgHeaderViewWith(scrollView.contentOffset()); }

// ---- Rows ----------------------------------------------------------------------------------

bool OrgController::anyDeptIsTouchedAtPointinViewwithStatus(gfx::Point point, ui::View& view, bool began)
{
    const gfx::Point inHeader = view.convertPointTo(point, orgHeaderView_.get());
    const OrgHeaderEntry* touched = orgHeaderView_->touchedInPoint(inHeader);
    if (!touched) return false;
    // The start of a touch only claims it, which keeps the row from reacting; the department is
    // toggled when the touch ends.
    if (began) return true;
    const OrgHeaderEntry entry = *touched;  // the header's entries change below
    toggle(entry.dept);
    ui::TableView& table = *orgTableView_;
    // Opening adds rows below the department's own row, so what lies above keeps its place and the
    // table need not move.
    if (entry.dept->IsExpended()) {
        rebuildRows();
        refreshOrgHeaderViewWith(table.contentOffset());
    } else {
        const auto at = std::find(groupList_.begin(), groupList_.end(), static_cast<ns::Object*>(entry.dept.get()));
        if (at == groupList_.end()) return false;
        // Both positions are taken before the rebuild, in content coordinates: `u` is where the
        // breadcrumb is drawn, `t` where the department's own row lies. Closing removes only rows
        // after that row, so `t` still holds afterwards.
        const double u = orgHeaderView_->convertRectTo(entry.frame, &table).minY();
        const double t = table.rectForRowAtIndexPath({0, static_cast<int>(at - groupList_.begin())}).minY();
        const double w = table.contentOffset().y;
        rebuildRows();
        const double max = table.contentSize().height - table.frame().height() + table.contentInset().bottom;
        // Scrolls so that the real row lands where the breadcrumb was. With w = 500, u = 500 and t
        // = 120 the target is 120, which puts the row at the visible top. For a row touched at its
        // own place u equals t, and the table stays where it is.
        const double target = w - (u - t);
        double chosen = target;
        // The shorter list may not reach that far; the table then goes to its last possible
        // offset, or to 0 when the rows do not fill it.
        if (target > max) {
            chosen = max <= 0 ? 0 : max;
            table.setContentOffset({0, chosen}, true);
        } else {
            table.setContentOffset({0, target}, false);
        }
        // Uses the chosen offset, because an animated scroll may not have arrived there yet.
        refreshOrgHeaderViewWith({0, chosen});
    }
    if (const auto d = delegate()) d->orgControllerdidSelectDept(*this, entry.dept);
    return true;
}

void OrgController::anyAvatarIsTouchedAtIndexPath(const ui::IndexPath& indexPath)
{
    // The index path was stored in the cell when it was filled, so both the range and the kind of
    // row are checked against the present list.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(groupList_.size())) return;
    auto* row = groupList_[static_cast<std::size_t>(indexPath.row)];
    if (!dynamic_cast<CEIMContact*>(row)) return;
    const auto contact = std::static_pointer_cast<CEIMContact>(row->shared_from_this());
    if (const auto d = delegate()) d->orgControllerdidImageBtnTapped(*this, contact);
}
