/*
 * Checks a table view against a model that is both its data source and its delegate: batch edits,
 * cell reuse, row geometry, selection, swipe to delete, headers and controls inside cells. A test
 * fills the model's sections, sets its optional hooks, calls reloadData and then edits, scrolls or
 * touches the table. The model counts what the table asks for and logs selections and commits.
 * After most changes expectCellsMatchModel compares the cells in view with the model, so the model
 * has to be up to date before the table is told of a change.
 */
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/SystemLog.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;
using ui::IndexPath;
using ui::TableViewRowAnimation;

// A cell that counts its uses and the times it was prepared for reuse.
class CountedCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    void prepareForReuse() override
    {
        // Counted against uses in the model's cell method: a cell handed out n times must have
        // been prepared n times before it is handed out again.
        ++prepared;
        TableViewCell::prepareForReuse();
    }
    int uses = 0;
    int prepared = 0;
};

// Rows from a model of sections of texts; cells reused by one identifier and checked to have
// been prepared before each reuse. Logs selection calls and commits.
class Model : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(sections.size()); }
    int tableViewnumberOfRowsInSection(ui::TableView&, int s) override
    {
        return static_cast<int>(sections[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& t, const IndexPath& ip) override
    {
        // The static cast holds because this model puts nothing but CountedCell under the
        // identifier "Row"; another type there would make it undefined behaviour.
        auto cell = std::static_pointer_cast<CountedCell>(t.dequeueReusableCellWithIdentifier("Row"));
        if (cell) {
            // A new cell has one use and no preparation; once it waits for reuse, both are 1. Too
            // few or too many calls both break the equality. The flag stays set, so a test can
            // check it once after a long scroll.
            if (cell->prepared != cell->uses) unprepared = true;
        } else {
            cell = std::make_shared<CountedCell>(ui::TableViewCellStyle::Default, "Row");
            // Kept as a weak pointer, so the list does not keep cells alive and alive() counts
            // just those still held elsewhere.
            made.push_back(cell);
        }
        ++cell->uses;
        cell->textLabel()->setText(sections[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
        // Runs for reused cells as well as new ones, so a hook that adds a view must first look
        // whether it is already there.
        if (decorate) decorate(*cell, ip);
        return cell;
    }
    std::optional<std::string> tableViewtitleForHeaderInSection(ui::TableView&, int s) override
    {
        // No value means no header at all, which puts the first row at y 0 in the tests without
        // titles.
        if (!titles) return std::nullopt;
        return "Header " + std::to_string(s);
    }
    std::optional<std::string> tableViewtitleForFooterInSection(ui::TableView&, int s) override
    {
        if (!titles) return std::nullopt;
        return "Footer " + std::to_string(s);
    }
    double tableViewheightForRowAtIndexPath(ui::TableView& t, const IndexPath& ip) override
    {
        // Counts the table's questions and not calls of the hook, so a test may call its own
        // height function freely.
        ++heightsAsked;
        return height ? height(ip) : t.rowHeight();
    }
    double tableViewheightOfRowsInSection(ui::TableView& t, int s) override
    {
        // Without the hook the base class answers, as for a delegate that doesn't override this
        // method.
        return sectionHeight ? sectionHeight(s) : ui::TableViewDelegate::tableViewheightOfRowsInSection(t, s);
    }
    // Rows outside section 0 refuse editing, which gives the swipe test a row that must not show
    // the button.
    bool tableViewcanEditRowAtIndexPath(ui::TableView&, const IndexPath& ip) override { return ip.section == 0; }
    void tableViewcommitEditingStyleforRowAtIndexPath(ui::TableView& t, ui::TableViewCellEditingStyle,
                                                      const IndexPath& ip) override
    {
        calls.push_back("commit " + key(ip));
        // The model loses the row first and the table is told next, because the table compares the
        // announced edits with the new row counts.
        auto& rows = sections[static_cast<std::size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.deleteRowsAtIndexPathswithRowAnimation({ip}, TableViewRowAnimation::Fade);
    }
    std::string tableViewtitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const IndexPath&) override
    {
        return "Remove";
    }
    std::optional<IndexPath> tableViewwillSelectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override
    {
        calls.push_back("will " + key(ip));
        // Returning the same path lets the selection go ahead on the row that was tapped.
        return ip;
    }
    void tableViewdidSelectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override { calls.push_back("select " + key(ip)); }
    void tableViewdidDeselectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override
    {
        calls.push_back("deselect " + key(ip));
    }

    // Section and row joined by a dot, such as "0.3"; used in the log and in failure messages.
    static std::string key(const IndexPath& ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }
    int alive() const
    {
        int n = 0;
        for (const auto& w : made) n += w.expired() ? 0 : 1;
        return n;
    }

    std::vector<std::vector<std::string>> sections;
    std::vector<std::weak_ptr<ui::TableViewCell>> made;
    bool unprepared = false;
    bool titles = false;
    int heightsAsked = 0;
    std::function<double(const IndexPath&)> height;
    std::function<double(int)> sectionHeight;
    std::function<void(ui::TableViewCell&, const IndexPath&)> decorate;
    std::vector<std::string> calls;
};

std::vector<std::string> rows(const std::string& prefix, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// A plain 320 x 600 table at the window's origin showing the model.
class TableTest : public uitest::UiTest {
protected:
    TableTest()
    {
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        window->makeKeyAndVisible();
    }
    // Puts back the sink that captureErrors replaced, since its lambda holds a pointer to this
    // fixture and must not be called after the fixture is gone.
    ~TableTest() override { ns::SystemLog::shared().setSink(previousSink_); }

    // Every row in view has a cell showing its model text at the row's rectangle, and no
    // other cell is in the table.
    void expectCellsMatchModel()
    {
        // The bounds move with the content offset, so this gives the rows that should be in view
        // now.
        const auto wanted = table->indexPathsForRowsInRect(table->bounds());
        EXPECT_EQ(table->indexPathsForVisibleRows(), wanted);
        int cellsInTree = 0;
        // Counts cells among the direct subviews, which finds cells left behind by a scroll or an
        // update that the table no longer lists.
        for (const auto& sub : table->subviews()) cellsInTree += dynamic_cast<ui::TableViewCell*>(sub.get()) ? 1 : 0;
        EXPECT_EQ(cellsInTree, static_cast<int>(wanted.size()));
        // An assertion here and not an expectation, because the loop asks the table about each of
        // the model's sections.
        ASSERT_EQ(table->numberOfSections(), static_cast<int>(model->sections.size()));
        for (std::size_t s = 0; s < model->sections.size(); ++s) {
            EXPECT_EQ(table->numberOfRowsInSection(static_cast<int>(s)), static_cast<int>(model->sections[s].size()));
        }
        for (const IndexPath& ip : wanted) {
            SCOPED_TRACE(Model::key(ip));
            auto cell = table->cellForRowAtIndexPath(ip);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(),
                      model->sections[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
            EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(ip));
            EXPECT_EQ(table->indexPathForCell(cell.get()), ip);
        }
    }
    // Call before the errors are expected. Lines of other levels are dropped, and each error is
    // copied into a string of its own, since the view passed in need not outlast the call.
    void captureErrors()
    {
        previousSink_ = ns::SystemLog::shared().setSink([this](ns::LogLevel level, std::string_view line) {
            if (level == ns::LogLevel::Error) errors.emplace_back(line);
        });
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(Rect{0, 0, 320, 600});
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::vector<std::string> errors;

private:
    ns::SystemLog::Sink previousSink_;
};

// Each case changes the model and tells the table in one batch; afterwards the cells in view
// show the model and the selected row ("a5" before) is still the row showing "a5".
TEST_F(TableTest, BatchesOfInsertsDeletesAndReloadsFollowTheModel)
{
    using Sections = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<void(Sections&, ui::TableView&)> change;
    };
    // The row is the place after the change. Several inserts must therefore be made in rising
    // order.
    auto ins = [](Sections& m, int s, int r, std::string text) {
        m[static_cast<std::size_t>(s)].insert(m[static_cast<std::size_t>(s)].begin() + r, std::move(text));
    };
    // The row is the place at the moment of the erase. Several deletes must be made from the last
    // to the first, so that the earlier places still hold.
    auto del = [](Sections& m, int s, int r) { m[static_cast<std::size_t>(s)].erase(m[static_cast<std::size_t>(s)].begin() + r); };
    const Case cases[] = {
        {"rows inserted at new places",
         [&](Sections& m, ui::TableView& t) {
             // Gives n0, a0, n1, a1 and so on; both paths are places in the finished list. The
             // selected a5 moves from row 5 to row 7.
             ins(m, 0, 0, "n0");
             ins(m, 0, 2, "n1");
             t.insertRowsAtIndexPathswithRowAnimation({{0, 0}, {0, 2}}, TableViewRowAnimation::Fade);
         }},
        {"rows deleted at old places",
         [&](Sections& m, ui::TableView& t) {
             // Both paths given to the table are places before the batch: a1 and a3 go, and a5
             // moves up to row 3.
             del(m, 0, 3);
             del(m, 0, 1);
             t.deleteRowsAtIndexPathswithRowAnimation({{0, 1}, {0, 3}}, TableViewRowAnimation::Left);
         }},
        {"delete, insert and reload in one batch",
         [&](Sections& m, ui::TableView& t) {
             // The reload names the old place, row 2, although the insert at row 1 moves that text
             // to row 3 in the finished model. Reloads and deletes count from before the batch,
             // inserts from after it.
             m[0][2] = "a2 again";
             del(m, 1, 0);
             ins(m, 0, 1, "n1");
             t.reloadRowsAtIndexPathswithRowAnimation({{0, 2}}, TableViewRowAnimation::None);
             t.deleteRowsAtIndexPathswithRowAnimation({{1, 0}}, TableViewRowAnimation::Top);
             t.insertRowsAtIndexPathswithRowAnimation({{0, 1}}, TableViewRowAnimation::Bottom);
         }},
        {"a section deleted and another inserted before it",
         [&](Sections& m, ui::TableView& t) {
             // Section 1 is the old place of the b rows, section 0 the new place of the x rows.
             // The a rows become section 1, so the selection has to change its section and keep
             // its row.
             m.erase(m.begin() + 1);
             m.insert(m.begin(), std::vector<std::string>{"x0", "x1"});
             t.deleteSectionswithRowAnimation({1}, TableViewRowAnimation::Fade);
             t.insertSectionswithRowAnimation({0}, TableViewRowAnimation::Fade);
         }},
        {"a reloaded section may change its row count",
         [&](Sections& m, ui::TableView& t) {
             // Grows from 3 rows to 7 with no insert announced; reloading the section covers the
             // difference.
             m[2] = rows("z", 7);
             t.reloadSectionswithRowAnimation({2}, TableViewRowAnimation::Automatic);
         }},
        {"a row moved to another section",
         [&](Sections& m, ui::TableView& t) {
             // There is no separate move: a delete at the old place and an insert at the new one
             // stand for it. The text is copied before the erase destroys it.
             const std::string moved = m[0][4];
             del(m, 0, 4);
             ins(m, 2, 0, moved);
             t.deleteRowsAtIndexPathswithRowAnimation({{0, 4}}, TableViewRowAnimation::None);
             t.insertRowsAtIndexPathswithRowAnimation({{2, 0}}, TableViewRowAnimation::None);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {rows("a", 10), rows("b", 5), rows("c", 3)};
        table->reloadData();
        // Selected afresh in each case, after the reload, so that each batch starts from a5 at row
        // 5.
        table->selectRowAtIndexPathanimatedscrollPosition({0, 5}, false, ui::TableViewScrollPosition::None);
        table->beginUpdates();
        c.change(model->sections, *table);
        table->endUpdates();
        settle();
        expectCellsMatchModel();
        const auto selected = table->indexPathForSelectedRow();
        // Stops before the path is used as an index into the model.
        ASSERT_TRUE(selected);
        EXPECT_EQ(model->sections[static_cast<std::size_t>(selected->section)][static_cast<std::size_t>(selected->row)], "a5");
        // The cell is null when the selected row is out of view; only a cell in view can show the
        // selection.
        EXPECT_TRUE(table->cellForRowAtIndexPath(*selected) == nullptr ||
                    table->cellForRowAtIndexPath(*selected)->isSelected());
    }
}

TEST_F(TableTest, ABatchThatDoesNotAddUpIsLoggedAndReloadsEverything)
{
    captureErrors();
    struct Case {
        const char* name;
        std::function<void(ui::TableView&)> change;
    };
    // Each case is wrong in a different way. The first has 11 rows where 10 were announced, as a
    // reload doesn't change the count. The second has the right count, 9, but names row 40 of 10.
    // The third has two sections left with no section delete announced.
    const Case cases[] = {
        {"a row added but none announced", [&](ui::TableView& t) {
             model->sections[0].push_back("extra");
             t.reloadRowsAtIndexPathswithRowAnimation({{0, 0}}, TableViewRowAnimation::Fade);
         }},
        {"a delete of a row that was never there", [&](ui::TableView& t) {
             model->sections[0].pop_back();
             t.deleteRowsAtIndexPathswithRowAnimation({{0, 40}}, TableViewRowAnimation::Fade);
         }},
        {"a section removed but rows announced", [&](ui::TableView& t) {
             model->sections.pop_back();
             t.deleteRowsAtIndexPathswithRowAnimation({{2, 0}}, TableViewRowAnimation::Fade);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sections = {rows("a", 10), rows("b", 5), rows("c", 3)};
        table->reloadData();
        // Emptied after the reload, so the count below belongs to the batch alone.
        errors.clear();
        table->beginUpdates();
        c.change(*table);
        table->endUpdates();
        // One line per batch, and the table still ends up showing the model: the fallback is a
        // full reload, not a half-applied update.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("reloading every row"), std::string::npos) << errors[0];
        expectCellsMatchModel();
    }
}

TEST_F(TableTest, ScrollingTenThousandRowsKeepsOnlyTheCellsInViewAndPreparesEachReuse)
{
    model->sections = {rows("r", 10000)};
    table->reloadData();
    // This model gives no section heights, so the table has to ask row by row; the later test with
    // section heights shows the other way.
    EXPECT_EQ(model->heightsAsked, 10000) << "every row's height is asked at a reload";
    const double last = table->maximumContentOffset().y;
    int most = 0;
    // Steps of a whole screen replace nearly all the cells each time, which is the hardest case
    // for reuse.
    for (double y = 0; y <= last; y += 600) {
        table->setContentOffset({0, y});
        // Counts cells waiting for reuse as well as those in view, so a queue that kept growing
        // would show up here.
        most = std::max(most, model->alive());
    }
    UITableViewAdditions::scrollToLastRow(*table, true);
    // The offset is already at its end value while the animation runs: 440000 - 600 = 439400.
    EXPECT_EQ(table->contentOffset().y, 10000 * 44 - 600);
    expectCellsMatchModel();
    // 600 / 44 is 13 in whole numbers; a partly shown row at each end makes at most 15 rows in
    // view.
    const int fit = 600 / 44 + 2;
    EXPECT_LE(most, fit + 2) << "cells in view plus a few";
    EXPECT_FALSE(model->unprepared) << "a cell was handed out again without prepareForReuse";
    EXPECT_GT(model->made.size(), 0u);
}

TEST_F(TableTest, RowsOfDifferentHeightsAreFoundByPointAndScrolledToEachPosition)
{
    model->sections = {rows("a", 50), rows("b", 50)};
    // Heights repeat as 20, 30, 40, 50, 60, so five rows take 200 points and a section of 50 takes
    // 2000.
    model->height = [](const IndexPath& ip) { return 20.0 + 10 * (ip.row % 5); };
    table->reloadData();
    double y = 0;
    for (int s = 0; s < 2; ++s) {
        for (int r = 0; r < 50; ++r) {
            const Rect rect = table->rectForRowAtIndexPath({s, r});
            ASSERT_EQ(rect, (Rect{0, y, 320, 20.0 + 10 * (r % 5)}));
            // Asks at the middle of the row, away from the edges that it shares with its
            // neighbours.
            EXPECT_EQ(table->indexPathForRowAtPoint({10, y + rect.size.height / 2}), (IndexPath{s, r}));
            y += rect.size.height;
        }
    }
    EXPECT_EQ(table->contentSize().height, y);
    // Below the last row there is no path, rather than the nearest one.
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, y + 1}));
    struct Case {
        ui::TableViewScrollPosition position;
        double expected;  // offset for row (1, 20), which spans 2000 + 20 rows' worth
    };
    const double top = table->rectForRowAtIndexPath({1, 20}).minY();
    const double h = table->rectForRowAtIndexPath({1, 20}).size.height;
    // Row (1, 20) starts at 2000 + 4 × 200 = 2800 and is 20 high. That gives 2800 for the top,
    // 2810 - 300 = 2510 for the middle and 2820 - 600 = 2220 for the bottom. The largest offset is
    // 4000 - 600 = 3400, so no case is changed by the limits.
    const Case cases[] = {
        {ui::TableViewScrollPosition::Top, top},
        {ui::TableViewScrollPosition::Middle, top + h / 2 - 300},
        {ui::TableViewScrollPosition::Bottom, top + h - 600},
    };
    for (const auto& c : cases) {
        // Starts each case from the top, so the result can't come from the position before it.
        table->setContentOffset({0, 0});
        table->scrollToRowAtIndexPathatScrollPositionanimated({1, 20}, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.expected);
        expectCellsMatchModel();
    }
}

// A delegate that gives each section's height at once has row heights asked only as rows are
// needed, and every place agrees with a table that asked them all: content size, rows' rectangles,
// the rows at points and in rectangles, scrolling to a row, and the cells in view after reloads.
TEST_F(TableTest, SectionHeightsGivenAtOnceAskRowsOnlyAsNeededAndPlaceThemAlike)
{
    // Heights run from 20 to 55 in steps of 7 and depend on the section too, so a mix-up of
    // sections changes the result.
    const auto height = [](const IndexPath& ip) { return 20.0 + 7 * ((ip.row * 31 + ip.section) % 6); };
    model->sections = {rows("a", 3000), rows("b", 5), rows("c", 3000)};
    model->height = height;
    // Must equal the sum of the row heights, or rows measured from opposite ends of a section
    // would not meet. It calls height itself, so these calls are not in heightsAsked, and it reads
    // the sections at the time of the call, so it follows later changes.
    model->sectionHeight = [&](int s) {
        double sum = 0;
        for (int r = 0; r < static_cast<int>(model->sections[static_cast<std::size_t>(s)].size()); ++r) sum += height({s, r});
        return sum;
    };
    // The same rows and heights but no section hook, so this table serves as the reference for
    // every place compared below.
    auto eagerModel = std::make_shared<Model>();
    eagerModel->sections = model->sections;
    eagerModel->height = height;
    auto eager = std::make_shared<ui::TableView>(Rect{0, 0, 320, 600});
    eager->setDataSource(eagerModel);
    eager->setDelegate(eagerModel);
    window->addSubview(eager);

    table->reloadData();
    eager->reloadData();
    // Rows average 37.5 points, so about 16 fill the 600-point view; 60 leaves some room but is
    // far below the 6005 rows there are.
    EXPECT_LT(model->heightsAsked, 60) << "a reload at the top asks only the rows in view";
    EXPECT_EQ(table->contentSize(), eager->contentSize());
    expectCellsMatchModel();
    // From the far end first, then from the start, so that both orders of extending are met.
    for (const IndexPath ip : {IndexPath{2, 2999}, IndexPath{0, 0}, IndexPath{1, 4}, IndexPath{0, 1500}, IndexPath{2, 10}}) {
        SCOPED_TRACE(Model::key(ip));
        // The reload makes the table start over, so each path is looked up without the rows
        // measured for the one before.
        table->reloadData();
        const Rect rect = table->rectForRowAtIndexPath(ip);
        EXPECT_EQ(rect, eager->rectForRowAtIndexPath(ip));
        EXPECT_EQ(table->indexPathForRowAtPoint({5, rect.midY()}), ip);
        // Starts 50 points above the row, so the range takes in earlier rows. For (1, 4) it also
        // runs on into section 2, and for (0, 0) it begins above the content.
        EXPECT_EQ(table->indexPathsForRowsInRect({0, rect.minY() - 50, 320, 300}),
                  eager->indexPathsForRowsInRect({0, rect.minY() - 50, 320, 300}));
        table->scrollToRowAtIndexPathatScrollPositionanimated(ip, ui::TableViewScrollPosition::Middle, false);
        eager->scrollToRowAtIndexPathatScrollPositionanimated(ip, ui::TableViewScrollPosition::Middle, false);
        EXPECT_EQ(table->contentOffset(), eager->contentOffset());
        expectCellsMatchModel();
    }
    EXPECT_FALSE(table->indexPathForRowAtPoint({5, table->contentSize().height + 1}));

    // The rows change under a reload: the cells in view show the new rows, none is left over.
    table->setContentOffset({0, 0});
    model->sections = {rows("x", 20)};
    table->reloadData();
    expectCellsMatchModel();
}

TEST_F(TableTest, TapsSelectRowsAndDragsDoNot)
{
    model->sections = {rows("a", 30)};
    table->reloadData();
    auto& app = ui::Application::shared();
    // Rows are 44 high and there are no headers, so row 3 spans y 132 to 176 and the tap lands at
    // 152.
    app.tap({100, 3 * 44 + 20});
    settle();
    app.tap({100, 5 * 44 + 20});
    settle();
    // The old row is deselected between the question about the new row and its selection, so will
    // comes first and select last.
    EXPECT_EQ(model->calls, (std::vector<std::string>{"will 0.3", "select 0.3", "will 0.5", "deselect 0.3", "select 0.5"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 5}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 5})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    model->calls.clear();
    // Begins on a row and moves 200 points up. The touch becomes a scroll, so not even the will
    // call may be logged.
    drag({100, 400}, {100, 200});
    settle();
    EXPECT_TRUE(model->calls.empty());
    EXPECT_GT(table->contentOffset().y, 0);
}

TEST_F(TableTest, SwipeShowsTheDeleteButtonWhoseTapCommits)
{
    model->sections = {rows("a", 10), rows("b", 10)};
    table->reloadData();
    auto& app = ui::Application::shared();
    // 150 points sideways against 5 down, and inside row 2 (y 88 to 132) from start to end.
    drag({300, 2 * 44 + 20}, {150, 2 * 44 + 25});
    settle();
    ASSERT_EQ(table->deleteConfirmationIndexPath(), (IndexPath{0, 2}));
    EXPECT_EQ(table->deleteConfirmationButton()->currentTitle(), "Remove");
    EXPECT_EQ(table->contentOffset().y, 0) << "a sideways swipe does not scroll";

    app.tap({100, 6 * 44 + 20});
    settle();
    EXPECT_FALSE(table->deleteConfirmationIndexPath()) << "a tap elsewhere hides it";
    EXPECT_TRUE(model->calls.empty()) << "and neither selects nor commits";

    drag({300, 2 * 44 + 20}, {150, 2 * 44 + 25});
    settle();
    // This drag goes up and leaves the table scrolled, so the offset is set back before a tap that
    // counts rows from the top.
    drag({100, 400}, {100, 300});  // a drag hides it too
    settle();
    EXPECT_FALSE(table->deleteConfirmationIndexPath());
    table->setContentOffset({0, 0});
    app.tap({100, 4 * 44 + 20});
    settle();
    EXPECT_EQ(model->calls, (std::vector<std::string>{"will 0.4", "select 0.4"})) << "the next tap selects again";
    model->calls.clear();

    drag({300, 2 * 44 + 20}, {150, 2 * 44 + 25});
    settle();
    ASSERT_TRUE(table->deleteConfirmationButton());
    app.tapView(*table->deleteConfirmationButton());
    settle();
    // The tap on the button must reach the commit alone, with no selection of the row under it.
    // The model's commit method then removes the row and tells the table.
    EXPECT_EQ(model->calls, (std::vector<std::string>{"commit 0.2"}));
    EXPECT_EQ(model->sections[0], (std::vector<std::string>{"a0", "a1", "a3", "a4", "a5", "a6", "a7", "a8", "a9"}));
    expectCellsMatchModel();

    model->calls.clear();
    // Section 0 now has nine rows, so the twelfth place from 0 is row 3 of section 1.
    drag({300, 12 * 44 + 20}, {150, 12 * 44 + 25});  // section 1: not editable
    settle();
    EXPECT_FALSE(table->deleteConfirmationIndexPath());
}

// Titles give header and footer views; a plain table's header sticks to the top while its
// section is in view, a grouped table's scrolls with it.
TEST_F(TableTest, HeadersAndFootersArePlacedByStyle)
{
    for (const auto style : {ui::TableViewStyle::Plain, ui::TableViewStyle::Grouped}) {
        const bool plain = style == ui::TableViewStyle::Plain;
        SCOPED_TRACE(plain ? "plain" : "grouped");
        // The style is given at construction, so a new table replaces the fixture's. The old one
        // has to leave the window first, or it would stay there under the new one.
        table->removeFromSuperview();
        table = std::make_shared<ui::TableView>(Rect{0, 0, 320, 600}, style);
        table->setDataSource(model);
        table->setDelegate(model);
        window->addSubview(table);
        model->titles = true;
        model->sections = {rows("a", 20), rows("b", 20)};
        table->reloadData();
        // The header heights expected when the delegate gives titles but no heights; the rows and
        // the footer are placed after them.
        const double header = plain ? 22 : 38;
        const Rect h0 = table->rectForHeaderInSection(0);
        EXPECT_EQ(h0, (Rect{0, 0, 320, header}));
        EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).minY(), header);
        const Rect f0 = table->rectForFooterInSection(0);
        EXPECT_EQ(f0.minY(), header + 20 * 44);
        EXPECT_EQ(table->rectForHeaderInSection(1).minY(), f0.maxY());
        ASSERT_TRUE(table->headerViewForSection(0));
        EXPECT_EQ(table->headerViewForSection(0)->frame(), h0);
        EXPECT_EQ(table->headerViewForSection(0)->superview(), table.get());

        table->setContentOffset({0, 300});
        // Frames are in content coordinates, so a header stuck to the top has the offset as its y.
        // Section 0 reaches beyond y 880, which means its header is still due at offset 300. The
        // grouped header stays at 0 and is out of view, but its view can still be asked for.
        const double expectedTop = plain ? 300 : 0;
        EXPECT_EQ(table->headerViewForSection(0)->frame().minY(), expectedTop);
        expectCellsMatchModel();
    }
}

// The screens turn off the delays so that a press shows at once; a drag that starts on the
// switch still scrolls the table, and the switch keeps its value.
TEST_F(TableTest, ADragStartingOnASwitchInACellScrollsAndLeavesTheSwitch)
{
    model->sections = {rows("a", 30)};
    std::vector<std::shared_ptr<ui::Switch>> switches;
    int changes = 0;
    // Set before the reload, because cells are decorated while the table asks for them.
    model->decorate = [&](ui::TableViewCell& cell, const IndexPath&) {
        // The cell has a scroll view of its own, so the delay must be turned off there as well as
        // on the table.
        cell.cellScrollView()->setDelaysContentTouches(false);
        // A reused cell keeps its switch; a second one would replace it and lose its value.
        if (cell.accessoryView()) return;
        auto sw = std::make_shared<ui::Switch>();
        sw->addTarget(ui::ControlEventValueChanged, [&](ui::Control&, const ui::Event*) { ++changes; });
        cell.setAccessoryView(sw);
        switches.push_back(sw);
    };
    table->setDelaysContentTouches(false);
    table->reloadData();
    // Places the switch within its cell, so that the point converted below is its real place on
    // the screen.
    window->layoutIfNeeded();
    auto cell = table->cellForRowAtIndexPath({0, 4});
    ASSERT_TRUE(cell);
    auto sw = std::dynamic_pointer_cast<ui::Switch>(cell->accessoryView());
    ASSERT_TRUE(sw);
    EXPECT_EQ(std::string(cell->cellScrollView()->className()), "TableViewCellScrollView");
    const Rect b = sw->bounds();
    const Point onSwitch = sw->convertPointToScreen({b.midX(), b.midY()});

    // In a plain scroll view a control keeps its touch and stops the scrolling; in a table the
    // drag is taken from the switch.
    drag(onSwitch, {onSwitch.x, onSwitch.y - 150});
    settle();
    EXPECT_GT(table->contentOffset().y, 100);
    EXPECT_FALSE(sw->isOn());
    // The value alone would not show a switch that flipped and flipped back; the count of changes
    // does.
    EXPECT_EQ(changes, 0);

    table->setContentOffset({0, 0});
    ui::Application::shared().tapView(*sw);
    settle();
    EXPECT_TRUE(sw->isOn()) << "a tap still flips it";
    EXPECT_EQ(changes, 1);
}

// Supplies just the rows and their cells, and leaves the number of sections to the base class.
class ListController : public ui::TableViewController {
public:
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override { return 5; }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView&, const IndexPath&) override
    {
        return std::make_shared<ui::TableViewCell>();
    }
};

TEST_F(TableTest, ControllerClearsTheSelectionWhenItAppears)
{
    auto controller = std::make_shared<ListController>();
    auto list = controller->tableView();
    ASSERT_TRUE(list);
    // The cast turns the controller into the same base pointer that the table holds; with several
    // bases the addresses may differ.
    EXPECT_EQ(list->dataSource().get(), static_cast<ui::TableViewDataSource*>(controller.get()));
    auto shown = std::make_shared<ui::Window>();
    shown->setRootViewController(controller);
    shown->makeKeyAndVisible();
    EXPECT_EQ(list->numberOfRowsInSection(0), 5);
    // Selected after the first appearance, so only the next one can clear it.
    list->selectRowAtIndexPathanimatedscrollPosition({0, 2}, false, ui::TableViewScrollPosition::None);
    // Hiding and showing the window makes the controller appear a second time, with the same table
    // and rows.
    shown->setHidden(true);
    shown->setHidden(false);
    EXPECT_FALSE(list->indexPathForSelectedRow());
}

}  // namespace
