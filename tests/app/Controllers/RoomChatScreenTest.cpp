// The room chat screen over a signed-in account's real store: the first page and paging back,
// pages of other rooms, arrivals placed by their stamps, time rows, the room's status shown on
// the bar, the members button and the panels, join notices, the room-list error panel and the
// member-count title.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Controllers/ZKMucViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/InfoPanel.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/GrowingTextView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/categories/UIColorAdditions.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

// Hands the store's room pages on as the application does.
class RoomPagePoster : public CoreDataDelegate {
public:
    // Turns one loaded page into the notification the screen listens for: the messages go as an
    // array in the info's userInfo, and allLoaded travels beside them, so the screen can tell
    // whether older rows remain. It posts on whatever thread the store calls it from.
    void coreDatadidLoadMUCMsgListisAllLoaded(CoreData&, const KSMUCMsgList& msgs, bool allLoaded) override
    {
        ns::Array list;
        for (const auto& m : msgs) list.push_back(ns::Value(m));
        auto info = CEIMUILoadInfo::itemWithTypeisAllLoaded(1, allLoaded);
        info->userInfo = ns::Value(list);
        ++pages;
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateMucMessageNotification", info);
    }
    std::atomic<int> pages{0};
};

// Fixture holding one screen over the signed-in account's store, with time under a manual clock. A
// test may first change room_ and store rows, then calls open(), or load() and later open(); after
// that it drives the screen through notifications, room_ setters or direct calls and runs settle()
// or pumpUntil() before it checks.
class RoomChatTest : public listtest::SignedInAccount {
protected:
    // The base sets up first because the delegate is installed on its store_. Without the delegate
    // no loaded page would reach the screen, and isLoading() would have nothing to end it. The
    // room starts as kRoomStatusIn, so tests about other states set their own before open().
    void SetUp() override
    {
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        store_->setDelegate(&poster_);
        room_ = std::make_shared<CEIMMUCRoom>();
        room_->setRoomID("r1");
        room_->setStatus(kRoomStatusIn);
    }
    // Taken down from the screen outwards: pending delays run out while the screen still exists,
    // leftover animations are dropped, then screen, navigation and window are released. The main
    // queue is drained once more for blocks queued meanwhile, and the store lets go of poster_
    // before the base ends the account, since poster_ dies with this fixture.
    void TearDown() override
    {
        settle(5);
        ui::Animator::shared().discardPending();
        screen.reset();
        navigation_.reset();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        store_->setDelegate(nullptr);
        SignedInAccount::TearDown();
    }
    // Drains on both sides of the advance: blocks already queued run first, so a delay they start
    // is counted from the old time, and the second drain runs what the advance made due. Without
    // the first drain such a delay would start only after the time had passed.
    void settle(double seconds = 1)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // Waits in real time for work done on other threads, up to 15000 rounds of 2 ms, about 30
    // seconds. It does not move clock_, so a condition that depends on a delay running out needs
    // settle() instead. The main queue is drained before each check because results arrive there.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 15000; ++i) {
            dispatch::drainMain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Stores `count` messages of room `roomId`, one minute apart, the newest last: "m0", "m1"...
    void storeRoomTexts(const std::string& roomId, int count)
    {
        // One transaction for all rows, so a screen never sees half of the history.
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                char stamp[64];
                // The index becomes hours and minutes, so stamps rise with it: message 64 gets
                // 01:04:00. This stays a valid time of day up to 1440 messages. The message id is
                // the room id followed by the index, so a room should be filled once per test.
                std::snprintf(stamp, sizeof stamp, "2026-01-01 %02d:%02d:00 +0000", i / 60, i % 60);
                (void)w.update("insert into MU_MUCMsg(RoomID, Type, Status, MsgID, FromUID, FromName, Stamp, Face, "
                               "MTime, Msg) values(?, 2, 2, ?, 'ann', 'Ann', ?, 0, ?, ?)",
                               {roomId, roomId + std::to_string(i), std::string(stamp), std::string(stamp),
                                "m" + std::to_string(i)});
            }
        }));
    }
    // Makes the screen and loads its view, the first page with it, before anything is shown.
    void load(std::shared_ptr<CEIMMUCMsg> last = nullptr)
    {
        // Making the view is what asks for the first page, so rows must be stored and room_ set up
        // before this. The window does not show the screen yet, which lets a test look at the
        // first page before a layout asks for the next one.
        screen = std::make_shared<ZKMucViewController>();
        screen->initWithObjectwithMsg(room_, last);
        navigation_ = std::make_shared<ui::NavigationController>(screen);
        (void)screen->view();
    }
    // Shows the screen; waits for the page the first layout may ask for.
    void open(std::shared_ptr<CEIMMUCMsg> last = nullptr)
    {
        // A screen the test has already loaded is kept, and `last` is then ignored. To open a
        // second screen in one test, reset `screen` first.
        if (!screen) load(std::move(last));
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
        ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }));
    }
    // The message texts in row order. Rows that are not messages are skipped, so the count can
    // differ from the size of dataSourceArr().
    std::vector<std::string> bodies()
    {
        std::vector<std::string> out;
        for (const auto& row : screen->dataSourceArr())
            if (const auto m = std::dynamic_pointer_cast<CEIMMUCMsg>(row)) out.push_back(m->Msg());
        return out;
    }
    // Section 0 holds nothing but the load-more row; the messages are in section 1, as the index
    // paths used below show.
    bool moreRowShown() { return screen->tableViewnumberOfRowsInSection(*screen->tableView(), 0) == 1; }
    // A received message from Ann that exists only in memory: it is not stored and has no record
    // id. Tests pass small stamps to place rows among each other, and 2e9 for a message newer than
    // the stored rows of 2026.
    static std::shared_ptr<CEIMMUCMsg> roomMessage(const std::string& roomId, std::string body, double stamp)
    {
        auto m = std::make_shared<CEIMMUCMsg>();
        m->setRoomID(roomId);
        m->setMsgSubType(kMsgSubTypeReceived);
        m->setMsg(std::move(body));
        m->setFromName("Ann");
        m->setStamp(ns::Date(stamp));
        return m;
    }
    // Looks at the direct subviews only. A panel that is sliding out still counts until it is
    // removed, so tests let time pass before they expect none.
    std::vector<std::shared_ptr<InfoPanel>> panels()
    {
        std::vector<std::shared_ptr<InfoPanel>> out;
        for (const auto& v : screen->view()->subviews())
            if (auto p = std::dynamic_pointer_cast<InfoPanel>(v)) out.push_back(p);
        return out;
    }

    // Must stay declared before scope_, which is built from it: members are initialised in this
    // order and destroyed in reverse, so the scope ends while its clock still exists.
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    RoomPagePoster poster_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ZKMucViewController> screen;
    std::shared_ptr<CEIMMUCRoom> room_;
};

TEST_F(RoomChatTest, AFullFirstPageOffersTheLoadMoreRow)
{
    struct Case {
        int stored;
        bool more;
    };
    // A page holds 20 messages. With 20 stored the first page is full, so older ones may exist and
    // the row is offered; with 19 it is short and the history is known to end there.
    for (const Case& c : {Case{20, true}, Case{19, false}}) {
        SCOPED_TRACE(c.stored);
        // Each case has a room of its own, so the rows stored for the first do not count in the
        // second.
        room_->setRoomID("full" + std::to_string(c.stored));
        storeRoomTexts(room_->RoomID(), c.stored);
        screen.reset();
        load();
        EXPECT_EQ(bodies().size(), std::size_t(c.stored));
        EXPECT_EQ(moreRowShown(), c.more);
        // Shown, the row asks for the next page, which brings nothing more and takes it away.
        open();
        EXPECT_EQ(bodies().size(), std::size_t(c.stored));
        EXPECT_FALSE(moreRowShown());
        settle(5);
    }
}

// Opened with the newest message and 25 older ones, every message can be reached: the page
// before the newest came back full, whatever the newest adds.
TEST_F(RoomChatTest, OpenedWithItsLatestMessageEveryOlderOneIsReachable)
{
    // The rows are m0 to m25. The first load shows the handed-in m25 and the full page before it,
    // m5 to m24, which makes 21. The second page brings the five left, m0 to m4, and being short
    // it takes the load-more row away.
    storeRoomTexts("r1", 26);
    load(roomMessage("r1", "m25", 2e9));
    EXPECT_EQ(bodies().size(), 21u);
    ASSERT_TRUE(moreRowShown());
    open();
    ASSERT_TRUE(pumpUntil([&] { return !moreRowShown(); }));
    std::vector<std::string> expected;
    for (int i = 0; i < 26; ++i) expected.push_back("m" + std::to_string(i));
    EXPECT_EQ(bodies(), expected);
}

// The service stores an arrival before it tells the screen, on its own thread: a page asked for
// in between is read one row further back than the screen counted and repeats the oldest row
// shown. Every message is still shown once, and the pages after it miss none.
TEST_F(RoomChatTest, AMessageStoredWhileAPageIsAskedForIsShownOnceAndNoneIsMissed)
{
    storeRoomTexts("r1", 65);
    open();
    ASSERT_TRUE(moreRowShown());
    const auto arrival = roomMessage("r1", "new", 2e9);
    // Stored but not yet announced: the screen's count of rows is now one behind the store's. With
    // 20 shown, m45 to m64, skipping the 20 newest stored rows skips "new" and m46 to m64, so the
    // next page begins again at m45.
    arrival->setRecordID(front_->database().MU_MUCMsg_InsertDatawithStatus(arrival, kMsgStatusRead));
    ASSERT_NE(arrival->RecordID(), 0);
    // The user scrolls up for the rest; the arrival is told after the first page.
    for (int pages = 0; moreRowShown(); ++pages) {
        // At 20 a page, 65 messages need four pages, the first of them loaded by open(). The bound
        // turns paging that never ends into a failure instead of a hang.
        ASSERT_LT(pages, 5);
        // Scrolling to the top and laying out brings the load-more row on screen, and showing that
        // row is what asks for the page.
        screen->tableView()->setContentOffset({0, 0});
        screen->tableView()->layoutIfNeeded();
        ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }));
        // Announced only after one page was asked for with the counts apart; the later pages then
        // run with the arrival among the rows, which checks that the offset is right again.
        if (pages == 0) {
            ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveMucMsgNotification", arrival);
            settle();
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 65; ++i) expected.push_back("m" + std::to_string(i));
    expected.push_back("new");
    EXPECT_EQ(bodies(), expected);
}

TEST_F(RoomChatTest, APageOfAnotherRoomOrUnaskedIsIgnored)
{
    storeRoomTexts("r1", 20);
    load();
    // The page a first layout may ask for is in; the screen holds a full page with more to ask.
    ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }));
    // Set by hand because the second page of a 20-message room comes back empty and may already
    // have cleared it. The stray pages below claim that all is loaded, so the flag still being
    // true at the end shows that the other room's page was dropped whole.
    screen->setCanLoadMore(true);
    const auto page = [](const std::string& roomId) {
        auto info = CEIMUILoadInfo::itemWithTypeisAllLoaded(1, true);
        info->userInfo = ns::Value(ns::Array{ns::Value(roomMessage(roomId, "stray", 1))});
        return info;
    };
    // Not asked for.
    screen->updateUIForLoadMoreMucMsg(*page("r1"));
    EXPECT_EQ(bodies().size(), 20u);
    // Asked for, but another room's.
    screen->setLoading(true);
    screen->updateUIForLoadMoreMucMsg(*page("r2"));
    EXPECT_EQ(bodies().size(), 20u);
    EXPECT_TRUE(screen->canLoadMore());
    screen->setLoading(false);
}

TEST_F(RoomChatTest, ArrivalsGoAfterTheLastMessageNotLaterThanThem)
{
    struct Case {
        const char* name;
        double stamp;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"between two", 150, {"a", "new", "b", "c"}},
        {"older than all", 50, {"new", "a", "b", "c"}},
        {"equal stamp goes after", 200, {"a", "b", "new", "c"}},
        {"newest", 400, {"a", "b", "c", "new"}},
    };
    // No rows are stored for this room, so the screen opens empty and the rows each case puts in
    // are the only ones.
    room_->setRoomID("empty");
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are replaced for each case, so an arrival of the case before does not shift the
        // next one.
        screen->dataSourceArr() = {roomMessage("empty", "a", 100), roomMessage("empty", "b", 200),
                                   roomMessage("empty", "c", 300)};
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveMucMsgNotification",
                                                                     roomMessage("empty", "new", c.stamp));
        // Another room's message is no row here.
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveMucMsgNotification",
                                                                     roomMessage("other", "stray", c.stamp));
        settle();
        EXPECT_EQ(bodies(), c.expected);
    }
}

TEST_F(RoomChatTest, MessagesMoreThanThirtySecondsApartGetTheirOwnTimeRow)
{
    room_->setRoomID("empty");
    open();
    // The limit is strict: 30 seconds apart still shares the time row, 31 gets one of its own.
    for (const double gap : {30.0, 31.0}) {
        SCOPED_TRACE(gap);
        const auto first = roomMessage("empty", "a", 1000);
        const auto second = roomMessage("empty", "b", 1000 + gap);
        // Asking for a row's height is what decides DispTime, by comparing with the row before.
        // The heights are asked for in row order, and the messages are new for each gap, so no
        // flag carries over.
        screen->dataSourceArr() = {first, second};
        (void)screen->tableViewheightForRowAtIndexPath(*screen->tableView(), ui::IndexPath{1, 0});
        (void)screen->tableViewheightForRowAtIndexPath(*screen->tableView(), ui::IndexPath{1, 1});
        EXPECT_TRUE(first->DispTime());
        EXPECT_EQ(second->DispTime(), gap > 30);
    }
}

TEST_F(RoomChatTest, TheRoomsStatusShowsOnTheBarTheMembersButtonAndThePanels)
{
    // Starts outside the room, so the first step, to entering, is a real change of status.
    room_->setStatus(kRoomStatusNone);
    open();
    struct Step {
        std::int32_t status;
        bool barEnabled;
        int barType;  // 0 input, 1 notice
        std::string notice;
        bool buttonEnabled;
        bool creatingPanel;  // a "creating" or failure panel is held
        bool panelShowing;
    };
    // The steps run on one screen and build on each other, so their order matters. Failed shows
    // nothing after In, but replaces the panel when it follows Entering. Left still holds the
    // panel though it no longer shows. The last step, None, disables the bar but keeps the notice
    // of the step before it.
    const Step steps[] = {
        {kRoomStatusEntering, false, 0, "", false, true, true},
        {kRoomStatusIn, true, 0, "", true, false, false},
        {kRoomStatusFailed, true, 0, "", true, false, false},  // no panel before: nothing
        {kRoomStatusEntering, false, 0, "", false, true, true},
        {kRoomStatusFailed, false, 0, "", false, true, true},  // the failure panel replaces it
        {kRoomStatusLeft, false, 1, stringWithKey("STR_Muc_ExitWith"), false, true, false},
        {kRoomStatusIn, true, 0, "", true, false, false},
        {kRoomStatusEnded, true, 1, stringWithKey("STR_Muc_ExitWith"), true, false, false},
        {kRoomStatusIn, true, 0, "", true, false, false},
        {kRoomStatusClosed, true, 1, stringWithKey("STR_Muc_CloseWith"), true, false, false},
        {kRoomStatusIn, true, 0, "", true, false, false},
        {kRoomStatusClosedByOther, true, 1, stringWithKey("STR_Muc_CloseWith"), true, false, false},
        {kRoomStatusNone, false, 1, stringWithKey("STR_Muc_CloseWith"), false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        room_->setStatus(s.status);
        // Time for panels to finish sliding in or out, as panels() counts those still on their
        // way.
        settle(2);
        const auto& bar = screen->inputBackgroundView();
        EXPECT_EQ(bar->textView()->internalTextView()->isEditable(), s.barEnabled);
        EXPECT_EQ(bar->currentType(), s.barType);
        // The notice text is checked only when the notice is what the bar shows; for the input
        // type the table leaves it empty.
        if (s.barType == 1) {
            const auto tip = std::dynamic_pointer_cast<ui::Label>(bar->tipsBackgroundView()->viewWithTag(ZKKeyboardView::kTipsLabelTag));
            ASSERT_TRUE(tip);
            EXPECT_EQ(tip->text(), s.notice);
        }
        EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->isEnabled(), s.buttonEnabled);
        EXPECT_EQ(screen->creatingPanel() != nullptr, s.creatingPanel);
        EXPECT_EQ(!panels().empty(), s.panelShowing);
    }
}

TEST_F(RoomChatTest, JoinNoticesShowForOthersWhenTheRoomsNoticesAreOn)
{
    room_->setRoomID("empty");
    open();
    auto ann = std::make_shared<CEIMContact>();
    ann->setJID("ann@c1");
    ann->setName("Ann");
    struct Case {
        const char* name;
        std::shared_ptr<CEIMContact> who;
        bool prompt;
        bool enter;
        std::string text;  // "" : no panel
    };
    // Three things decide a notice: the member is not the user, the room's prompt is on, and the
    // room is this one. The first two cases differ only in the direction, which picks the text.
    const Case cases[] = {
        {"another member joins", ann, true, true, stringWithKeyFormat("STR_Muc_Enter", {"Ann"})},
        {"another member leaves", ann, true, false, stringWithKeyFormat("STR_Muc_Exit", {"Ann"})},
        {"the user joins", me_, true, true, ""},
        {"notices off", ann, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room_->setEnterPrompt(c.prompt);
        auto info = CEIMUIMUCInfo::itemWithContactroomID(c.who, "empty");
        info->enter = c.enter;
        ns::NotificationCenter::defaultCenter().postNotificationName(
            c.enter ? "kUpdateEnterMucRoomNotification" : "kUpdateExitMucRoomNotification", info);
        // Another room's notice shows nothing.
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateEnterMucRoomNotification",
                                                                     CEIMUIMUCInfo::itemWithContactroomID(ann, "other"));
        // Only drained, without moving the clock, so the notice is still up when it is looked at.
        dispatch::drainMain();
        const auto shown = panels();
        if (c.text.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0]->titleLabel()->attributedText()->string(), c.text);
        }
        settle(5);  // the notice goes after 4 s, then slides out
        settle(2);
        // The view has to be clear again here, or the next case would count this one's panel.
        EXPECT_TRUE(panels().empty());
    }
}

TEST_F(RoomChatTest, ARoomListErrorShowsOnePanelUntilTouched)
{
    room_->setRoomID("empty");
    open();
    auto& center = ns::NotificationCenter::defaultCenter();
    center.postNotificationName("kUpdateMucRoomListErrorNotification", nullptr);
    settle();
    ASSERT_TRUE(screen->infoPanel());
    const auto first = screen->infoPanel();
    center.postNotificationName("kUpdateMucRoomListErrorNotification", nullptr);
    settle();
    // The second error arrives while the first panel is up: the same object stays and no other is
    // added beside it.
    EXPECT_EQ(screen->infoPanel(), first);
    EXPECT_EQ(panels().size(), 1u);
    // The title: the text's first 14 characters, the last four in the link blue.
    const auto& title = *first->titleLabel()->attributedText();
    EXPECT_EQ(title.string(), ns::utf16Truncate(stringWithKey("STR_Muc_RoomList_Error2"), 14));
    EXPECT_EQ(title.colorAt(title.length() - 1), UIColorAdditions::colorWithHex(0x1777BA));
    EXPECT_EQ(title.colorAt(0), gfx::Color::whiteColor());
    // A touch hides it; once gone, another error may show a new one.
    ASSERT_TRUE(first->delegate() && first->delegate()->infoPanelShoudCatchTouchs());
    first->hidePanel();
    settle(2);
    EXPECT_FALSE(screen->infoPanel());
    center.postNotificationName("kUpdateMucRoomListErrorNotification", nullptr);
    settle();
    EXPECT_TRUE(screen->infoPanel());
    screen->infoPanel()->hidePanel();
    settle(2);
}

// Pictures to the room: the members but the user as recipients, a file of their own each even
// within one second.
TEST_F(RoomChatTest, PicturesGoToTheOtherMembersEachInAFileOfItsOwn)
{
    room_->setRoomID("pics");
    // The two lists are parallel, one name for each JID. The user stands in the middle, so leaving
    // the user out must drop the second entry of both, giving "ann@c1,bob@c1" with "Ann,Bob"; a
    // slip in one list would pair names with the wrong people.
    room_->setMembersJID("ann@c1," + jid_ + ",bob@c1");
    room_->setMembersName("Ann,Me,Bob");
    open();
    std::set<std::string> files;
    // The manual clock does not move between the three, so file names built from its time alone
    // would be equal and the set would hold fewer than three.
    for (int i = 0; i < 3; ++i) {
        const auto sent = screen->sendMsgWithImage(gfx::Image::filled(30, 20, gfx::Color::fromHex(0x4080c0)));
        ASSERT_TRUE(sent && sent->FTTask());
        EXPECT_EQ(sent->RoomID(), "pics");
        EXPECT_EQ(sent->FTTask()->RoomID(), "pics");
        EXPECT_EQ(sent->FTTask()->FormType(), kFTFormRoom);
        const auto tos = sent->FTTask()->Tos()->ToElementList();
        // One element carries all recipients as comma-separated text, rather than one element for
        // each member.
        ASSERT_EQ(tos.size(), 1u);
        EXPECT_EQ(tos[0]->ToUsers(), "ann@c1,bob@c1");
        EXPECT_EQ(tos[0]->ToUserNames(), "Ann,Bob");
        files.insert(sent->FTTask()->FileInfo()->FilePathName());
        // The picture's row is already the last one when the call returns; nothing is pumped in
        // between.
        EXPECT_EQ(screen->dataSourceArr().back(), sent);
    }
    EXPECT_EQ(files.size(), 3u);
    for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(file));
}

// A transfer's storage failure shows its HUD whatever room the task belongs to.
TEST_F(RoomChatTest, TheStorageFailureOfAnyRoomsTransferShowsItsHUD)
{
    room_->setRoomID("empty");
    open();
    for (const char* roomId : {"empty", "other"}) {
        SCOPED_TRACE(roomId);
        // The failure travels as the task in the notification's object and the code in its user
        // info. Both rooms must give the same HUD, unlike messages and join notices, which the
        // screen takes for its own room only.
        auto task = std::make_shared<CEIMFTTask>();
        task->setFormType(kFTFormRoom);
        task->setRoomID(roomId);
        ns::Dictionary info;
        info.set("code", ns::Value(510));
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateMucTransferResult", task,
                                                                     ns::Value(std::move(info)));
        dispatch::drainMain();
        const auto hud = ui::ProgressHUD::HUDForView(*screen->view());
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->labelText(), stringWithKey("STR_Suc_StorageUnavailable"));
        // Past the HUD's showing time, then a little more for it to leave. It must be gone before
        // the next room's case, which would otherwise find this HUD and pass without one of its
        // own.
        settle(4.5);
        settle(1);
        EXPECT_FALSE(ui::ProgressHUD::HUDForView(*screen->view()));
    }
}

// An invitation may bring a new object for the room: the screen follows the new one.
TEST_F(RoomChatTest, AnInvitationReplacesTheRoomObject)
{
    room_->setRoomID("inv");
    // Left shows the notice bar, so the change to input below can come only from the new object,
    // whose status is In.
    room_->setStatus(kRoomStatusLeft);
    open();
    EXPECT_EQ(screen->inputBackgroundView()->currentType(), 1);
    auto fresh = std::make_shared<CEIMMUCRoom>();
    fresh->setRoomID("inv");
    fresh->setStatus(kRoomStatusIn);
    auto stranger = std::make_shared<CEIMMUCRoom>();
    stranger->setRoomID("other");
    auto& center = ns::NotificationCenter::defaultCenter();
    center.postNotificationName("kUpdateMeInvitedNotification", stranger);
    settle();
    // An invitation to another room leaves the held object alone; the match is by room id.
    EXPECT_EQ(screen->room(), room_);
    center.postNotificationName("kUpdateMeInvitedNotification", fresh);
    settle();
    // The ids are equal here, so it is the pointer that counts: the screen must hold the new
    // object itself to hear its later changes.
    EXPECT_EQ(screen->room(), fresh);
    EXPECT_EQ(screen->inputBackgroundView()->currentType(), 0);
    // The old object's changes no longer reach the screen; the new one's do.
    room_->setStatus(kRoomStatusClosed);
    settle();
    EXPECT_EQ(screen->inputBackgroundView()->currentType(), 0);
    fresh->setStatus(kRoomStatusClosed);
    settle();
    EXPECT_EQ(screen->inputBackgroundView()->currentType(), 1);
}

TEST_F(RoomChatTest, TheTitleCountsTheValidMembers)
{
    room_->setRoomID("empty");
    open();
    // The room was given no members, so the count in the title is zero.
    EXPECT_EQ(screen->navigationItem()->title(), stringWithKeyFormat("STR_Muc_Title1", {"0"}));
}

TEST_F(RoomChatTest, TheMembersButtonOpensTheRoomsMembers)
{
    open();
    // Calls the button's action directly; the members screen is then pushed on the same navigation
    // stack and shares the room object with the chat.
    screen->leftBarButtonClick();
    settle();
    const auto members = std::dynamic_pointer_cast<MucMembersController>(navigation_->topViewController());
    ASSERT_TRUE(members);
    EXPECT_EQ(members->room(), room_);
    // Popped without animation, so the chat is on top again at once and no transition is left for
    // the teardown.
    navigation_->popViewControllerAnimated(false);
    settle();
}

TEST_F(RoomChatTest, RoomWithMessagesRendersForLooking)
{
    storeRoomTexts("r1", 6);
    open();
    auto mine = roomMessage("r1", "mine", 2e9);
    mine->setMsgSubType(kMsgSubTypeSent);
    mine->setStatus(kMsgStatusSent);
    mine->setSenderContact(me_);
    // Handed straight to the screen instead of through a notification. Its stamp puts it after the
    // six stored rows, so it is the last one in the picture and in the check below.
    screen->updateUIForRecvMucMsg(mine);
    settle();
    // The picture is kept for a person to look at and is not compared with anything; the test
    // itself checks only the last row's text.
    widgettest::keepSnapshot(ui::Renderer::renderView(*window_, 1), "room-chat");
    EXPECT_EQ(bodies().back(), "mine");
}

}  // namespace

// The format helper puts values in order, literally, and leaves texts without placeholders as
// they are.
TEST(StringWithFormat, PutsValuesInOrderLiterally)
{
    struct Case {
        const char* format;
        std::vector<std::string> values;
        const char* expected;
    };
    // Values are put in as they are and not scanned again, so "50% {0}" survives. Spare values are
    // dropped, and a placeholder without a value stays as text. "%%" becomes one percent sign and
    // uses up no value, and neither does "%s", which is no placeholder here: in "%s %@" the x goes
    // to "%@".
    const Case cases[] = {
        {"Room (%d)", {"3"}, "Room (3)"},
        {"Room", {"3"}, "Room"},
        {"%@ joined", {"50% {0}"}, "50% {0} joined"},
        {"%@ and %@", {"a"}, "a and %@"},
        {"100%% %d", {"7"}, "100% 7"},
        {"%", {"x"}, "%"},
        {"%s %@", {"x"}, "%s x"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(stringWithFormat(c.format, c.values), c.expected);
    }
}
