// The single-chat screen over a signed-in account's real store: the first page and paging back
// through the store's own loader, time rows, arrivals and pages of other contacts, the bottom
// rule for arrivals, the stopped contact's tip, pictures from the picker written and sent, the
// transfer-result and low-space HUDs and the presence title.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/ZKTitleView.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Hands the store's history pages on as the application does: "kUpdateSucMessageNotification"
// with the page, posted on the loader's thread.
class PagePoster : public CoreDataDelegate {
public:
    void coreDatadidLoadSUCMsgListisAllLoaded(CoreData&, const KSSUCMsgList& msgs, bool allLoaded) override
    {
        ns::Array list;
        for (const auto& m : msgs) list.push_back(ns::Value(m));
        lastSize = msgs.size();
        ++pages;
        ns::NotificationCenter::defaultCenter().postNotificationName(
            "kUpdateSucMessageNotification", ZKLoadInfo::objectWithTypeallLoadedobject(1, allLoaded, ns::Value(list)));
    }
    std::atomic<int> pages{0};
    std::atomic<std::size_t> lastSize{0};
};

class SingleChatTest : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        ui::Application::shared().reset();
        peer_ = addColleague("peer", "Peer");
        other_ = addColleague("other", "Other");
        store_->setDelegate(&poster_);
    }
    void TearDown() override
    {
        settle(5);
        ui::ImagePickerController::setSource(nullptr);
        ui::Animator::shared().discardPending();
        screen.reset();
        navigation_.reset();
        window_.reset();
        ui::Application::shared().reset();
        dispatch::drainMain();
        store_->setDelegate(nullptr);
        SignedInAccount::TearDown();
    }
    void settle(double seconds = 1)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // Runs the main queue until `done`, for at most about thirty seconds (work from the store's
    // loader threads, on the global queue the service's other work shares on a loaded machine).
    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 15000; ++i) {
            dispatch::drainMain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Stores `count` texts with `peer`, one minute apart, the newest last; their bodies are
    // "m0", "m1", ...
    void storeTexts(const std::string& peer, int count)
    {
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                char stamp[64];
                std::snprintf(stamp, sizeof stamp, "2026-01-01 %02d:%02d:00 +0000", i / 60, i % 60);
                (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                               "values(2, ?, 'Peer', 2, ?, ?, 0, ?, ?)",
                               {peer, peer + std::to_string(i), std::string(stamp), "m" + std::to_string(i),
                                std::string(stamp)});
            }
        }));
    }
    // Opens the chat; unless `early`, waits for the page the first layout may ask for.
    void open(std::shared_ptr<CEIMSUCMsg> last = nullptr, bool early = false)
    {
        screen = std::make_shared<ZKSucViewController>();
        screen->initWithObjectwithMsg(peer_, last);
        navigation_ = std::make_shared<ui::NavigationController>(screen);
        window_->setRootViewController(navigation_);
        window_->makeKeyAndVisible();
        settle();
        if (!early) {
            ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }));
        }
    }
    std::vector<std::string> bodies()
    {
        std::vector<std::string> out;
        for (const auto& row : screen->dataSourceArr())
            if (const auto m = std::dynamic_pointer_cast<CEIMSUCMsg>(row)) out.push_back(m->Msg());
        return out;
    }
    bool moreRowShown() { return !screen->dataSourceArr().empty() && screen->dataSourceArr().front() == screen->moreCell(); }
    // Shows the top of the table (the load-more row when there is one) and waits for the page.
    // `before`: the pages answered before the caller last moved the table (a move may already
    // have shown the load-more row and asked for the page, whose answer is counted on the
    // loader's thread, perhaps before this call); now when not given.
    void showTopAndWaitForPage(int before = -1)
    {
        if (before < 0) before = poster_.pages;
        // As the user does: from further down, up to the top.
        UITableViewAdditions::scrollToBottom(*screen->tableView(), false);
        screen->tableView()->layoutIfNeeded();
        screen->tableView()->setContentOffset({0, 0});
        screen->tableView()->layoutIfNeeded();
        ASSERT_TRUE(screen->isLoading());
        ASSERT_TRUE(pumpUntil([&] { return poster_.pages > before && !screen->isLoading(); }));
        screen->tableView()->layoutIfNeeded();
    }
    std::shared_ptr<CEIMSUCMsg> received(const std::shared_ptr<CEIMContact>& from, std::string body)
    {
        auto m = std::make_shared<CEIMSUCMsg>();
        m->setMsgType(1);
        m->setMsgSubType(kMsgSubTypeReceived);
        m->setStatus(kMsgStatusRead);
        m->setMsg(std::move(body));
        m->setStamp(ns::Date(1'800'000'000));
        m->setFromJID(from->JID());
        m->setSenderContact(from);
        return m;
    }
    // Opens chats of several history lengths and pages back to the start of each.
    void pageThroughEverything(bool severalPagesAfterOpening);
    std::shared_ptr<ui::ProgressHUD> hud() { return ui::ProgressHUD::HUDForView(*screen->view()); }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
    dispatch::ScopedClock scope_{clock_};
    PagePoster poster_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect(0, 0, 1024, 768));
    std::shared_ptr<ui::NavigationController> navigation_;
    std::shared_ptr<ZKSucViewController> screen;
    std::shared_ptr<CEIMLocContact> peer_;
    std::shared_ptr<CEIMLocContact> other_;
};

// --- History

void SingleChatTest::pageThroughEverything(bool severalPagesAfterOpening)
{
    struct Case {
        const char* name;
        int stored;
        bool fromList;  // opened from the recent list with the newest message
        bool moreRowFirst;
        std::size_t firstRows;  // messages on the first page
    };
    const Case cases[] = {
        {"19 stored", 19, false, false, 19},
        {"exactly 20 stored", 20, false, true, 20},
        {"45 stored", 45, false, true, 20},
        {"from the list, 19 older", 20, true, false, 20},
        {"from the list, 20 older", 21, true, true, 21},
        {"from the list, 25 older", 26, true, true, 21},
    };
    for (const Case& c : cases) {
        if ((c.stored - int(c.firstRows) > 20) != severalPagesAfterOpening) continue;
        SCOPED_TRACE(c.name);
        // A conversation of its own per case.
        peer_ = addColleague(std::string("peer") + std::to_string(&c - cases), "Peer");
        storeTexts(peer_->JID(), c.stored);
        std::shared_ptr<CEIMSUCMsg> last;
        if (c.fromList) {
            std::vector<std::shared_ptr<CEIMSUCMsg>> newest;
            loadSUCMessageHistroy(*peer_, newest);
            ASSERT_FALSE(newest.empty());
            last = newest.back();
        }
        // The first layout shows the top of the table: with the load-more row there, the next
        // page is asked for at once, from the number of messages shown.
        const int pagesBefore = poster_.pages;
        open(last, true);
        ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading() && poster_.pages == pagesBefore + (c.moreRowFirst ? 1 : 0); }));
        if (c.moreRowFirst) {
            EXPECT_EQ(poster_.lastSize, std::min<std::size_t>(20, std::size_t(c.stored) - c.firstRows));
        } else {
            EXPECT_EQ(bodies().size(), c.firstRows);
        }
        EXPECT_EQ(bodies().back(), "m" + std::to_string(c.stored - 1));

        const auto screenY = [&](const std::shared_ptr<ns::Object>& row) {
            const auto& rows = screen->dataSourceArr();
            const auto at = std::find(rows.begin(), rows.end(), row) - rows.begin();
            const auto& table = *screen->tableView();
            // Its bottom: its time row goes once a message comes above it.
            return table.rectForRowAtIndexPath({0, int(at)}).maxY() - table.contentOffset().y;
        };
        for (int pages = 0; moreRowShown(); ++pages) {
            ASSERT_LT(pages, 5) << "the history ends";
            const auto firstMessage = screen->dataSourceArr()[1];
            const std::size_t shown = bodies().size();
            const int pagesBefore = poster_.pages;
            screen->tableView()->setContentOffset({0, 0});
            const double before = screenY(firstMessage);
            showTopAndWaitForPage(pagesBefore);
            // The bubble that was at the top stays where it was on screen.
            if (bodies().size() > shown) {
                EXPECT_NEAR(screenY(firstMessage), before, 1);
            }
        }
        // Every message once, oldest first.
        std::vector<std::string> expected;
        for (int i = 0; i < c.stored; ++i) expected.push_back("m" + std::to_string(i));
        std::vector<std::string> got = bodies();
        std::vector<std::string> sortedGot = got;
        std::sort(sortedGot.begin(), sortedGot.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedGot, expected);
        EXPECT_EQ(got.front(), "m0");
        EXPECT_FALSE(screen->canLoadMore());
        settle(5);
    }
}

TEST_F(SingleChatTest, EveryStoredMessageIsReachableByPagingBack) { pageThroughEverything(false); }

// Two pages after the one asked for on opening.
TEST_F(SingleChatTest, EveryStoredMessageIsReachableOverSeveralPages) { pageThroughEverything(true); }

// The service stores an arrival before it tells the screen: a page asked for in between is read
// one row further back than the screen counted and repeats the oldest row shown. Every message
// is still shown once, and the pages after it miss none.
TEST_F(SingleChatTest, AMessageStoredWhileAPageIsAskedForIsShownOnceAndNoneIsMissed)
{
    storeTexts(peer_->JID(), 65);
    open();
    const auto arrival = received(peer_, "new");
    arrival->setRecordID(std::int32_t(front_->database().MU_SUCMsg_InsertDatawithStatus(arrival.get(), kMsgStatusRead)));
    ASSERT_NE(arrival->RecordID(), 0);
    // The user scrolls up for the rest; the arrival is told after the first page.
    for (int pages = 0; moreRowShown(); ++pages) {
        ASSERT_LT(pages, 5);
        ASSERT_NO_FATAL_FAILURE(showTopAndWaitForPage());
        if (pages == 0) {
            ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveSucMsgNotification", arrival);
            settle();
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 65; ++i) expected.push_back("m" + std::to_string(i));
    expected.push_back("new");
    EXPECT_EQ(bodies(), expected);
}

TEST_F(SingleChatTest, APageIsTakenOnlyWhenAskedForAndOnlyWithThisContact)
{
    storeTexts(peer_->JID(), 25);
    open();
    const auto rows = screen->dataSourceArr();
    const auto post = [](std::vector<std::shared_ptr<CEIMSUCMsg>> messages, bool all) {
        ns::Array list;
        for (const auto& m : messages) list.push_back(ns::Value(m));
        ns::NotificationCenter::defaultCenter().postNotificationName(
            "kUpdateSucMessageNotification", ZKLoadInfo::objectWithTypeallLoadedobject(1, all, ns::Value(list)));
    };
    // Not asked for: nothing changes.
    post({received(peer_, "unasked")}, false);
    dispatch::drainMain();
    EXPECT_EQ(screen->dataSourceArr(), rows);
    // Asked for, but another contact's page (another open chat's answer) changes nothing either.
    screen->setLoading(true);
    post({received(other_, "elsewhere")}, true);
    dispatch::drainMain();
    EXPECT_EQ(screen->dataSourceArr(), rows);
    EXPECT_TRUE(screen->isLoading());
    screen->setLoading(false);
}

TEST_F(SingleChatTest, TimeRowsAppearOnlyAfterMoreThanThreeMinutes)
{
    open();
    struct Case {
        double gap;
        bool timeRow;
    };
    const Case cases[] = {{0, true}, {180, false}, {181, true}, {60, false}};
    double at = 1'700'000'000;
    std::vector<std::shared_ptr<CEIMSUCMsg>> messages;
    for (const Case& c : cases) {
        at += c.gap;
        auto m = received(peer_, "t");
        m->setStamp(ns::Date(at));
        m->setDispTime(!c.timeRow);
        messages.push_back(m);
    }
    screen->dataSourceArr().assign(messages.begin(), messages.end());
    screen->tableView()->reloadData();
    screen->tableView()->layoutIfNeeded();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "gap " << cases[i].gap);
        EXPECT_EQ(messages[i]->DispTime(), cases[i].timeRow);
    }
}

// --- Arrivals

TEST_F(SingleChatTest, ArrivalsFromThePeerShowAndMoveTheViewOnlyAtTheBottom)
{
    storeTexts(peer_->JID(), 30);
    open();
    auto& table = *screen->tableView();
    const auto post = [](const std::shared_ptr<CEIMSUCMsg>& m) {
        // As the service does: from a thread of its own.
        std::thread([m] {
            ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateReceiveSucMsgNotification", m);
        }).join();
        dispatch::drainMain();
    };
    const std::size_t before = screen->dataSourceArr().size();
    post(received(other_, "not here"));
    EXPECT_EQ(screen->dataSourceArr().size(), before);

    // At the bottom: the arrival scrolls into view.
    ASSERT_TRUE(screen->isBottomed());
    post(received(peer_, "at the bottom"));
    settle();
    EXPECT_EQ(bodies().back(), "at the bottom");
    EXPECT_NEAR(table.contentOffset().y + table.bounds().height(), table.contentSize().height, 1);

    // Scrolled up: added without moving the view.
    table.setContentOffset({0, 100});
    table.layoutIfNeeded();
    ASSERT_FALSE(screen->isBottomed());
    post(received(peer_, "while reading"));
    settle();
    EXPECT_EQ(bodies().back(), "while reading");
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 100);
}

TEST_F(SingleChatTest, AStoppedContactGetsATipInsteadOfTheField)
{
    peer_->setStatus(kContactStatusStopped);
    open();
    const auto& bar = screen->inputBackgroundView();
    EXPECT_EQ(bar->currentType(), 1);
    std::thread([this] { peer_->setStatus(kContactStatusActive); }).join();
    settle();
    EXPECT_EQ(bar->currentType(), 0);
    peer_->setStatus(kContactStatusStopped);
    settle();
    EXPECT_EQ(bar->currentType(), 1);
}

// --- Pictures

TEST_F(SingleChatTest, PicturesFromThePickerAreScaledWrittenAndSent)
{
    open();
    auto source = std::make_shared<widgettest::PickingSource>();
    ui::ImagePickerController::setSource(source);
    struct Case {
        gfx::Size picked;
        gfx::Size sent;
    };
    std::set<std::string> files;
    for (const Case& c : {Case{{2000, 4000}, {512, 1024}}, Case{{4000, 3000}, {768, 576}}, Case{{300, 200}, {300, 200}},
                          Case{{300, 200}, {300, 200}}}) {
        SCOPED_TRACE(testing::Message() << c.picked.width << " x " << c.picked.height);
        source->picture = gfx::Image::filled(int(c.picked.width), int(c.picked.height), gfx::Color::fromHex(0x4080c0));
        const std::size_t rows = screen->dataSourceArr().size();
        screen->morePicked(2);
        settle();  // the picker appears and picks
        settle();  // it goes
        EXPECT_FALSE(navigation_->presentedViewController()) << "the picker went";
        ASSERT_EQ(screen->dataSourceArr().size(), rows + 1);
        const auto sent = std::dynamic_pointer_cast<CEIMSUCMsg>(screen->dataSourceArr().back());
        ASSERT_TRUE(sent && sent->FTTask());
        EXPECT_EQ(sent->Face(), kFaceImage);
        EXPECT_EQ(sent->Msg(), sent->FTTask()->TaskID());
        const std::string path = sent->FTTask()->FileInfo()->FilePathName();
        files.insert(path);
        const gfx::Image written = gfx::Image::fromFile(path);
        EXPECT_EQ(written.size(), c.sent);
        EXPECT_EQ(sent->FTTask()->FileInfo()->FileSize(), std::int32_t(std::filesystem::file_size(path)));
    }
    // Pictures sent within one second each keep a file of their own.
    EXPECT_EQ(files.size(), 4u);
    for (const auto& file : files) EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(SingleChatTest, APictureThatCannotBeWrittenIsNotSent)
{
    open();
    // The conversation's picture folder is taken by a file.
    const auto folder = KSImageUserDirectory(jid_, peer_->JID());
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    const std::size_t rows = screen->dataSourceArr().size();
    EXPECT_FALSE(screen->sendMsgWithImage(gfx::Image::filled(20, 20, gfx::Color::redColor())));
    EXPECT_FALSE(screen->sendMsgWithImage(gfx::Image()));
    EXPECT_EQ(screen->dataSourceArr().size(), rows);
    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->labelText(), stringWithKey("STR_PUBLIC_FileError"));
    std::filesystem::remove(folder);
}

TEST_F(SingleChatTest, OnlyTheStorageErrorOfATransferShowsAHUD)
{
    open();
    struct Case {
        std::int16_t formType;
        int code;
        bool hud;
    };
    for (const Case& c : {Case{1, 0, false}, Case{1, 3, false}, Case{1, 510, true}, Case{0, 510, true}, Case{2, 510, false}}) {
        SCOPED_TRACE(testing::Message() << "form " << c.formType << ", code " << c.code);
        auto task = std::make_shared<CEIMFTTask>();
        task->setFormType(c.formType);
        ns::Dictionary info;
        info.set("code", ns::Value(c.code));
        ns::NotificationCenter::defaultCenter().postNotificationName("kUpdateTransferResult", task, ns::Value(std::move(info)));
        dispatch::drainMain();
        ASSERT_EQ(hud() != nullptr, c.hud);
        if (c.hud) {
            EXPECT_EQ(hud()->labelText(), stringWithKey("STR_Suc_StorageUnavailable"));
            settle(4.5);
            settle(1);
            EXPECT_FALSE(hud());
        }
    }
}

TEST_F(SingleChatTest, APictureIsPickedOnlyWithRoomOnTheDisk)
{
    open();
    auto source = std::make_shared<widgettest::PickingSource>();
    source->picture = gfx::Image::filled(300, 200, gfx::Color::fromHex(0x4080c0));
    ui::ImagePickerController::setSource(source);
    const auto folder = KSImageUserDirectory(jid_, peer_->JID());
    const auto files = [&] {
        std::error_code ec;
        const auto entries = std::filesystem::directory_iterator(folder, ec);
        return ec ? 0 : std::distance(entries, std::filesystem::directory_iterator());
    };
    const auto stored = [&] {
        std::vector<std::shared_ptr<CEIMSUCMsg>> list;
        EXPECT_TRUE(front_->database().MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&list, peer_->JID(), 1000, 0, 0));
        return list.size();
    };
    struct Case {
        const char* name;
        std::optional<std::uint64_t> freeBytes;   // nothing: the figures cannot be read
        bool sent;
    };
    const Case cases[] = {
        {"a byte short of 200 MiB free", 209'715'199, false},
        {"free space unreadable", std::nullopt, false},
        {"200 MiB free", 209'715'200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvtest::ScopedFreeSpace space(c.freeBytes);
        const std::size_t rows = screen->dataSourceArr().size();
        const auto filesBefore = files();
        const std::size_t storedBefore = stored();
        screen->morePicked(2);
        settle();  // a picker would appear and pick
        settle();
        EXPECT_FALSE(navigation_->presentedViewController());
        const int added = c.sent ? 1 : 0;
        ASSERT_EQ(screen->dataSourceArr().size(), rows + added);
        EXPECT_EQ(files(), filesBefore + added);
        EXPECT_EQ(stored(), storedBefore + added);
        if (c.sent) {
            const auto sent = std::dynamic_pointer_cast<CEIMSUCMsg>(screen->dataSourceArr().back());
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->Face(), kFaceImage);
            EXPECT_FALSE(hud());
            continue;
        }
        ASSERT_TRUE(hud());
        EXPECT_EQ(hud()->labelText(), stringWithKey("STR_PUBLIC_DiskFull"));
        EXPECT_EQ(hud()->mode(), ui::ProgressHUDMode::CustomView);
        settle(4.5);
        settle(1);
        EXPECT_FALSE(hud());
    }
}

// --- The title

TEST_F(SingleChatTest, ThePresenceLineFollowsTheContactAndTheUser)
{
    struct Case {
        const char* name;
        bool meOnline;
        std::int32_t onlineStatus;
        std::int16_t loginType;
        std::int32_t mobileType;
        std::int16_t status;
        std::int16_t push;
        const char* udef;
        const char* key;  // null: empty
    };
    const Case cases[] = {
        {"I am offline", false, 10, 1, 0, 1, 0, "", nullptr},
        {"peer offline, push", true, 0, 1, 0, 1, 1, "", "STR_PUBLIC_ReciveMsgOffline"},
        {"peer offline, push but stopped", true, 0, 1, 0, 2, 1, "", "STR_PUBLIC_AlreadyOffline"},
        {"peer offline", true, 0, 1, 0, 1, 0, "", "STR_PUBLIC_AlreadyOffline"},
        {"iPhone", true, 10, 2, 2, 1, 0, "", "STR_PUBLIC_iPhone_Online"},
        {"Android 7", true, 10, 2, 7, 1, 0, "", "STR_PUBLIC_Android_Online"},
        {"Windows Phone", true, 10, 2, 4, 1, 0, "", "STR_PUBLIC_WP_Online"},
        {"iPad", true, 10, 2, 6, 1, 0, "", "STR_PUBLIC_iPad_Online"},
        {"other phone", true, 10, 2, 8, 1, 0, "", "STR_PUBLIC_Mobile_Online"},
        {"unknown phone", true, 10, 2, 9, 1, 0, "", nullptr},
        {"web", true, 10, 3, 0, 1, 0, "", "STR_PUBLIC_Web_Online"},
        {"desktop online", true, 100, 1, 0, 1, 0, "", "STR_PUBLIC_Online"},
        {"desktop away", true, 22, 4, 0, 1, 0, "", "STR_PUBLIC_Away"},
        {"desktop busy", true, 31, 1, 0, 1, 0, "", "STR_PUBLIC_Busy"},
        {"desktop 24", true, 24, 1, 0, 1, 0, "", nullptr},
        {"own text", true, 30, 1, 0, 1, 0, "In a meeting", "In a meeting"},
        {"no login type", true, 10, 0, 0, 1, 0, "", nullptr},
    };
    auto title = ZKTitleView::viewWithContact(peer_);
    ASSERT_EQ(title->me(), me_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOnline(*me_, c.meOnline);
        peer_->setOnlineStatus(c.onlineStatus);
        peer_->setLoginType(c.loginType);
        peer_->setLoginMobileType(c.mobileType);
        peer_->setStatus(c.status);
        peer_->setPushStatus(c.push);
        peer_->setUdefOnlineStatus(c.udef);
        // Reported from another thread, applied on the main queue.
        std::thread([&] { peer_->setOnlineStatus(c.onlineStatus + 1); peer_->setOnlineStatus(c.onlineStatus); }).join();
        dispatch::drainMain();
        const std::string expected = !c.key ? "" : std::string(c.key).rfind("STR_", 0) == 0 ? stringWithKey(c.key) : c.key;
        EXPECT_EQ(title->detailLabel()->text(), expected);
    }
}

TEST_F(SingleChatTest, TheNameLineIsBoundedBySixCharactersAndCentredWhenShorter)
{
    setOnline(*me_, true);
    peer_->setOnlineStatus(10);
    peer_->setLoginType(1);
    auto title = ZKTitleView::viewWithContact(peer_);
    const double sample = gfx::Text::sizeOf(ZKTitleView::kSampleText, title->textLabel()->font()).width;
    EXPECT_DOUBLE_EQ(title->frame().width(), sample + 80);
    struct Case {
        std::string name;
        bool longName;
    };
    for (const Case& c : {Case{"Al", false}, Case{"Maximiliane Alexandra von Hohenberg-Lichtenstein", true}}) {
        SCOPED_TRACE(c.name);
        peer_->setName(c.name);
        dispatch::drainMain();
        const gfx::Rect name = title->textLabel()->frame();
        if (c.longName) {
            EXPECT_DOUBLE_EQ(name.minX(), 40);
            EXPECT_DOUBLE_EQ(name.width(), sample);
        } else {
            EXPECT_NEAR(name.midX(), title->bounds().width() / 2, 1);
        }
        EXPECT_DOUBLE_EQ(name.minY(), 5);
        EXPECT_DOUBLE_EQ(title->detailLabel()->frame().minY(), name.maxY());
    }
    peer_->setType(9);
    peer_->setName("x");
    dispatch::drainMain();
    EXPECT_EQ(title->textLabel()->text(), stringWithKey("STR_PUBLIC_Stranger"));
}

TEST_F(SingleChatTest, AChatRenders)
{
    storeTexts(peer_->JID(), 6);
    setOnline(*peer_, true);
    peer_->setLoginType(1);
    open();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZKTitleView>(screen->navigationItem()->titleView()));
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "single-chat");
}

}  // namespace
