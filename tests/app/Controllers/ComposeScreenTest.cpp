// The conversation screen base over a signed-in account: emoticons put into the typed text, the
// table fitted above the input bar, typed text sent as a new last row, failed messages resent,
// tapped links, the start of received pictures on screen and the bottom flag.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "PubArith/KArith.h"
#include "app/Command/SucCommand.h"
#include "app/Models/AppPayloads.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "app/Controllers/ZKExtViewController.h"
#include "app/Views/ZKImageView.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/SucMsgCell.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// A conversation of single-chat bubbles (section 0), or of plain rows of a fixed height when
// `plainRowHeight` is set; it answers its command with the typed text and counts the cells
// it is asked for (each reload asks again).
class BubbleScreen : public ZKComposeViewController, public SucCommandDelegate {
public:
    // The count comes straight from the live row list, so a change to that list reaches the table
    // only with the next reload; show() pairs the two.
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override { return int(dataSourceArr().size()); }
    double tableViewheightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override
    {
        // This test comes before any look at the row, so plain mode works with blank messages and
        // never measures a bubble.
        if (plainRowHeight > 0) return plainRowHeight;
        const auto& row = dataSourceArr()[std::size_t(indexPath.row)];
        // The load-more row is recognised by identity: one object stands in the row list and is
        // also handed out as the cell itself.
        if (row == moreCell()) return ZKLoadMoreCell::tableViewrowHeightForObject(table, row);
        return SucMsgCell::tableViewrowHeightForObject(table, row);
    }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) override
    {
        // Counted ahead of the branches, so plain rows and the load-more row count as well. The
        // link test compares the value before and after an openURL call to detect a reload.
        ++cellsAsked;
        const auto& row = dataSourceArr()[std::size_t(indexPath.row)];
        if (plainRowHeight > 0) return ZKComposeViewController::tableViewcellForRowAtIndexPath(table, indexPath);
        if (row == moreCell()) return moreCell();
        // The cast gives null both when nothing is waiting for reuse and when the cell is of
        // another type; either way a new one is made below.
        auto cell = std::dynamic_pointer_cast<SucMsgCell>(table.dequeueReusableCellWithIdentifier("SucMsgCell"));
        if (!cell) cell = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
        cell->setObjectforIndexPath(row, indexPath);
        return cell;
    }
    // The message passed in is ignored: its content is whatever the bar holds at that moment, so
    // the command has to ask before the bar is cleared.
    std::string contentOfMsgWithObject(CEIMSUCMsg&) override { return inputBackgroundView()->text(); }

    double plainRowHeight = 0;
    int cellsAsked = 0;
};

// A message detail screen with rows of 80 points. It makes a new cell at each request instead of
// reusing one, which is enough for the few rows its test shows.
class ExtScreen : public ZKExtViewController {
public:
    int tableViewnumberOfRowsInSection(ui::TableView&, int) override { return int(dataSourceArr().size()); }
    double tableViewheightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 80; }
    std::shared_ptr<ui::TableViewCell> tableViewcellForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath& indexPath) override
    {
        auto cell = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
        cell->setObjectforIndexPath(dataSourceArr()[std::size_t(indexPath.row)], indexPath);
        return cell;
    }
};

// A signed-in account and a conversation screen as the root of a navigation controller in a
// window on a manual clock.
template <class Screen>
class ComposeFixture : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        // The account is set up first and torn down last, because the contact and the screen below
        // are built on it.
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        peer_ = addColleague("peer", "Peer");
        screen = std::make_shared<Screen>();
        screen->initWithObject(peer_);
        navigation_ = std::make_shared<ui::NavigationController>(screen);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
        // Both setters hand back the reader they replace, and TearDown puts those back. The
        // network reader captures the fixture and reads network_ at each call, so a test can
        // switch the network halfway; for the same reason it must not stay installed once the
        // fixture is gone.
        previousState_ = setLoginStateReader({[] { return 3; }, [this] { return network_; }});
        previousSpace_ = setFreeSpaceReader([] { return std::int64_t(0); });
    }
    void TearDown() override
    {
        (void)setLoginStateReader(previousState_);
        (void)setFreeSpaceReader(previousSpace_);
        // Queued work and timers run out while the window still exists. Then the animations still
        // pending are dropped, the window is released, and a last drain runs what the release has
        // queued.
        settle();
        ui::Animator::shared().discardPending();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        SignedInAccount::TearDown();
    }
    // The first drain lets queued work run and set its timers at the current time, the advance
    // fires those that fall due, and the second drain runs what they queued in turn.
    void settle(double seconds = 1)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    // Builds a single-chat message between the account and the peer. The body is taken by value
    // and moved in, so callers can pass literals or built strings alike.
    std::shared_ptr<CEIMSUCMsg> message(std::int32_t subType, std::int32_t status, std::string body = "hello")
    {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setMsgType(1);
        m->setMsgSubType(subType);
        m->setStatus(status);
        m->setMsg(std::move(body));
        m->setStamp(ns::Date(1'700'000'000));
        m->setFromJID(peer_->JID());
        m->setFromUID(peer_->ObjID());
        m->setFromName(peer_->Name());
        // A sent message has the account as its sender, any other the peer. The explicit pointer
        // type gives both arms of the conditional one common type.
        m->setSenderContact(subType == kMsgSubTypeSent ? std::shared_ptr<CEIMContact>(me_) : peer_);
        return m;
    }
    // A received picture whose download has not started.
    std::shared_ptr<CEIMSUCMsg> receivedPicture(int n)
    {
        // The same string, "T3" for n = 3, serves as the message's body and as its task ID. The
        // task's status is left at its initial value, which the reception tests compare with
        // kFTStatusWaiting.
        auto m = message(kMsgSubTypeReceived, kMsgStatusRead, "T" + std::to_string(n));
        m->setFace(kFaceImage);
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID("T" + std::to_string(n));
        task->setTaskType(kFTTaskReceive);
        task->setFileType(kFTFileImage);
        task->setFormType(kFTFormSingleChat);
        task->FileInfo()->setFileSize(1000);
        m->setFTTask(task);
        return m;
    }
    // Replaces all rows. The layout pass at the end creates the visible cells before this returns,
    // so callers can ask for a cell or a row position straight away.
    void show(std::vector<std::shared_ptr<ns::Object>> rows)
    {
        screen->dataSourceArr() = std::move(rows);
        screen->tableView()->reloadData();
        screen->tableView()->layoutIfNeeded();
    }
    // Read anew at each call because the bar moves and grows during the tests; a value kept in a
    // variable is the top as it was then.
    double barTop() { return screen->inputBackgroundView()->frame().minY(); }
    // A finger moved from `from` to `to` (window points) in `steps` moves over `seconds`, lifted.
    void fling(gfx::Point from, gfx::Point to, int steps, double seconds)
    {
        // Time passes before each move, which gives the finger a speed, and none passes between
        // the last move and the lift, so that speed is still there at the end. With 4 steps over
        // 0.04 seconds and 400 points, each move covers 100 points in 10 ms. The last move has f =
        // 1 and lands exactly on `to`.
        auto& app = ui::Application::shared();
        app.sendTouch(ui::TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            settle(seconds / steps);
            const double f = double(i) / steps;
            app.sendTouch(ui::TouchPhase::Moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        app.sendTouch(ui::TouchPhase::Ended, to);
    }

    // The order of these members matters: scope_ is initialised from clock_, and the window is
    // created after it, so it comes up with the manual clock already in place. Destruction runs
    // the other way round.
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<CEIMLocContact> peer_;
    // What the network reader answers. The picture test uses 2 for Wi-Fi and 1 for cellular, so
    // the other tests run as if on Wi-Fi.
    int network_ = 2;
    LoginStateReader previousState_;
    FreeSpaceReader previousSpace_;
};

using ComposeScreenTest = ComposeFixture<BubbleScreen>;

// --- Emoticons into the typed text

TEST_F(ComposeScreenTest, AnEmoticonGoesAtTheCaretWithinTheBarsLimit)
{
    const std::string near500(499, 'a');
    struct Case {
        const char* name;
        std::string text;
        ns::Range range;  // the selection last reported
        std::string emoticon;
        std::string expected;
        // The emoticon is inserted in front of the selection and replaces nothing, so the location
        // grows by its length in UTF-16 units and the length stays. With {1, 2} and the four units
        // of "[ok]" that gives {5, 2}.
        ns::Range expectedRange;
    };
    // In the UTF-16 case the first character takes four bytes but two units, so location 2 lies
    // right behind it and the caret ends at 2 + 4 = 6. Counting bytes or whole characters would
    // put the emoticon elsewhere.
    const Case cases[] = {
        {"499 + 2 passes the limit: refused", near500, {499, 0}, "[]", near500, {499, 0}},
        {"499 + 1 reaches it: appended", near500, {499, 0}, "x", near500 + "x", {500, 0}},
        {"no selection ever reported: at the start", "hello", {0, 0}, "[ok]", "[ok]hello", {4, 0}},
        {"caret at the end: appended", "hello", {5, 0}, "[ok]", "hello[ok]", {9, 0}},
        {"caret inside", "hello", {2, 0}, "[ok]", "he[ok]llo", {6, 0}},
        {"a selection keeps its length, moved past the emoticon", "hello", {1, 2}, "[ok]", "h[ok]ello", {5, 2}},
        {"no caret: appended", "hello", {kZKEmojiRangeNotFound, 0}, "[ok]", "hello[ok]", {9, 0}},
        {"counted in UTF-16 units", "\xF0\x9F\x98\x80z", {2, 0}, "[ok]", "\xF0\x9F\x98\x80[ok]z", {6, 0}},
        {"empty bar", "", {0, 0}, "[ok]", "[ok]", {4, 0}},
    };
    const auto& bar = screen->inputBackgroundView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setText(c.text);
        // Set after the text, so that this range is the last one reported when the emoticon goes
        // in.
        screen->setTextRange(c.range);
        // One bar serves all cases. Clearing the range here keeps the result of the previous case
        // from passing for a result of this one, and lets a refusal be recognised.
        bar->setEmojiRange({kZKEmojiRangeNotFound, 0});
        screen->insertEmoticon(c.emoticon);
        EXPECT_EQ(bar->text(), c.expected);
        // Where the bar puts its caret once the pick is done.
        if (c.expected != c.text) {
            EXPECT_EQ(bar->emojiRange().location, c.expectedRange.location);
            EXPECT_EQ(bar->emojiRange().length, c.expectedRange.length);
        } else {
            // A refused emoticon changes neither the text nor the range, so the marker set above
            // is still there.
            EXPECT_EQ(bar->emojiRange().location, kZKEmojiRangeNotFound);
        }
    }
}

TEST_F(ComposeScreenTest, AnEmoticonPickedOnThePanelGoesAtTheCaretWhichFollowsIt)
{
    const auto& bar = screen->inputBackgroundView();
    EXPECT_EQ(screen->textRange().location, 0u);
    bar->setText("hello world");
    // The range is set on the text view alone; the check below shows that the screen learns of it
    // from there.
    bar->textView()->setSelectedRange({6, 0});
    EXPECT_EQ(screen->textRange().location, 6u);
    // The notification carries the bare name and the brackets are added on the way, so four units
    // go in and the caret moves from 6 to 10.
    ns::NotificationCenter::defaultCenter().postNotificationName("EmoticonDidPicked", std::make_shared<AppText>("ok"));
    settle();
    EXPECT_EQ(bar->text(), "hello [ok]world");
    EXPECT_EQ(bar->textView()->selectedRange().location, 10u);
    EXPECT_EQ(screen->textRange().location, 10u);
    // The next pick goes at the new caret.
    ns::NotificationCenter::defaultCenter().postNotificationName("EmoticonDidPicked", std::make_shared<AppText>("hi"));
    settle();
    EXPECT_EQ(bar->text(), "hello [ok][hi]world");
}

// --- Fitting the table above the bar

TEST_F(ComposeScreenTest, TheTableFitsAboveTheBar)
{
    screen->plainRowHeight = 100;
    const double viewHeight = screen->view()->bounds().height();
    // The height between the top of the view and the resting bar. The table is expected to keep
    // this height in every case, even when the bar has risen: it is moved, not shrunk.
    const double space = viewHeight - screen->inputBackgroundView()->frame().height();
    ASSERT_DOUBLE_EQ(barTop(), space);
    struct Case {
        const char* name;
        int rows;
        double barRise;  // how far the bar stands above its resting place
        double expectedY;
    };
    // The cases need the raised bar to leave at least 200 points, for two rows, but less than 500,
    // for five, so they hold for a space of 552 up to 852 points. With a space of 660, for
    // example, the raised bar stands at 308 and five rows must move up by 192.
    const double rise = 352;
    const Case cases[] = {
        {"short content, bar down: at the top", 2, 0, 0},
        {"short content above the risen bar: at the top", 2, rise, 0},
        {"content overlapping the risen bar: up by the overlap", 5, rise, (space - rise) - 500},
        {"content taller than the space: ends at the bar's top", 20, 0, 0},
        {"taller, bar risen: ends at the bar's top", 20, rise, -rise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& bar = *screen->inputBackgroundView();
        // Emptying the table first makes the next show() a real change of content size.
        // Neighbouring cases have the same number of rows, and without this step the second of
        // them would bring no change to observe.
        show({});
        bar.setFrame({0, space - c.barRise, bar.frame().width(), bar.frame().height()});
        // A new content size reaches the screen by observation: no explicit fitting.
        show(std::vector<std::shared_ptr<ns::Object>>(std::size_t(c.rows), std::make_shared<CEIMSUCMsg>()));
        const gfx::Rect table = screen->tableView()->frame();
        EXPECT_DOUBLE_EQ(table.minY(), c.expectedY);
        EXPECT_DOUBLE_EQ(table.height(), space);
        EXPECT_DOUBLE_EQ(table.width(), screen->view()->bounds().width());
        // Only content taller than the space brings the table's lower edge to the bar. With five
        // rows it is the end of the content that meets the bar, while the table's frame reaches
        // further down behind it.
        if (c.rows * 100 > space) {
            EXPECT_DOUBLE_EQ(table.maxY(), barTop());
        }
        // The bar stays in front of the table.
        EXPECT_EQ(screen->view()->subviews().front().get(), screen->tableView().get());
    }
}

TEST_F(ComposeScreenTest, AGrowingBarPushesOnlyATableThatReachesIt)
{
    screen->plainRowHeight = 100;
    struct Case {
        const char* name;
        int rows;
        double difference;
        bool pinnedToBarTop;
    };
    for (const Case& c : {Case{"content above the bar: the table spans to the bar", 2, -30, true},
                          Case{"content reaching the bar: moved by the difference", 20, -30, false}}) {
        SCOPED_TRACE(c.name);
        // The fill constructor repeats one pointer, so all rows are the same message. That is fine
        // in plain mode, where the rows' content is never read.
        show(std::vector<std::shared_ptr<ns::Object>>(std::size_t(c.rows), std::make_shared<CEIMSUCMsg>()));
        const gfx::Rect before = screen->tableView()->frame();
        // A negative difference stands for a bar that grows upwards. The bar itself is not moved
        // here, only the table's reaction is tested, so barTop() is the same before and after.
        screen->inputHeightChanged(c.difference);
        const gfx::Rect after = screen->tableView()->frame();
        if (c.pinnedToBarTop) {
            EXPECT_EQ(after, gfx::Rect(0, 0, before.width(), barTop()));
        } else {
            EXPECT_EQ(after, gfx::Rect(0, before.minY() + c.difference, before.width(), before.height()));
        }
    }
}

// Typed lines make the bar grow over a conversation that ends just above its resting top: the
// last row goes up with the bar's top, stays reachable, and the rows start at the top again once
// the bar is back.
TEST_F(ComposeScreenTest, ABarGrowingOverTheEndOfAShortConversationPushesItUp)
{
    const auto& bar = screen->inputBackgroundView();
    const auto& table = screen->tableView();
    // The two tops are measured with a trial text instead of being written down as numbers, so the
    // test follows the real line height and growth limit of the bar.
    const double restingTop = barTop();
    bar->setText(std::string(200, 'w'));
    const double grownTop = barTop();
    bar->setText("");
    ASSERT_LT(grownTop, restingTop);
    ASSERT_EQ(barTop(), restingTop);
    // Four rows ending halfway between the grown bar's top and the resting one.
    screen->plainRowHeight = (grownTop + restingTop) / 2 / 4;
    show(std::vector<std::shared_ptr<ns::Object>>(4, std::make_shared<CEIMSUCMsg>()));
    // Laying out first brings the row positions up to date. Converting to the screen's view takes
    // in both the table's frame and its scroll offset, so the result can be compared with the
    // bar's top.
    const auto lastRowBottom = [&] {
        table->layoutIfNeeded();
        return table->convertRectTo(table->rectForRowAtIndexPath({0, 3}), screen->view().get()).maxY();
    };
    ASSERT_DOUBLE_EQ(table->frame().minY(), 0);

    bar->setText(std::string(200, 'w'));
    EXPECT_DOUBLE_EQ(barTop(), grownTop);
    EXPECT_DOUBLE_EQ(lastRowBottom(), grownTop);
    // Scrolled as far down as the table allows, the last row must still not end below the bar's
    // top, or part of it could never be read.
    table->setContentOffset({0, table->maximumContentOffset().y});
    EXPECT_LE(lastRowBottom(), grownTop);

    bar->setText("");
    EXPECT_DOUBLE_EQ(table->frame().minY(), 0);
    // The frame and the offset both have to return to zero; if either stayed behind, the first row
    // would start above the top of the view.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_LE(lastRowBottom(), restingTop);
}

// --- The bottom flag

TEST_F(ComposeScreenTest, BottomedFollowsTheLastDisplayedRow)
{
    screen->plainRowHeight = 100;
    // An empty conversation counts as being at the bottom.
    EXPECT_TRUE(screen->isBottomed());
    show(std::vector<std::shared_ptr<ns::Object>>(30, std::make_shared<CEIMSUCMsg>()));
    // Thirty rows of 100 points are far taller than the window, so at offset 0 the last row cannot
    // be on screen. The layout after each scroll brings up the rows whose display the flag
    // follows.
    screen->tableView()->setContentOffset({0, 0});
    screen->tableView()->layoutIfNeeded();
    EXPECT_FALSE(screen->isBottomed());
    UITableViewAdditions::scrollToBottom(*screen->tableView(), false);
    screen->tableView()->layoutIfNeeded();
    EXPECT_TRUE(screen->isBottomed());
}

// --- Sending typed text

TEST_F(ComposeScreenTest, TypedTextBecomesTheLastRowAndIsHandedToTheService)
{
    show({message(kMsgSubTypeReceived, kMsgStatusRead, "before")});
    // The screen is the command's delegate. The cast goes across from its controller base to the
    // delegate interface and shares ownership of the same object.
    auto command = std::make_shared<SucCommand>(std::dynamic_pointer_cast<SucCommandDelegate>(screen->shared_from_this()));
    command->setUserInfo(peer_);
    screen->setCommand(command);
    std::vector<std::shared_ptr<ns::Object>> announced;
    // The block writes to a local vector by reference, so the observer has to be removed before
    // this test returns.
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        "kUpdateSendSucMsgStatusNotification", nullptr,
        [&](const ns::Notification& n) { announced.push_back(n.object); });

    const auto& bar = screen->inputBackgroundView();
    // The text is 12 units long, so the range {12, 0} passed with the return key below is the
    // caret at its end.
    bar->setText("good morning");
    // The return key of the field sends.
    (void)bar->growingTextViewshouldChangeTextInRangereplacementText(*bar->textView(), {12, 0}, "\n");
    // No settle() comes between the return key and this line, so the row, the emptied bar and the
    // announcement all have to be there by the time the key call returns.
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(screen->dataSourceArr().size(), 2u);
    const auto sent = std::dynamic_pointer_cast<CEIMSUCMsg>(screen->dataSourceArr().back());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Msg(), "good morning");
    EXPECT_EQ(bar->text(), "");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front(), sent);
    EXPECT_GT(sent->RecordID(), 0) << "stored by the service";
    // Asked of the table and not of the row list, which shows that the screen has told the table
    // about the new row.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    const auto last = screen->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(std::dynamic_pointer_cast<SucMsgCell>(last)->userInfo(), sent);
}

// --- Resending

TEST_F(ComposeScreenTest, AFailedTextMovesToTheEndWhileAPictureKeepsItsPlace)
{
    struct Case {
        const char* name;
        std::int32_t face;
        bool moves;
    };
    // Both kinds of text are resent as a copy at the end, while a picture keeps its message and
    // its row.
    for (const Case& c : {Case{"text", kFaceText, true}, Case{"emoticon text", kFaceEmoticon, true},
                          Case{"picture", kFaceImage, false}}) {
        SCOPED_TRACE(c.name);
        auto failed = message(kMsgSubTypeSent, kMsgStatusFailed, "failed");
        failed->setFace(c.face);
        if (c.face == kFaceImage) {
            auto task = std::make_shared<CEIMFTTask>();
            task->setTaskType(kFTTaskSend);
            task->setFileType(kFTFileImage);
            // The picture's transfer is complete; it is the message that has failed.
            task->setStatus(kFTStatusFinished);
            failed->setFTTask(task);
        }
        const auto after = message(kMsgSubTypeReceived, kMsgStatusRead, "after");
        show({message(kMsgSubTypeReceived, kMsgStatusRead, "first"), failed, after});
        settle(30);
        const ns::Date now = KArith::localCurrentData();

        auto cell = std::dynamic_pointer_cast<SucMsgCell>(screen->tableView()->cellForRowAtIndexPath({0, 1}));
        ASSERT_TRUE(cell);
        // Through the bubble's resend popover, as the user does it.
        cell->retryButtonPressed();
        // The popover's answer is given directly to the cell, with a controller of the resend kind
        // and the index of its first entry, so nothing has to be tapped on screen.
        cell->controlleractionDidPickedWithIndex(*std::make_shared<ZKMoreActionController>(kZKMoreActionResend), 0);

        // A reference to the live list. For the text cases the failed row leaves index 1, "after"
        // moves up into its place and the copy is added at index 2, so the count stays at three.
        auto& rows = screen->dataSourceArr();
        ASSERT_EQ(rows.size(), 3u);
        if (c.moves) {
            EXPECT_EQ(rows[1], after);
            const auto resent = std::dynamic_pointer_cast<CEIMSUCMsg>(rows[2]);
            ASSERT_TRUE(resent);
            EXPECT_NE(resent, failed) << "a copy goes";
            EXPECT_EQ(resent->Msg(), "failed");
            ASSERT_TRUE(resent->Stamp());
            EXPECT_NEAR(resent->Stamp()->timeIntervalSince1970(), now.timeIntervalSince1970(), 1);
            // Stored again as a new row (the account has no connection here, so the service
            // refuses it at once and the bubble offers resending again).
            EXPECT_GT(resent->RecordID(), 0);
            EXPECT_NE(resent->RecordID(), failed->RecordID());
        } else {
            EXPECT_EQ(rows[1], failed);
            EXPECT_EQ(rows[2], after);
        }
    }
}

TEST_F(ComposeScreenTest, RetryOfACellOutsideTheTableOrOfTheLoadMoreRowDoesNothing)
{
    show({screen->moreCell(), message(kMsgSubTypeSent, kMsgStatusFailed, "x")});
    // A copy of the pointers, so a row that is moved, removed or replaced shows up in the
    // comparison at the end.
    const auto rows = screen->dataSourceArr();
    auto stray = CSTableViewCell::make<SucMsgCell>(ui::TableViewCellStyle::Default);
    // The stray cell carries a valid row and index path but was never part of the table. The retry
    // must therefore go by the table's own knowledge of the cell and not by what the cell says
    // about itself.
    stray->setObjectforIndexPath(rows[1], {0, 1});
    screen->retryWithCell(*stray);
    EXPECT_EQ(screen->dataSourceArr(), rows);
}

// --- Links

TEST_F(ComposeScreenTest, OnlyAPictureOfTheAccountOpensAndTransferLinksReload)
{
    const auto pictures = KSImageUserDirectory(jid_, peer_->JID());
    std::filesystem::create_directories(pictures);
    const auto picture = pictures / "inside.png";
    listtest::writePng(picture, 0x336699, 40);
    kvtest::TempDir elsewhere;
    const auto outside = elsewhere.path() / "outside.png";
    listtest::writePng(outside, 0x336699, 40);
    const auto fifo = pictures / "pipe.png";
    // Opening a FIFO for reading normally blocks until someone writes to it, so a screen that
    // simply opened this path would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = pictures / "link.png";
    // The link itself lies in the account's picture directory and only its target is outside, so
    // comparing the path's text is not enough to refuse it.
    std::filesystem::create_symlink(outside, link);
    const auto otherAccount = KSHomeDirectoryForJID("other@c1", true) / "theirs.png";
    listtest::writePng(otherAccount, 0x336699, 40);

    struct Case {
        const char* name;
        std::string url;
        bool opens;
        bool reloads;
    };
    const Case cases[] = {
        {"web address", "http://example.com/a.png", false, false},
        {"number", "+4930123456", false, false},
        {"location", "Location,13.4,52.5,Berlin.png", false, false},
        {"picture of the account", picture.string(), true, false},
        {"picture outside the account", outside.string(), false, false},
        {"another account's picture", otherAccount.string(), false, false},
        {"a link out of the account", link.string(), false, false},
        {"a FIFO", fifo.string(), false, false},
        {"a path up and out", (pictures / ".." / ".." / ".." / ".." / "etc" / "passwd.x").string(), false, false},
        {"a path without extension", (pictures / "inside").string(), false, false},
        {"a reception to start", "T1,hitToLoad", false, true},
        {"a failed reception", "T1,reload", false, true},
    };
    // One row is needed for the reload check: with an empty table no cell would be asked for,
    // reload or not.
    show({message(kMsgSubTypeReceived, kMsgStatusRead)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int asked = screen->cellsAsked;
        screen->openURL(c.url);
        // The cases after the picture expect no viewer, so the one opened there has to be closed
        // within its own turn of the loop.
        EXPECT_EQ(screen->openViewer() != nullptr, c.opens);
        // A reload asks for its cells during layout, so the counter is compared only after this
        // pass.
        screen->tableView()->layoutIfNeeded();
        EXPECT_EQ(screen->cellsAsked > asked, c.reloads);
        if (const auto viewer = screen->openViewer()) {
            // The viewer lies over the whole navigation controller's view, not just over the
            // conversation.
            EXPECT_EQ(viewer->superview(), navigation_->view().get());
            EXPECT_EQ(viewer->frame(), navigation_->view()->bounds());
            settle(0.3);
            EXPECT_DOUBLE_EQ(viewer->alpha(), 1);
            widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "conversation-picture-viewer");
            // A tap closes it after its fade.
            viewer->handleTap();
            // After 0.2 seconds the fade is still running and the viewer is in place; another 0.1
            // seconds later it is gone.
            settle(0.2);
            EXPECT_TRUE(viewer->superview());
            settle(0.1);
            EXPECT_FALSE(viewer->superview());
        }
    }
    // The second account's directory was filled by this test, so the test removes it as well.
    std::filesystem::remove_all(KSHomeDirectoryForJID("other@c1", false));
}

// --- Receptions of the bubbles on screen

TEST_F(ComposeScreenTest, OnWifiTheVisibleReceivedPicturesStartWhenScrollingRests)
{
    struct Case {
        const char* name;
        int network;
        bool starts;
    };
    for (const Case& c : {Case{"Wi-Fi", 2, true}, Case{"cellular", 1, false}}) {
        SCOPED_TRACE(c.name);
        network_ = c.network;
        std::vector<std::shared_ptr<ns::Object>> rows;
        // New messages and tasks are made for each network, so no status is carried over from the
        // previous case.
        for (int i = 0; i < 40; ++i) rows.push_back(receivedPicture(i));
        // The list is passed as a copy but shares its messages, so the task statuses can be read
        // from `rows` afterwards.
        show(rows);
        screen->tableView()->setContentOffset({0, 0});
        screen->tableView()->layoutIfNeeded();
        // A fling far down; where it comes to rest, the bubbles on screen start (the free
        // space reader answers 0, so a started reception fails at once and shows as such).
        const gfx::Point at = screen->tableView()->convertPointTo({300, 500}, nullptr);
        fling(at, {at.x, at.y - 400}, 4, 0.04);
        // Five seconds let the table slow down and stop, so the rows listed next are the ones it
        // rests on.
        settle(5);
        const auto visible = screen->tableView()->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        ASSERT_GT(visible.front().row, 3) << "the fling went on past the first rows";
        // All forty rows are checked, not just the visible ones: rows that only passed by during
        // the fling have to stay waiting, and on cellular every row does.
        for (int i = 0; i < 40; ++i) {
            const auto task = std::static_pointer_cast<CEIMSUCMsg>(rows[std::size_t(i)])->FTTask();
            const bool shown = std::any_of(visible.begin(), visible.end(), [&](const ui::IndexPath& p) { return p.row == i; });
            const bool started = task->Status() != kFTStatusWaiting;
            EXPECT_EQ(started, c.starts && shown) << "row " << i;
        }
    }
}

using ExtScreenTest = ComposeFixture<ExtScreen>;

TEST_F(ExtScreenTest, TheMessageDetailStartsNoReception)
{
    std::vector<std::shared_ptr<ns::Object>> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(receivedPicture(i));
    show(rows);
    // Called directly, with the network left at the Wi-Fi value and all three rows, 240 points in
    // total, short enough to be on screen. What holds the receptions back is therefore this kind
    // of screen.
    screen->performReceiveTask();
    for (const auto& row : rows) EXPECT_EQ(std::static_pointer_cast<CEIMSUCMsg>(row)->FTTask()->Status(), kFTStatusWaiting);
}

// --- Looks

TEST_F(ComposeScreenTest, AConversationRendersAboveItsBar)
{
    show({message(kMsgSubTypeReceived, kMsgStatusRead, "Are we still meeting at ten?"),
          message(kMsgSubTypeSent, kMsgStatusSent, "Yes, in the small room."),
          message(kMsgSubTypeSent, kMsgStatusFailed, "I will bring the plans.")});
    settle();
    const gfx::Image shot = ui::Renderer::renderScreen(1);
    widgettest::keepSnapshot(shot, "conversation-base");
    // The table's grey shows above the bar.
    const gfx::Point above = screen->view()->convertPointTo({5, barTop() - 5}, nullptr);
    // At scale 1 a point is one pixel, so the converted window position can be used directly as a
    // pixel index. The spot lies 5 points in from the left edge and 5 above the bar.
    EXPECT_TRUE(widgettest::near(shot.pixel(int(above.x), int(above.y)),
                                 gfx::Color::rgb(238 / 255.0, 238 / 255.0, 238 / 255.0)));
}

}  // namespace
