// The list cells' base: a cell bound to a model object redraws, on the main thread, for every
// change of a watched key path of the object it shows now; the load-more row; the table that
// hands its touches to the view behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/CSTableViewCell.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// One call of updateUIForKeypath as the cell saw it.
struct CellRedraw {
    std::string keyPath;
    bool onMain = false;
    bool bound = false;  // userInfo set at the time
};

// A cell that watches the key paths it is given and records every redraw.
class UpdateRecordingCell : public CSTableViewCell {
    NS_OBJECT(UpdateRecordingCell, CSTableViewCell)
public:
    UpdateRecordingCell(ui::TableViewCellStyle style, std::string identifier, std::vector<std::string> keyPaths)
        : CSTableViewCell(style, std::move(identifier)), keyPaths_(std::move(keyPaths))
    {
    }
    std::vector<std::string> observableKeypaths() const override { return keyPaths_; }
    void updateUIForKeypath(const std::string& keyPath) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        updates_.push_back({keyPath, dispatch::isMainThread(), userInfo() != nullptr});
    }
    std::vector<CellRedraw> takeUpdates()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(updates_, {});
    }

private:
    std::vector<std::string> keyPaths_;
    std::mutex mutex_;
    std::vector<CellRedraw> updates_;
};
NS_OBJECT_IMPL(UpdateRecordingCell)

// A second cell class, to tell reuse pools apart.
class OtherRecordingCell : public CSTableViewCell {
    NS_OBJECT(OtherRecordingCell, CSTableViewCell)
public:
    using CSTableViewCell::CSTableViewCell;
};
NS_OBJECT_IMPL(OtherRecordingCell)

std::shared_ptr<CEIMSUCMsg> messageWithSenderPhoto(const std::string& photo)
{
    auto contact = std::make_shared<CEIMContact>();
    contact->setPhotoName(photo);
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setSenderContact(contact);
    return msg;
}

// What a step runs on: the test's main thread, or a thread of its own that must not wait for
// the main thread (the main loop does not run while it works: a wait would never end).
enum class ChangeThread { Main, Background };

void runChangeOn(ChangeThread thread, const std::function<void()>& change)
{
    if (thread == ChangeThread::Main) {
        change();
        return;
    }
    auto done = std::async(std::launch::async, change);
    const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the changing thread waited for the main thread";
    if (!finished) dispatch::runMainUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
}

class CellBinding : public uitest::UiTest {
public:
    CellBinding() { dispatch::setMainThread(); }
    // The two messages a case binds (the steps are handed the fixture).
    std::shared_ptr<CEIMSUCMsg> first_ = messageWithSenderPhoto("first.png");
    std::shared_ptr<CEIMSUCMsg> second_ = messageWithSenderPhoto("second.png");
};

// (key paths, what happens, on which thread) -> the redraws heard before the step returns and
// those that come later on the main loop, each on the main thread, with the object bound or not.
TEST_F(CellBinding, RedrawsOnTheMainThreadForTheObjectItShowsNow)
{
    const std::vector<std::string> both = {"userInfo.Status", "userInfo.SenderContact.PhotoName"};
    struct Case {
        const char* name;
        std::vector<std::string> keyPaths;
        // Run before the step; what they cause is not counted.
        std::function<void(CellBinding&, UpdateRecordingCell&)> setUp;
        ChangeThread thread;
        std::function<void(CellBinding&, UpdateRecordingCell&)> step;
        std::vector<std::string> heardAtOnce;
        std::vector<std::string> heardLater;
    };
    const auto bindFirst = [](CellBinding& t, UpdateRecordingCell& cell) { cell.setObject(t.first_); };
    const auto rebind = [](CellBinding& t, UpdateRecordingCell& cell) {
        cell.setObject(t.first_);
        cell.setObject(t.second_);
    };
    const Case cases[] = {
        {"nothing watched, bound and changed", {}, {}, ChangeThread::Main,
         [](CellBinding& t, UpdateRecordingCell& cell) {
             cell.setObject(t.first_);
             t.first_->setStatus(kMsgStatusSent);
         },
         {}, {}},
        {"bound on the main thread", both, {}, ChangeThread::Main,
         [](CellBinding& t, UpdateRecordingCell& cell) { cell.setObject(t.first_); }, both, {}},
        {"status changed on the main thread", both, bindFirst, ChangeThread::Main,
         [](CellBinding& t, UpdateRecordingCell&) { t.first_->setStatus(kMsgStatusSent); }, {"userInfo.Status"}, {}},
        {"status changed on another thread", both, bindFirst, ChangeThread::Background,
         [](CellBinding& t, UpdateRecordingCell&) { t.first_->setStatus(kMsgStatusFailed); }, {}, {"userInfo.Status"}},
        {"sender's photo arrives on another thread", both, bindFirst, ChangeThread::Background,
         [](CellBinding& t, UpdateRecordingCell&) { t.first_->SenderContact()->setPhotoName(std::string("new.png")); },
         {}, {"userInfo.SenderContact.PhotoName"}},
        {"sender replaced", both, bindFirst, ChangeThread::Main,
         [](CellBinding& t, UpdateRecordingCell&) { t.first_->setSenderContact(std::make_shared<CEIMContact>()); },
         {"userInfo.SenderContact.PhotoName"}, {}},
        {"the replaced sender's photo", both,
         [](CellBinding& t, UpdateRecordingCell& cell) {
             auto old = t.first_->SenderContact();
             cell.setObject(t.first_);
             t.first_->setSenderContact(std::make_shared<CEIMContact>());
             t.second_->setSenderContact(old);  // kept alive, no longer the first message's
         },
         ChangeThread::Background,
         [](CellBinding& t, UpdateRecordingCell&) { t.second_->SenderContact()->setPhotoName(std::string("x.png")); },
         {}, {}},
        {"first object changed after rebinding", both, rebind, ChangeThread::Background,
         [](CellBinding& t, UpdateRecordingCell&) {
             t.first_->setStatus(kMsgStatusSent);
             t.first_->SenderContact()->setPhotoName(std::string("later.png"));
         },
         {}, {}},
        {"second object changed after rebinding", both, rebind, ChangeThread::Background,
         [](CellBinding& t, UpdateRecordingCell&) { t.second_->setStatus(kMsgStatusSent); }, {}, {"userInfo.Status"}},
        {"unbound", both, bindFirst, ChangeThread::Main,
         [](CellBinding&, UpdateRecordingCell& cell) { cell.setObject(nullptr); }, both, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first_ = messageWithSenderPhoto("first.png");
        second_ = messageWithSenderPhoto("second.png");
        const auto cell = CSTableViewCell::make<UpdateRecordingCell>(ui::TableViewCellStyle::Default, c.keyPaths);
        if (c.setUp) c.setUp(*this, *cell);
        dispatch::drainMain();
        (void)cell->takeUpdates();

        runChangeOn(c.thread, [&] { c.step(*this, *cell); });
        const auto atOnce = cell->takeUpdates();
        dispatch::drainMain();
        const auto later = cell->takeUpdates();

        const auto paths = [](const std::vector<CellRedraw>& updates) {
            std::vector<std::string> out;
            for (const auto& u : updates) {
                EXPECT_TRUE(u.onMain) << u.keyPath;
                out.push_back(u.keyPath);
            }
            return out;
        };
        EXPECT_EQ(paths(atOnce), c.heardAtOnce);
        EXPECT_EQ(paths(later), c.heardLater);
    }
}

// Made, the cell hears each watched key path once, at once, before any object is bound.
TEST_F(CellBinding, HearsEachKeyPathOnceWhenMade)
{
    const auto cell = CSTableViewCell::make<UpdateRecordingCell>(
        ui::TableViewCellStyle::Default, std::vector<std::string>{"userInfo.Status", "userInfo.SenderContact.PhotoName"});
    const auto updates = cell->takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    for (const auto& u : updates) {
        EXPECT_TRUE(u.onMain);
        EXPECT_FALSE(u.bound);
    }
    EXPECT_EQ(updates[0].keyPath, "userInfo.Status");
    dispatch::drainMain();
    EXPECT_TRUE(cell->takeUpdates().empty());
}

// A change queued for a cell that its list let go before the main loop ran reaches nobody.
TEST_F(CellBinding, QueuedChangeOfAGoneCellIsDropped)
{
    auto cell = CSTableViewCell::make<UpdateRecordingCell>(ui::TableViewCellStyle::Default,
                                                          std::vector<std::string>{"userInfo.Status"});
    cell->setObject(first_);
    std::weak_ptr<UpdateRecordingCell> weak = cell;
    runChangeOn(ChangeThread::Background, [&] { first_->setStatus(kMsgStatusSent); });
    cell.reset();
    EXPECT_TRUE(weak.expired());
    dispatch::drainMain();
    // The message outlives its cell and can still change.
    first_->setStatus(kMsgStatusFailed);
}

// Each cell class names its own reuse pool (not the base class's), and reports the default row height.
TEST_F(CellBinding, EachCellClassNamesItsOwnReusePool)
{
    EXPECT_EQ(CSTableViewCell::cellIdentifier<UpdateRecordingCell>(), "UpdateRecordingCell");
    EXPECT_EQ(CSTableViewCell::cellIdentifier<OtherRecordingCell>(), "OtherRecordingCell");
    ui::TableView table({0, 0, 320, 480});
    const auto other = CSTableViewCell::make<OtherRecordingCell>(ui::TableViewCellStyle::Default);
    EXPECT_EQ(other->reuseIdentifier(), "OtherRecordingCell");
    EXPECT_EQ(CSTableViewCell::tableViewrowHeightForObject(table, first_), 44.0);
}

class LoadMoreRow : public uitest::UiTest {};

// The spinner, a 6-point gap and the text form one group centred in the row; with an empty text
// the spinner and the gap alone are centred.
TEST_F(LoadMoreRow, SpinnerAndTextAreCentredAsOneGroup)
{
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: the string table's
        double width;
    };
    const Case cases[] = {{"the table's text", std::nullopt, 320}, {"empty text", std::string(), 320}, {"wide row", std::string("More"), 703}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<ZKLoadMoreCell>();
        if (c.text) cell->textLabel()->setText(*c.text);
        cell->setFrame({0, 0, c.width, 44});
        cell->layoutIfNeeded();
        const gfx::Rect spinner = cell->activity()->frame();
        const gfx::Rect text = cell->textLabel()->frame();
        EXPECT_TRUE(cell->activity()->isAnimating());
        EXPECT_FALSE(cell->activity()->isHidden());
        EXPECT_EQ(spinner.size, (gfx::Size{20, 20}));
        EXPECT_EQ(spinner.origin.y, 12);
        EXPECT_EQ(text.origin.x, spinner.maxX() + 6);
        if (c.text && c.text->empty()) {
            EXPECT_EQ(text.width(), 0);
        }
        // The group's middle is the row's middle, up to the rounding down of its left edge.
        const double middle = (spinner.minX() + text.maxX()) / 2;
        EXPECT_LE(middle, c.width / 2);
        EXPECT_GT(middle, c.width / 2 - 1);
        EXPECT_EQ(spinner.minX(), std::floor(spinner.minX()));
        EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    }
}

// A view that records the touches it is handed.
class PassThroughTouchRecorder : public ui::View {
public:
    using ui::View::View;
    void touchesBegan(const ui::TouchSet&, const ui::Event*) override { phases.push_back("began"); }
    void touchesMoved(const ui::TouchSet&, const ui::Event*) override { phases.push_back("moved"); }
    void touchesEnded(const ui::TouchSet&, const ui::Event*) override { phases.push_back("ended"); }
    void touchesCancelled(const ui::TouchSet&, const ui::Event*) override { phases.push_back("cancelled"); }
    std::vector<std::string> phases;
};

class PassThroughTable : public uitest::UiTest {};

// A touch on the empty area of a pass-through table reaches the view behind it, phase by phase;
// an ordinary table keeps it.
TEST_F(PassThroughTable, TouchesReachTheNextResponder)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::TableView>()> make;
        std::vector<std::string> behind;
    };
    const Case cases[] = {
        {"pass-through table", [] { return std::make_shared<ZKTableView>(gfx::Rect{0, 0, 400, 300}); },
         {"began", "moved", "ended"}},
        {"ordinary table", [] { return std::make_shared<ui::TableView>(gfx::Rect{0, 0, 400, 300}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
        auto screen = std::make_shared<PassThroughTouchRecorder>(gfx::Rect{0, 0, 1024, 768});
        window->addSubview(screen);
        window->makeKeyAndVisible();
        auto table = c.make();
        table->setDelaysContentTouches(false);
        screen->addSubview(table);
        auto& app = ui::Application::shared();
        app.sendTouch(ui::TouchPhase::Began, {200, 250});
        app.sendTouch(ui::TouchPhase::Moved, {201, 250});
        app.sendTouch(ui::TouchPhase::Ended, {201, 250});
        settle();
        EXPECT_EQ(screen->phases, c.behind);
        window->setHidden(true);
    }
}

}  // namespace
