/*
 * Shows the rows of a data source in a scroll view, with cells for just the rows in view.
 * rebuildGeometry asks the data source and delegate for counts, section views and heights and
 * fills sections_; tileCells then compares the rows in the bounds with visible_, pools the cells
 * that left and asks for the missing ones, again on each layout or scroll. Setters that upset the
 * geometry may only set needsReload_, and the next layout or query loads. Touches lead to
 * selection through touched_, a sideways drag to a delete button, and batched updates carry
 * visible_ and selected_ over to new index paths before the geometry is rebuilt.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/SystemLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Touch.h"

// How a batch of updates is checked and applied
// ---------------------------------------------
// Deletes and reloads name rows and sections as they were before the batch, inserts as they
// are after it. The survivors keep their order: old section s that is not deleted becomes the
// k-th new section that is not inserted (k = its rank among the survivors), and the same
// holds for the rows within a surviving section. A batch is accepted only when every index
// lies in range and every surviving section's new row count equals its old count less its
// deletes plus its inserts, as the data source now answers; otherwise the fault is logged
// and the table reloads from scratch, so the screen never shows rows the model lacks. The
// cells in view and the selection follow their rows to the new places; cells of deleted rows
// fade out (or go at once) into their pools, reloaded rows get new cells.

namespace ui {

namespace {

constexpr double kPlainHeaderHeight = 22;
constexpr double kGroupedHeaderHeight = 10;
constexpr double kGroupedTitleHeight = 38;
constexpr double kDeleteButtonMinWidth = 82;
constexpr double kUpdateAnimationDuration = 0.3;
const gfx::Color kGroupedBackground = gfx::Color::rgb(0.937, 0.937, 0.957);

// The new index of the k-th surviving element among `inserted` new indexes (sorted).
int placeAmongInserted(int k, const std::set<int>& inserted)
{
    // The set is read in ascending order, and each inserted index at or before the place reached
    // so far pushes it one further. With k = 1 and {0, 2} inserted, 1 becomes 2 and then 3, so the
    // second survivor ends at index 3. The first larger index ends the search, as the later ones
    // are larger still.
    int index = k;
    for (int i : inserted) {
        if (i <= index) {
            ++index;
        } else {
            break;
        }
    }
    return index;
}

}  // namespace

// One recorded change. Row kinds fill paths and leave sections empty; section kinds do the
// reverse.
struct TableView::Update {
    enum class Kind { InsertRows, DeleteRows, ReloadRows, InsertSections, DeleteSections, ReloadSections };
    Kind kind;
    std::vector<IndexPath> paths;
    std::vector<int> sections;
    TableViewRowAnimation animation;
};

double TableViewDelegate::tableViewheightForRowAtIndexPath(TableView& tableView, const IndexPath&)
{
    return tableView.rowHeight();
}

// kAutomaticDimension stands for no answer: rebuildGeometry then asks for the height of each row
// in turn instead of taking a total.
double TableViewDelegate::tableViewheightOfRowsInSection(TableView&, int) { return TableView::kAutomaticDimension; }

double TableViewDelegate::tableViewheightForHeaderInSection(TableView&, int) { return TableView::kAutomaticDimension; }

double TableViewDelegate::tableViewheightForFooterInSection(TableView&, int) { return TableView::kAutomaticDimension; }

TableView::TableView(const gfx::Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedHeaderHeight),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedHeaderHeight),
      separatorColor_(gfx::Color::rgb(0.78, 0.78, 0.8))
{
    setBackgroundColor(style == TableViewStyle::Plain ? gfx::Color::whiteColor() : kGroupedBackground);
    setAlwaysBounceVertical(true);
    swipe_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handleSwipe(); });
    addGestureRecognizer(swipe_);
}

// The recognizer is shared and its handler holds a bare pointer to this table, so the handler must
// come off before the table is gone.
TableView::~TableView() { swipe_->removeTarget(nullptr); }

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    dataSource_ = std::move(dataSource);
    // Loading is put off until the next layout or query, so setting the data source and the
    // delegate one after the other costs a single load.
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    // The scroll view gets its own reference to the delegate; the one kept below has the table's
    // type and answers for heights, section views and selection.
    ScrollView::setDelegate(delegate);
    tableDelegate_ = std::move(delegate);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    // NaN, infinite and negative heights leave the old value in place; 0 is accepted.
    if (std::isfinite(height) && height >= 0) rowHeight_ = height;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    separatorStyle_ = style;
    // Cells that come into view later take the style and colour from tileCells, so only those on
    // screen need the change now.
    for (const auto& [ip, cell] : visible_) cell->setSeparator(style != TableViewCellSeparatorStyle::None, separatorColor_);
}

void TableView::setSeparatorColor(gfx::Color color)
{
    separatorColor_ = color;
    setSeparatorStyle(separatorStyle_);
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // At index 0 the view lies behind everything else; tileCells counts on this when it
        // inserts cells just above it.
        insertSubview(backgroundView_, 0);
    }
}

// Puts `view` in `slot` (the table's header or footer view) and re-lays the rows out below.
void TableView::replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view)
{
    if (slot) slot->removeFromSuperview();
    slot = std::move(view);
    if (slot) addSubview(slot);
    // With a reload due, the new view is measured then. Otherwise the geometry is rebuilt at once,
    // because the height of the table's header moves the top of every section, and that of the
    // footer changes the content size.
    if (!needsReload_) {
        rebuildGeometry();
        tileCells();
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) { replaceEdgeView(tableHeaderView_, std::move(view)); }

void TableView::setTableFooterView(std::shared_ptr<View> view) { replaceEdgeView(tableFooterView_, std::move(view)); }

// ---------------------------------------------------------------------------------------- data

void TableView::loadIfNeeded() const
{
    // Lets const queries answer for the current data source even before the first layout. The cast
    // is needed because loading changes the table.
    if (needsReload_) const_cast<TableView*>(this)->reloadData();
}

bool TableView::isValid(const IndexPath& ip) const
{
    loadIfNeeded();
    return ip.section >= 0 && ip.section < static_cast<int>(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[static_cast<std::size_t>(ip.section)].rows;
}

int TableView::numberOfSections() const
{
    loadIfNeeded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) const
{
    loadIfNeeded();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return sections_[static_cast<std::size_t>(section)].rows;
}

void TableView::reloadData()
{
    // Keeps the table alive to the end of the call, should the data source or delegate drop the
    // last other reference to it. The other methods that take such a reference do it for the same
    // reason.
    auto keep = weak_from_this().lock();
    hideDeleteConfirmation();
    highlightRow(std::nullopt);
    touched_.reset();
    for (const auto& [ip, cell] : visible_) {
        // The cells go into the pools but stay in the view tree, listed in parked_. tileCells
        // below may hand them out again straight away and takes out just those that end up showing
        // no row, which spares removing and adding the same views.
        enqueue(cell, false);
        parked_.push_back(cell);
    }
    visible_.clear();
    // A reload drops the selection without telling the delegate.
    selected_.clear();
    rebuildGeometry();
    tileCells();
}

std::shared_ptr<View> TableView::makeSectionView(int section, bool header)
{
    auto dl = tableDelegate();
    auto ds = dataSource();
    // The delegate's own view comes first, then a box built around the data source's title; with
    // neither, the section has no view and null is returned.
    if (dl) {
        if (auto view = header ? dl->tableViewviewForHeaderInSection(*this, section)
                               : dl->tableViewviewForFooterInSection(*this, section)) {
            return view;
        }
    }
    if (!ds) return nullptr;
    const auto title = header ? ds->tableViewtitleForHeaderInSection(*this, section)
                              : ds->tableViewtitleForFooterInSection(*this, section);
    if (!title) return nullptr;
    const bool plain = style_ == TableViewStyle::Plain;
    // When the delegate gives no height, rebuildGeometry takes the height of this box as that of
    // the header or footer, so the value set here decides the layout.
    const double height = plain ? sectionHeaderHeight_ : kGroupedTitleHeight;
    auto box = std::make_shared<View>(gfx::Rect{0, 0, 320, height});
    box->setBackgroundColor(plain ? std::optional(gfx::Color::rgb(0.97, 0.97, 0.97)) : std::nullopt);
    auto label = std::make_shared<Label>(gfx::Rect{15, 0, 290, height});
    label->setText(*title);
    label->setFont(plain ? gfx::Font::boldSystemFont(14) : gfx::Font::systemFont(14));
    label->setTextColor(plain ? gfx::Color::blackColor() : gfx::Color::rgb(0.43, 0.43, 0.45));
    label->setBackgroundColor(std::nullopt);
    // The 320 width is provisional, since placeSectionViews widens the box to the table. The label
    // grows with it and keeps 15 points on either side: in a box 1024 wide it becomes 994 wide.
    label->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    box->addSubview(label);
    return box;
}

// Heights of a section view: the delegate's, else the view's own height, else the default of
// the style for a title or for nothing.
void TableView::rebuildGeometry()
{
    // Cleared before anyone is asked, so that a delegate that queries the table while answering
    // below does not start another load.
    needsReload_ = false;
    auto ds = dataSource();
    auto dl = tableDelegate();
    for (auto& s : sections_) {
        // The old section views must leave the tree before the sections forget them, or they would
        // stay on screen with nothing left to place or remove them.
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
        // Fresh fields; the running sums keep their storage for the next reload.
        std::vector<double> ends = std::move(s.rowEnds);
        ends.clear();
        s = Section{};
        s.rowEnds = std::move(ends);
    }
    // Without a data source there are no sections, and a negative count is read as 0.
    const int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    sections_.resize(static_cast<std::size_t>(count));
    const bool plain = style_ == TableViewStyle::Plain;
    auto sectionHeight = [&](double asked, const std::shared_ptr<View>& view, double fallback) {
        // An asked height counts when it is finite and not negative, 0 included. With the default
        // heights and no answer from the delegate, a titled header is 22 high in a plain table and
        // 38 in a grouped one; with no title it is 0 in a plain table and 10 in a grouped one. A
        // view whose own height is 0 gets the fallback.
        if (std::isfinite(asked) && asked >= 0) return asked;
        if (view) return view->frame().size.height > 0 ? view->frame().size.height : fallback;
        return plain ? 0.0 : fallback;
    };
    double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    for (int s = 0; s < count; ++s) {
        Section& sec = sections_[static_cast<std::size_t>(s)];
        sec.top = y;
        sec.headerView = makeSectionView(s, true);
        sec.footerView = makeSectionView(s, false);
        sec.header = sectionHeight(dl ? dl->tableViewheightForHeaderInSection(*this, s) : kAutomaticDimension,
                                   sec.headerView, sectionHeaderHeight_);
        sec.footer = sectionHeight(dl ? dl->tableViewheightForFooterInSection(*this, s) : kAutomaticDimension,
                                   sec.footerView, sectionFooterHeight_);
        const int rows = std::max(0, ds->tableViewnumberOfRowsInSection(*this, s));
        sec.rows = rows;
        const double known = dl ? dl->tableViewheightOfRowsInSection(*this, s) : kAutomaticDimension;
        if (std::isfinite(known) && known >= 0) {
            // A total from the delegate is enough to place the sections that follow, so no row is
            // measured here. rowEnds stays empty and extendRowEnds fills it as far as a query
            // needs.
            sec.rowsHeight = known;  // the running sums follow as they are needed
        } else {
            sec.rowEnds.resize(static_cast<std::size_t>(rows));
            double sum = 0;
            for (int r = 0; r < rows; ++r) {
                double h = dl ? dl->tableViewheightForRowAtIndexPath(*this, {s, r}) : rowHeight_;
                if (!std::isfinite(h) || h < 0) h = 0;
                sum += h;
                // Each entry is where a row ends, counted from the top of the section's rows.
                // Heights 44, 44 and 60 give 44, 88 and 148, so the third row runs from 88 to 148.
                // Unusable heights count as 0, which keeps the sums from falling, as the binary
                // searches over them require.
                sec.rowEnds[static_cast<std::size_t>(r)] = sum;
            }
            sec.rowsHeight = sum;
        }
        y = sec.bottom();
    }
    if (tableFooterView_) y += tableFooterView_->frame().size.height;
    setContentSize({bounds().size.width, y});
}

const TableView::Section& TableView::extendRowEnds(int section, int row, double y) const
{
    const Section& s = sections_[static_cast<std::size_t>(section)];
    // There are two ways to ask. With a row of 0 or more, the sums are extended up to and
    // including that row; with a negative row, until one of them passes y or the rows run out. For
    // rows of 44 and y = 100 the sums become 44, 88 and 132, and the fourth row is not measured.
    const std::size_t want = static_cast<std::size_t>(row >= 0 ? std::min(row + 1, s.rows) : s.rows);
    if (s.rowEnds.size() >= want) return s;
    auto dl = tableDelegate();
    auto& self = const_cast<TableView&>(*this);
    while (s.rowEnds.size() < want) {
        if (row < 0 && !s.rowEnds.empty() && s.rowEnds.back() > y) break;
        const std::size_t next = s.rowEnds.size();
        double h = dl ? dl->tableViewheightForRowAtIndexPath(self, {section, static_cast<int>(next)}) : rowHeight_;
        if (s.rowEnds.size() != next) continue;  // the delegate asked for places itself meanwhile
        if (!std::isfinite(h) || h < 0) h = 0;
        s.rowEnds.push_back((next == 0 ? 0 : s.rowEnds.back()) + h);
    }
    return s;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto it = pool_.find(identifier);
    // Null tells the data source to make a cell itself. A pooled cell may still be a subview of
    // the table, parked there by the pass now running.
    if (it == pool_.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell, bool leave)
{
    if (leave) cell->removeFromSuperview();
    // A cell without an identifier could not be asked for again, so it is not pooled.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// ------------------------------------------------------------------------------------- tiling

void TableView::layoutSubviews() { tileCells(); }

void TableView::contentOffsetDidChange() { tileCells(); }

void TableView::tileCells()
{
    if (tiling_) return;  // a data source call may scroll or reload; the outer pass finishes
    tiling_ = true;
    auto keep = weak_from_this().lock();
    // A due reload is done here without the steps of reloadData, so the cells in visible_ are kept
    // and matched against the new geometry below.
    if (needsReload_) rebuildGeometry();
    const gfx::Rect visible = bounds();
    // The content is as wide as the table, so the rows follow a change of its width and there is
    // nothing to scroll sideways.
    if (contentSize().width != visible.size.width) setContentSize({visible.size.width, contentSize().height});
    const auto wanted = indexPathsForRowsInRect(visible);
    // In index path order, as the rows are listed: searched without a set made per pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            ++it;
            continue;
        }
        // The delete button sits inside the cell and would otherwise turn up on whichever row the
        // cell shows next.
        if (confirming_ == it->first) hideDeleteConfirmation();
        // Rows that left are pooled before new ones are asked for, so the data source can reuse
        // their cells within the same pass.
        enqueue(it->second, false);
        parked_.push_back(it->second);
        it = visible_.erase(it);
    }
    auto ds = dataSource();
    auto dl = tableDelegate();
    const bool separators = separatorStyle_ != TableViewCellSeparatorStyle::None;
    // New cells go in at the bottom of the view order, just above the background view if there is
    // one, so that section headers and the table's own header and footer stay over them.
    const std::size_t below = backgroundView_ && backgroundView_->superview() == this ? 1 : 0;
    for (const IndexPath& ip : wanted) {
        const gfx::Rect rect = rectForRowAtIndexPath(ip);
        if (auto it = visible_.find(ip); it != visible_.end()) {
            // A row that stays in view keeps its cell and only moves; the data source is not asked
            // again. When applyUpdates calls this method inside an animation, this line is what
            // makes the surviving rows slide.
            it->second->setFrame(rect);
            continue;
        }
        std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewcellForRowAtIndexPath(*this, ip) : nullptr;
        if (!cell) {
            ns::logError("TableView: the data source gave no cell for row {} of section {}", ip.row, ip.section);
            // An empty cell takes the place of the missing one, so the rest of the pass can treat
            // the row like the others.
            cell = std::make_shared<TableViewCell>();
        }
        // A reused cell still has the frame of its former row, and inside an update's animation it
        // would fly from there to its new place.
        View::performWithoutAnimation([&] { cell->setFrame(rect); });
        cell->setSeparator(separators, separatorColor_);
        // The selection lives in selected_, not in the cells. Setting it for each new cell clears
        // what a reused one carried over and restores it for a selected row that scrolls back in.
        cell->setSelectedanimated(selected_.count(ip) > 0, false);
        cell->setEditinganimated(editing_, false);
        insertSubview(cell, below);
        // Entered before the delegate is told, so that it can already find the cell by its index
        // path.
        visible_[ip] = cell;
        if (dl) dl->tableViewwillDisplayCellforRowAtIndexPath(*this, *cell, ip);
    }
    placeSectionViews();
    // The cells pooled in this pass (or by the reload before it) that show no row now leave.
    auto parked = std::move(parked_);
    parked_.clear();
    for (const auto& cell : parked) {
        if (cell->superview() != this) continue;
        // A parked cell that was dequeued again in this pass is back in visible_ and has to stay
        // in the tree.
        const bool shown = std::any_of(visible_.begin(), visible_.end(), [&](const auto& v) { return v.second == cell; });
        if (!shown) cell->removeFromSuperview();
    }
    tiling_ = false;
}

// The top of the area not covered by the inset, in content coordinates. With a top inset of 64, an
// offset of -64 gives 0 and an offset of 36 gives 100.
double TableView::headerTop() const { return contentOffset().y + contentInset().top; }

// Section views in view are placed (a plain table's header sticks to the top while its
// section is in view); the others leave the tree. The table's own header and footer follow.
void TableView::placeSectionViews()
{
    const gfx::Rect visible = bounds();
    const double width = visible.size.width;
    // The bounds move with the scroll offset, so giving the background their frame makes it stand
    // still on screen.
    if (backgroundView_) backgroundView_->setFrame(visible);
    if (tableHeaderView_) {
        const gfx::Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, width, f.size.height});
    }
    if (tableFooterView_) {
        // The footer follows the last section or, in a table without sections, the table's header.
        const double top = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().size.height : 0)
                                             : sections_.back().bottom();
        tableFooterView_->setFrame({0, top, width, tableFooterView_->frame().size.height});
    }
    const bool plain = style_ == TableViewStyle::Plain;
    // Sections are stacked in order, so their bottoms rise and a binary search finds the first one
    // that reaches below the top of the view.
    auto first = std::partition_point(sections_.begin(), sections_.end(),
                                      [&](const Section& s) { return s.bottom() <= visible.minY(); });
    // Views of sections out of view go; they are few (one pair per section).
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        const bool shown = it >= first && it->top < visible.maxY();
        for (const auto* view : {&it->headerView, &it->footerView}) {
            if (*view && !shown && (*view)->superview() == this) (*view)->removeFromSuperview();
        }
        if (!shown) continue;
        if (it->headerView && it->header > 0) {
            double y = it->top;
            // For a section from 100 to 500 with a header of 22: a headerTop() of 50 leaves the
            // header at 100, 300 makes it stick at 300, and 490 gives 478, where the end of the
            // section pushes it up. The inner max keeps the upper limit from falling below the
            // lower one, which std::clamp requires.
            if (plain) y = std::clamp(headerTop(), it->top, std::max(it->top, it->bottom() - it->header));
            it->headerView->setFrame({0, y, width, it->header});
            if (it->headerView->superview() != this) addSubview(it->headerView);
            // Cells and later section views may have been added since, and the rows must pass
            // beneath a header that sticks.
            bringSubviewToFront(it->headerView.get());
        }
        if (it->footerView && it->footer > 0) {
            it->footerView->setFrame({0, it->bottom() - it->footer, width, it->footer});
            if (it->footerView->superview() != this) addSubview(it->footerView);
        }
    }
}

// -------------------------------------------------------------------------------------- geometry

gfx::Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const
{
    // isValid loads the table if needed, so the sections are current before one is referred to. An
    // unknown row gives an empty rectangle.
    if (!isValid(ip)) return {};
    const Section& s = extendRowEnds(ip.section, ip.row);
    // A row starts where the one before it ends; the first starts at 0.
    const double start = ip.row == 0 ? 0 : s.rowEnds[static_cast<std::size_t>(ip.row) - 1];
    return {0, s.rowsTop() + start, bounds().size.width, s.rowEnds[static_cast<std::size_t>(ip.row)] - start};
}

gfx::Rect TableView::rectForHeaderInSection(int section) const
{
    // Going through numberOfSections() matters here, since it loads a table that is still due for
    // a reload before sections_ is indexed.
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.header};
}

gfx::Rect TableView::rectForFooterInSection(int section) const
{
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<std::size_t>(section)];
    return {0, s.bottom() - s.footer, bounds().size.width, s.footer};
}

gfx::Rect TableView::rectForSection(int section) const
{
    if (section < 0 || section >= numberOfSections()) return {};
    const Section& s = sections_[static_cast<std::size_t>(section)];
    return {0, s.top, bounds().size.width, s.bottom() - s.top};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point point) const
{
    loadIfNeeded();
    auto it = std::partition_point(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return s.bottom() <= point.y; });
    if (it == sections_.end()) return std::nullopt;
    const double y = point.y - it->rowsTop();
    // A point on a section's header or footer belongs to no row. The x coordinate is not looked
    // at.
    if (y < 0 || y >= it->rowsHeight) return std::nullopt;
    const int section = static_cast<int>(it - sections_.begin());
    const auto& ends = extendRowEnds(section, -1, y).rowEnds;
    // Finds the first row that ends below y. With ends 44 and 88, y = 44 gives row 1, so a shared
    // edge belongs to the lower row, and rows of no height are passed over.
    const auto row = std::upper_bound(ends.begin(), ends.end(), y) - ends.begin();
    if (row >= it->rows) return std::nullopt;  // heights that fall short of the sum given for them
    return IndexPath{section, static_cast<int>(row)};
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const gfx::Rect& rect) const
{
    loadIfNeeded();
    std::vector<IndexPath> out;
    auto it = std::partition_point(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return s.bottom() <= rect.minY(); });
    for (; it != sections_.end() && it->top < rect.maxY(); ++it) {
        const double base = it->rowsTop();
        // Sums are extended just past the bottom of the rectangle, so a long section whose total
        // was given has no rows measured further down.
        const auto& ends = extendRowEnds(static_cast<int>(it - sections_.begin()), -1, rect.maxY() - base).rowEnds;
        // With rows of 44 starting at 22 and a rectangle from 50 to 120, the search for 28 finds
        // row 0; rows 0, 1 and 2 have their tops at 22, 66 and 110 and are listed. They come out
        // in ascending order, on which the binary search in tileCells depends.
        for (auto r = std::upper_bound(ends.begin(), ends.end(), rect.minY() - base); r != ends.end(); ++r) {
            const double top = base + (r == ends.begin() ? 0 : *(r - 1));
            if (top >= rect.maxY()) break;
            out.push_back({static_cast<int>(it - sections_.begin()), static_cast<int>(r - ends.begin())});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const
{
    for (const auto& [ip, c] : visible_) {
        if (c.get() == cell) return ip;
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    loadIfNeeded();
    auto it = visible_.find(indexPath);
    // Null for a row out of view, even if it exists, since just the rows on screen hold cells.
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    loadIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    loadIfNeeded();
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const
{
    if (section < 0 || section >= numberOfSections()) return nullptr;
    // The section holds on to its view, so this also answers for a section scrolled out of sight.
    return sections_[static_cast<std::size_t>(section)].headerView;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) const
{
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<std::size_t>(section)].footerView;
}

void TableView::scrollToRowAtIndexPathatScrollPositionanimated(const IndexPath& ip, TableViewScrollPosition position,
                                                               bool animated)
{
    if (!isValid(ip)) {
        ns::logError("TableView: cannot scroll to row {} of section {}: no such row", ip.row, ip.section);
        return;
    }
    const gfx::Rect rect = rectForRowAtIndexPath(ip);
    const double h = bounds().size.height;
    const gfx::EdgeInsets inset = contentInset();
    double y = contentOffset().y;
    // For a row from 880 to 924 in a table 480 high with a top inset of 64 and no bottom inset,
    // Top gives an offset of 816, Middle 662 and Bottom 444. None moves no further than needed to
    // clear the insets, and not at all if the row is already in view.
    switch (position) {
    case TableViewScrollPosition::Top: y = rect.minY() - inset.top; break;
    case TableViewScrollPosition::Middle: y = rect.midY() - h / 2; break;
    case TableViewScrollPosition::Bottom: y = rect.maxY() - h + inset.bottom; break;
    case TableViewScrollPosition::None:
        if (rect.minY() < y + inset.top) {
            y = rect.minY() - inset.top;
        } else if (rect.maxY() > y + h - inset.bottom) {
            y = rect.maxY() - h + inset.bottom;
        }
        break;
    }
    // Rows near either end of the content may not reach the position asked for; the offset is held
    // to what the content allows.
    const gfx::Point target = clampedContentOffset({contentOffset().x, y});
    if (target != contentOffset()) setContentOffset(target, animated);
}

// ------------------------------------------------------------------------------------ selection

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

void TableView::selectRowAtIndexPathanimatedscrollPosition(const IndexPath& ip, bool animated,
                                                           TableViewScrollPosition position)
{
    if (!isValid(ip)) return;
    // Works on a copy because deselecting erases from selected_. Just one row stays selected. The
    // delegate hears nothing from this method; selectFromTouch makes those calls.
    for (const IndexPath& other : std::set<IndexPath>(selected_)) {
        if (other != ip) deselectRowAtIndexPathanimated(other, animated);
    }
    selected_.insert(ip);
    // A row out of view has no cell; tileCells marks it as selected once it scrolls in.
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelectedanimated(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPathatScrollPositionanimated(ip, position, animated);
}

void TableView::deselectRowAtIndexPathanimated(const IndexPath& ip, bool animated)
{
    selected_.erase(ip);
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelectedanimated(false, animated);
}

void TableView::selectFromTouch(const IndexPath& ip)
{
    auto dl = tableDelegate();
    const std::optional<IndexPath> target = dl ? dl->tableViewwillSelectRowAtIndexPath(*this, ip) : ip;
    // The delegate may refuse with no row or name another one, and it may have changed the table
    // while answering, so the row is checked after the call.
    if (!target || !isValid(*target)) return;
    // Old rows are deselected here one at a time, so that the delegate hears of each before the
    // new row is selected. Touching the row that is already selected skips this, but didSelect is
    // still sent.
    for (const IndexPath& old : std::set<IndexPath>(selected_)) {
        if (old == *target) continue;
        deselectRowAtIndexPathanimated(old, false);
        if (dl) dl->tableViewdidDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPathanimatedscrollPosition(*target, false, TableViewScrollPosition::None);
    if (dl) dl->tableViewdidSelectRowAtIndexPath(*this, *target);
}

void TableView::highlightRow(std::optional<IndexPath> ip)
{
    for (const auto& [path, cell] : visible_) {
        // An empty optional equals no path, so passing none clears the highlight from all cells.
        const bool on = ip == path;
        if (cell->isHighlighted() != on) cell->setHighlightedanimated(on, false);
    }
}

// ------------------------------------------------------------------------------------- touches

bool TableView::touchesShouldCancelInContentView(View*) { return true; }

std::shared_ptr<View> TableView::hitTest(gfx::Point point, const Event* event)
{
    // A new touch: the one swallowed before may have gone to a drag without reaching us.
    swallowTouch_ = false;
    auto hit = ScrollView::hitTest(point, event);
    // Without a delete button showing, or when the touch lands on that button, the usual target
    // gets the touch.
    if (!hit || !confirming_ || !deleteButton_ || hit->isDescendantOfView(deleteButton_.get())) return hit;
    // Any other touch on the table only hides the delete button.
    hideDeleteConfirmation();
    // The flag makes touchesBegan and touchesEnded pass over this touch. Returning the table
    // instead of the view that was hit keeps a control in a cell from being pressed by it.
    swallowTouch_ = true;
    return sharedFromThis();
}

void TableView::touchesBegan(const TouchSet& touches, const Event*)
{
    if (touches.empty() || swallowTouch_) return;
    // The row is noted even when it cannot be selected; the line below decides only about the
    // highlight.
    touched_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (touched_ && allowsSelection_ && !editing_) highlightRow(touched_);
}

void TableView::touchesMoved(const TouchSet& touches, const Event*)
{
    if (touches.empty() || !touched_) return;
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) != touched_) {
        highlightRow(std::nullopt);
        // Once the touch has left its row, the row is forgotten, and moving back does not bring it
        // into play again.
        touched_.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event*)
{
    auto keep = weak_from_this().lock();
    // Copied and cleared first, because the delegate calls made by selectFromTouch may reload the
    // table or start something new.
    const auto touched = touched_;
    touched_.reset();
    if (swallowTouch_) {
        swallowTouch_ = false;
        return;
    }
    highlightRow(std::nullopt);
    if (touches.empty() || !touched || !allowsSelection_ || editing_) return;
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == touched) selectFromTouch(*touched);
}

void TableView::touchesCancelled(const TouchSet&, const Event*)
{
    highlightRow(std::nullopt);
    touched_.reset();
    swallowTouch_ = false;
}

bool TableView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    if (&recognizer != swipe_.get()) return ScrollView::gestureRecognizerShouldBegin(recognizer);
    // A leftward, mostly horizontal drag on an editable row outside editing mode.
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    // The translation must point left and be wider than it is high: (-30, 8) passes, while (-10,
    // 12) and (30, 0) do not.
    const gfx::Point t = pan.translationInView(this);
    if (editing_ || t.x >= 0 || std::fabs(t.x) <= std::fabs(t.y)) return false;
    const gfx::Point now = pan.locationInView(this);
    // Subtracting the translation gives the point where the drag started, as the finger may be
    // over another row by now. At (200, 108) with a translation of (-30, 8) the row at (230, 100)
    // is meant.
    const auto ip = indexPathForRowAtPoint({now.x - t.x, now.y - t.y});
    auto ds = dataSource();
    if (!ip || !ds || !ds->tableViewcanEditRowAtIndexPath(*this, *ip)) return false;
    auto dl = tableDelegate();
    // A delegate can rule a row out by its editing style; without a delegate the data source's
    // consent is enough.
    if (dl && dl->tableVieweditingStyleForRowAtIndexPath(*this, *ip) != TableViewCellEditingStyle::Delete) return false;
    // Kept for handleSwipe, which runs once the recognizer has begun.
    swipeRow_ = ip;
    return true;
}

void TableView::handleSwipe()
{
    // The button comes up once, at the start of the drag; later moves of the same drag do nothing
    // more.
    if (swipe_->state() == GestureRecognizerState::Began && swipeRow_) showDeleteConfirmation(*swipeRow_);
}

void TableView::showDeleteConfirmation(const IndexPath& ip)
{
    // At most one row asks for confirmation at a time. This also clears confirming_, which is
    // therefore set again at the end.
    hideDeleteConfirmation();
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell) return;
    auto dl = tableDelegate();
    const std::string title = dl ? dl->tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "Delete";
    deleteButton_ = std::make_shared<Button>();
    deleteButton_->setBackgroundColor(gfx::Color::rgb(1, 0.23, 0.19));
    deleteButton_->setTitle(title, ControlStateNormal);
    deleteButton_->setTitleColor(gfx::Color::whiteColor(), ControlStateNormal);
    const gfx::Rect b = cell->bounds();
    // The title gets 30 points of room beyond what it needs, with a floor of 82: a fitting width
    // of 40 gives 82 and one of 70 gives 100.
    const double width = std::max(kDeleteButtonMinWidth, deleteButton_->sizeThatFits(b.size).width + 30);
    deleteButton_->setFrame({b.size.width - width, 0, width, b.size.height});
    // The table holds the button and the button holds this handler, so a strong reference would
    // keep them alive in a circle. Locking the weak one also stops the handler from running on a
    // table that is gone.
    std::weak_ptr<ns::Object> weak = weak_from_this();
    deleteButton_->addTarget(ControlEventTouchUpInside, [this, weak](Control&, const Event*) {
        if (auto self = weak.lock()) commitDeleteConfirmation();
    });
    cell->addSubview(deleteButton_);
    confirming_ = ip;
}

void TableView::hideDeleteConfirmation()
{
    if (deleteButton_) deleteButton_->removeFromSuperview();
    deleteButton_.reset();
    confirming_.reset();
}

void TableView::commitDeleteConfirmation()
{
    auto keep = weak_from_this().lock();
    // Copied before the button is hidden, because hiding clears confirming_.
    const auto ip = confirming_;
    hideDeleteConfirmation();
    if (!ip) return;
    // The table removes nothing itself; the data source is to change its model and then report the
    // deletion.
    if (auto ds = dataSource()) ds->tableViewcommitEditingStyleforRowAtIndexPath(*this, TableViewCellEditingStyle::Delete, *ip);
}

void TableView::setEditinganimated(bool editing, bool animated)
{
    hideDeleteConfirmation();
    editing_ = editing;
    // Cells that come into view later get the mode from tileCells.
    for (const auto& [ip, cell] : visible_) cell->setEditinganimated(editing, animated);
}

// -------------------------------------------------------------------------------------- updates

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates()
{
    // An end without a matching begin is ignored. Batches may be nested, and just the outermost
    // end applies what all of them recorded, as one batch.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    applyUpdates(std::move(pending_));
    pending_.clear();
}

void TableView::record(Update update)
{
    if (updateDepth_ > 0) {
        pending_.push_back(std::move(update));
        return;
    }
    // Outside a batch, a single change is a batch of its own, so the data source must already
    // answer with the new counts when it is reported.
    applyUpdates({std::move(update)});
}

void TableView::insertRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    record({Update::Kind::InsertRows, paths, {}, a});
}

void TableView::deleteRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    record({Update::Kind::DeleteRows, paths, {}, a});
}

void TableView::reloadRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation a)
{
    record({Update::Kind::ReloadRows, paths, {}, a});
}

void TableView::insertSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a)
{
    record({Update::Kind::InsertSections, {}, sections, a});
}

void TableView::deleteSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a)
{
    record({Update::Kind::DeleteSections, {}, sections, a});
}

void TableView::reloadSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation a)
{
    record({Update::Kind::ReloadSections, {}, sections, a});
}

// See "How a batch of updates is checked and applied" at the top of this file.
void TableView::applyUpdates(std::vector<Update> updates)
{
    auto keep = weak_from_this().lock();
    auto ds = dataSource();
    if (!ds || needsReload_) {
        reloadData();  // nothing shown yet: loading is all there is to do
        return;
    }
    const int oldCount = static_cast<int>(sections_.size());
    std::set<int> delSec, insSec, relSec;
    std::map<int, std::set<int>> delRows, relRows, insRows;  // deletes, reloads by old section; inserts by new
    bool animated = false;
    for (const Update& u : updates) {
        // One animated change is enough to animate the whole batch.
        animated = animated || u.animation != TableViewRowAnimation::None;
        switch (u.kind) {
        case Update::Kind::InsertSections: insSec.insert(u.sections.begin(), u.sections.end()); break;
        case Update::Kind::DeleteSections: delSec.insert(u.sections.begin(), u.sections.end()); break;
        case Update::Kind::ReloadSections: relSec.insert(u.sections.begin(), u.sections.end()); break;
        case Update::Kind::InsertRows:
            for (const auto& ip : u.paths) insRows[ip.section].insert(ip.row);
            break;
        case Update::Kind::DeleteRows:
            for (const auto& ip : u.paths) delRows[ip.section].insert(ip.row);
            break;
        case Update::Kind::ReloadRows:
            for (const auto& ip : u.paths) relRows[ip.section].insert(ip.row);
            break;
        }
    }
    const int newCount = std::max(0, ds->numberOfSectionsInTableView(*this));
    std::string fault;
    // The sets are sorted, so checking the smallest and the largest index covers those between
    // them.
    auto outside = [](const std::set<int>& set, int count) { return !set.empty() && (*set.begin() < 0 || *set.rbegin() >= count); };
    if (outside(delSec, oldCount) || outside(relSec, oldCount) || outside(insSec, newCount)) {
        fault = "a section index is out of range";
    } else if (newCount != oldCount - static_cast<int>(delSec.size()) + static_cast<int>(insSec.size())) {
        fault = fmt::format("{} sections now, {} before, {} deleted and {} inserted", newCount, oldCount, delSec.size(),
                            insSec.size());
    }
    std::vector<int> sectionMap(static_cast<std::size_t>(oldCount), -1);
    if (fault.empty()) {
        int k = 0;
        for (int s = 0; s < oldCount; ++s) {
            // With four old sections, section 1 deleted and a new section 0 inserted, the
            // survivors 0, 2 and 3 have ranks 0, 1 and 2 and go to 1, 2 and 3. The map reads 1,
            // -1, 2, 3, where -1 marks the deleted one.
            if (!delSec.count(s)) sectionMap[static_cast<std::size_t>(s)] = placeAmongInserted(k++, insSec);
        }
    }
    for (int s = 0; s < oldCount && fault.empty(); ++s) {
        const int t = sectionMap[static_cast<std::size_t>(s)];
        // Deleted sections have no new rows to compare, and reloaded ones are read afresh whatever
        // their count.
        if (t < 0 || relSec.count(s)) continue;
        const int oldRows = sections_[static_cast<std::size_t>(s)].rows;
        const int newRows = std::max(0, ds->tableViewnumberOfRowsInSection(*this, t));
        // Sections the batch does not mention get an empty set here, so their row counts must be
        // unchanged.
        const auto& del = delRows[s];
        const auto& ins = insRows[t];
        if (outside(del, oldRows) || outside(relRows[s], oldRows) || outside(ins, newRows)) {
            fault = fmt::format("a row index of section {} is out of range", s);
        } else if (newRows != oldRows - static_cast<int>(del.size()) + static_cast<int>(ins.size())) {
            fault = fmt::format("section {} has {} rows now, {} before, {} deleted and {} inserted", t, newRows, oldRows,
                                del.size(), ins.size());
        }
    }
    // The cells in view and the selection have not been touched so far, so the reload starts from
    // the old state as a whole.
    if (!fault.empty()) {
        ns::logError("TableView: the updates do not match the data source ({}); reloading every row", fault);
        reloadData();
        return;
    }

    // Where an old row goes; none when it or its section was deleted or reloaded.
    auto mapRow = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        const int t = sectionMap[static_cast<std::size_t>(ip.section)];
        if (t < 0 || relSec.count(ip.section)) return std::nullopt;
        const auto& del = delRows[ip.section];
        if (del.count(ip.row)) return std::nullopt;
        // The rank among the surviving rows is the row less the deletes before it. For row 5 with
        // rows 1 and 3 deleted, k is 3; with a new row 0 inserted it ends at row 4.
        const int k = ip.row - static_cast<int>(std::distance(del.begin(), del.lower_bound(ip.row)));
        return IndexPath{t, placeAmongInserted(k, insRows[t])};
    };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    std::vector<std::shared_ptr<TableViewCell>> gone;
    for (const auto& [ip, cell] : visible_) {
        const auto to = mapRow(ip);
        if (to && !relRows[ip.section].count(ip.row)) {
            moved[*to] = cell;
        } else if (to) {
            // The row keeps its place but is left out of visible_, so tileCells asks the data
            // source for a cell.
            enqueue(cell);  // reloaded: a new cell is asked for
        } else {
            gone.push_back(cell);
        }
    }
    visible_ = std::move(moved);
    std::set<IndexPath> selected;
    for (const auto& ip : selected_) {
        // Deleted rows and those of reloaded sections lose their selection, while a row reloaded
        // by itself keeps it.
        if (auto to = mapRow(ip)) selected.insert(*to);
    }
    selected_ = std::move(selected);
    // The button, the highlight and the touched row refer to index paths from before the batch, so
    // they are dropped.
    hideDeleteConfirmation();
    highlightRow(std::nullopt);
    touched_.reset();
    // The data source and delegate are asked again here; visible_ and selected_ already use the
    // new index paths if they query the table in return.
    rebuildGeometry();
    std::weak_ptr<ns::Object> weak = weak_from_this();
    for (const auto& cell : gone) {
        if (!animated) {
            enqueue(cell);
            continue;
        }
        // The cell is pooled once its fade is over, so that it is not handed out for another row
        // while still fading. If the table has gone by then, the cell just leaves its superview.
        View::animate(kUpdateAnimationDuration, [&] { cell->setAlpha(0); }, [this, weak, cell](bool) {
            if (auto self = weak.lock()) {
                enqueue(cell);
            } else {
                cell->removeFromSuperview();
            }
        });
    }
    if (animated) {
        // Run inside the animation, this pass slides the surviving cells to their new frames,
        // while new cells appear at theirs directly.
        View::animate(kUpdateAnimationDuration, [&] { tileCells(); });
    } else {
        tileCells();
    }
}

}  // namespace ui
