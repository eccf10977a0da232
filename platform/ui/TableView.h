#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class Button;
class TableView;
class TableViewCell;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
// The toolkit's values. Every kind is accepted; rows that go fade out, the others move; all
// of it ends as view animations do.
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// Where the rows come from. The counts, cells and titles are asked for when the table
// (re)loads and as rows come into view; the cell returned is placed and shown by the table.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableViewnumberOfRowsInSection(TableView& tableView, int section) = 0;
    // A null cell is logged and shown as an empty row.
    virtual std::shared_ptr<TableViewCell> tableViewcellForRowAtIndexPath(TableView& tableView,
                                                                          const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> tableViewtitleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> tableViewtitleForFooterInSection(TableView&, int) { return std::nullopt; }
    // Rows are not editable unless the source says so (swipe to delete needs it).
    virtual bool tableViewcanEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void tableViewcommitEditingStyleforRowAtIndexPath(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

// What the table tells and asks its delegate besides the scroll view's calls. A height of
// TableView::kAutomaticDimension (the default answer) means the table's own default.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double tableViewheightForRowAtIndexPath(TableView&, const IndexPath&);
    // The sum of the heights of every row of the section, when the delegate knows it without
    // asking row by row (say, from counts of rows of each kind); it must equal the sum of the
    // rows' own answers. With it the table asks a row's height only when it first needs the
    // row's place (rows in view, a row's rectangle, the row at a point), after the reload,
    // until the next one, so the delegate's answers must not change before it reloads. The
    // default, kAutomaticDimension, has every row's height asked at the reload.
    virtual double tableViewheightOfRowsInSection(TableView&, int);
    virtual double tableViewheightForHeaderInSection(TableView&, int);
    virtual double tableViewheightForFooterInSection(TableView&, int);
    virtual std::shared_ptr<View> tableViewviewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> tableViewviewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void tableViewwillDisplayCellforRowAtIndexPath(TableView&, TableViewCell&, const IndexPath&) {}
    // The row to select instead of `indexPath`, or none to select nothing.
    virtual std::optional<IndexPath> tableViewwillSelectRowAtIndexPath(TableView&, const IndexPath& indexPath)
    {
        return indexPath;
    }
    virtual void tableViewdidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void tableViewdidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle tableVieweditingStyleForRowAtIndexPath(TableView&, const IndexPath&)
    {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&)
    {
        return "Delete";
    }
};

// A vertical list of rows in sections, drawn by cells that the data source hands out.
//
// Geometry: at a reload every row's height is asked for and kept as running sums per section,
// so finding the rows in view, a row's rectangle or the row at a point is a binary search. A
// section whose delegate gives the sum of its row heights at once has its running sums made
// as far as they are needed, so that reloading many rows costs no more than the rows in view.
// Only the rows in view have cells; a cell that leaves the view goes back to the pool of its
// reuse identifier (cells without one are dropped) and dequeueReusableCellWithIdentifier hands
// it out again after prepareForReuse. A cell pooled and handed out again while the table
// places its rows (a reload, a scroll) stays in the table meanwhile: it is never taken out of
// the window and put back. Section headers and footers (the delegate's views, or
// titles) are made at a reload; in the plain style a section's header stays at the top while
// the section scrolls under it.
//
// Updates: insert, delete and reload calls of rows and sections, alone or batched between
// beginUpdates and endUpdates, are checked against the data source's new counts (deletes and
// reloads name old places, inserts new ones); a batch that does not add up is logged as an
// error and answered with a full reload instead of the toolkit's exception.
//
// Touches: a tap on a row highlights it and selects it (delegate will/did select); a
// leftward swipe on an editable row shows a delete button titled by the delegate, whose tap
// commits the deletion through the data source; any other touch on the table hides it. Unlike
// a plain scroll view, a drag may cancel the touch of a control inside a cell.
//
// The data source and the delegate are held weakly. Main thread only.
class TableView : public ScrollView {
public:
    static constexpr double kAutomaticDimension = -1;
    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(const gfx::Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    const char* className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // --- Looks.
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height) { sectionHeaderHeight_ = height; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height) { sectionFooterHeight_ = height; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    gfx::Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(gfx::Color color);
    // Lies behind everything, the size of the table's visible area.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Above the first section and below the last; their heights are their frames'.
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    // --- Data.
    // Asks the data source and delegate again for everything, drops the selection and the
    // cells in view (into their pools) and shows the rows at the current offset.
    void reloadData();
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPathswithRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);
    void deleteSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);
    void reloadSectionswithRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);

    // --- Geometry (content coordinates). Rows that do not exist give the empty rectangle or
    // no index path.
    gfx::Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    gfx::Rect rectForHeaderInSection(int section) const;
    gfx::Rect rectForFooterInSection(int section) const;
    gfx::Rect rectForSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(gfx::Point point) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const gfx::Rect& rect) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The cell of a row in view; null for a row out of view.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    // The header or footer view of a section (made at the last reload); null when none.
    std::shared_ptr<View> headerViewForSection(int section) const;
    std::shared_ptr<View> footerViewForSection(int section) const;
    // Scrolls the row to the position (None: the least scroll that shows it). A row that does
    // not exist is logged and ignored.
    void scrollToRowAtIndexPathatScrollPositionanimated(const IndexPath& indexPath, TableViewScrollPosition position,
                                                        bool animated);

    // --- Selection (no delegate calls: those come from touches).
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
    void selectRowAtIndexPathanimatedscrollPosition(const IndexPath& indexPath, bool animated,
                                                    TableViewScrollPosition position);
    void deselectRowAtIndexPathanimated(const IndexPath& indexPath, bool animated);

    // --- Editing.
    bool isEditing() const { return editing_; }
    void setEditinganimated(bool editing, bool animated);
    // The row whose delete button shows, if any, and that button.
    std::optional<IndexPath> deleteConfirmationIndexPath() const { return confirming_; }
    const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }
    void hideDeleteConfirmation();

    void layoutSubviews() override;
    bool touchesShouldCancelInContentView(View* view) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        double top = 0;     // content y of the header's top
        double header = 0;  // heights
        double footer = 0;
        int rows = 0;
        double rowsHeight = 0;  // the sum of the row heights
        // Running sums of the row heights, of the first rowEnds.size() rows: all of them, or,
        // when the delegate gave rowsHeight, as many as were needed so far (see extendRowEnds).
        mutable std::vector<double> rowEnds;
        std::shared_ptr<View> headerView;
        std::shared_ptr<View> footerView;
        double rowsTop() const { return top + header; }
        double bottom() const { return rowsTop() + rowsHeight + footer; }
    };
    struct Update;

    bool isValid(const IndexPath& indexPath) const;
    void loadIfNeeded() const;
    // Asks the counts, heights and section views; sets the content size. No cells.
    void rebuildGeometry();
    // Makes the running sums of section `section` known up to row `row` (clamped to its rows),
    // or, with row -1, up to the first row whose end lies beyond `y` (relative to the rows'
    // top), asking the delegate for the heights not yet asked. Returns the section.
    const Section& extendRowEnds(int section, int row, double y = 0) const;
    std::shared_ptr<View> makeSectionView(int section, bool header);
    // Places the cells, section views and table header and footer for the current bounds,
    // asking for the cells of rows that came into view and pooling those that left.
    void tileCells();
    void placeSectionViews();
    void replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view);
    // Pools the cell; `leave` takes it out of the table as well (a reload or a pass of tileCells
    // keeps the cells it pools in place until it knows which ones it shows again: parked_).
    void enqueue(const std::shared_ptr<TableViewCell>& cell, bool leave = true);
    void record(Update update);
    void applyUpdates(std::vector<Update> updates);
    void selectFromTouch(const IndexPath& indexPath);
    void handleSwipe();
    void showDeleteConfirmation(const IndexPath& indexPath);
    void commitDeleteConfirmation();
    void highlightRow(std::optional<IndexPath> indexPath);
    double headerTop() const;

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    gfx::Color separatorColor_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    bool allowsSelection_ = true;
    bool editing_ = false;

    mutable bool needsReload_ = true;
    bool tiling_ = false;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    // The cells pooled by a reload or by the current pass of tileCells while they stay
    // subviews; those not shown again leave the table when the pass has placed the rows, so a
    // cell handed out again within the pass is never taken out of the window and put back.
    std::vector<std::shared_ptr<TableViewCell>> parked_;
    std::set<IndexPath> selected_;
    int updateDepth_ = 0;
    std::vector<Update> pending_;

    std::optional<IndexPath> touched_;  // the row a touch went down on
    bool swallowTouch_ = false;         // the touch that hid the delete button
    std::optional<IndexPath> confirming_;
    std::optional<IndexPath> swipeRow_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<GestureRecognizer> swipe_;
};

}  // namespace ui
