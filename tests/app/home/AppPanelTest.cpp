// The app panel (the channel buttons behind the home screen's detail area, their edit mode,
// dots, date and company name) and the app manager (the list that adds and removes them), on
// the home screen of a signed-in account with the channel store seeded.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <thread>

#include "EIMObject/CEIMLocCompany.h"
#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KovaltService/serviceimpl/Module/WapChannel/KSWapChannelMessageBox.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/AppManagerViewController.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/MGTExtension/impl/MGTShortcut.h"
#include "app/Views/CSDyncChannelButton.h"
#include "app/Views/cells/AppListCell.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/home/HomeScreenFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using hometest::HomeScreen;

// The skins the panel and the manager show, from the bundle the build drew. The default channel
// icons are left out: pictures are cached by name, and the channel store's own tests put
// pictures of their own under those names.
void provideAppSkins()
{
    const auto built = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins";
    const auto dir = ns::Bundle::mainBundle()->resourcePath() / "Resource" / "Skins";
    std::filesystem::create_directories(dir);
    for (const char* name : {"muc_unreadCount", "close", "kovalt_logo", "appList_add", "appList_add_undo", "tips_failed"}) {
        const auto from = built / (std::string(name) + ".png");
        const auto to = dir / (std::string(name) + ".png");
        if (std::filesystem::exists(from) && !std::filesystem::exists(to)) std::filesystem::copy_file(from, to);
    }
}

// The network as the test wants it, for its whole life.
struct AppsTestNetwork {
    explicit AppsTestNetwork(int status) { net::Reachability::setForcedStatus(status); }
    ~AppsTestNetwork() { net::Reachability::setForcedStatus(std::nullopt); }
};

// A company of 20 channels (channel_id "100" .. "119", "118" the work log) in the store, a
// management user of that company, and the home screen holding the panel and the manager.
class AppsScreen : public HomeScreen {
protected:
    void SetUp() override
    {
        provideAppSkins();
        HomeScreen::SetUp();
        savedUser_ = sharedMGTService().user();
        sharedMGTService().setUser(std::make_shared<MGTUser>(std::string(kJid)));
        clearShortcutWithJID(kJid);
        storeChannels(20);
        home()->refreshShortCutChannels();
        settle();
    }
    void TearDown() override
    {
        if (panel()) panel()->stopShaking();
        settle();
        clearShortcutWithJID(kJid);
        sharedMGTService().setUser(savedUser_);
        GlobalCore::sharedInstance().setWorklogUnreadMsgCount(0);
        HomeScreen::TearDown();
    }
    void storeChannels(int count)
    {
        MGTCoreData& store = MGTCoreData::sharedMGTCoreData();
        store.setcompanyid(kCompany);
        std::string list;
        for (int i = 0; i < count; ++i) list += (i ? "," : "") + fmt::format(R"({{"channelid":{},"moduleid":{},"ver":"1"}})", i, 100 + i);
        const auto parsed = KVJsonParser::objectWithData(fmt::format(R"({{"channels_ver":"apps-{}","channel_list":[{}]}})", count, list));
        ASSERT_TRUE(parsed);
        const auto detail = std::dynamic_pointer_cast<KMPChannelListDetail>(
            dictionaryTo(parsed->dictionary(), &KMPChannelListDetail::classInfo()));
        ASSERT_TRUE(detail);
        (void)store.saveChannelInfocompanyid(detail, kCompany);
    }
    // Places the channels in this order (as the manager would), then the home screen refreshes.
    void place(const std::vector<int>& ids)
    {
        for (const int id : ids) addShortcutWithChannelIDwithJID(id, std::string(kJid));
        home()->refreshShortCutChannels();
        settle();
    }
    std::shared_ptr<AppPanelViewController> panel() const { return app_ && home() ? home()->appPanelVC() : nullptr; }
    std::shared_ptr<MGTChannel> channel(int id) const
    {
        for (const auto& c : panel()->channelArray())
            if (c->channel_id() == std::to_string(id)) return c;
        return nullptr;
    }
    std::shared_ptr<CSDyncChannelButton> button(int id) const
    {
        for (const auto& b : panel()->buttons())
            if (b->channel() && b->channel()->channel_id() == std::to_string(id)) return b;
        return nullptr;
    }
    int placeOf(int id) const { return channel(id)->forderWithJID(std::string(kJid)); }
    // The channel ids in place order, from the store.
    std::vector<int> placed() const
    {
        std::vector<int> out;
        for (const auto& s : shortcutsWithJID(std::string(kJid))) out.push_back(std::stoi(s->channel_id().value_or("0")));
        return out;
    }
    gfx::Point onScreen(const ui::View& view, gfx::Point local) const { return view.convertPointToScreen(local); }
    gfx::Point pagePoint(gfx::Point p) const { return panel()->view()->convertPointToScreen(p); }
    // Holds a finger on the middle of the button for `seconds`, then moves it to `to` (a point
    // of the page) in a few steps, and lifts it there unless `lift` is false.
    void pressAndDrag(const CSDyncChannelButton& b, double seconds, std::optional<gfx::Point> to, bool lift = true)
    {
        auto& app = ui::Application::shared();
        const gfx::Point start = onScreen(b, {45, 50});
        app.sendTouch(ui::TouchPhase::Began, start);
        clock_->advance(seconds);
        dispatch::drainMain();
        const gfx::Point end = to ? pagePoint(*to) : start;
        for (int i = 1; i <= 12; ++i) {
            const double f = std::min(1.0, i / 4.0);  // there after four moves, then held there
            app.sendTouch(ui::TouchPhase::Moved, {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f});
            clock_->advance(0.02);
            dispatch::drainMain();
        }
        if (lift) app.sendTouch(ui::TouchPhase::Ended, end);
        settle();
    }
    int webViews() const
    {
        int n = 0;
        for (const auto& child : home()->childViewControllers()) n += std::dynamic_pointer_cast<ZKWebViewController>(child) != nullptr;
        return n;
    }
    std::string hudText() const
    {
        const auto hud = ui::ProgressHUD::HUDForView(*(*app_)->window());
        return hud && hud->isShowing() ? hud->labelText() : std::string();
    }
    static bool shaking(const CSDyncChannelButton& b)
    {
        return b.isShaking() && b.layer().animationForKey(CSDyncChannelButton::kShakeAnimationKey) != nullptr;
    }

    static constexpr const char* kCompany = "c-apps";
    static constexpr const char* kJid = "apps@c-apps";
    std::shared_ptr<MGTUser> savedUser_;
    AppsTestNetwork network_{2};
};

// Places 1 to 6 fill row 1 and the start of row 2 at 120-point steps; with 17 placed channels
// only 16 get buttons.
TEST_F(AppsScreen, PlacesFillTheGridInRows)
{
    place({103, 100, 105, 101, 102, 104});
    const std::vector<int> order = {103, 100, 105, 101, 102, 104};
    const gfx::Rect frames[] = {{85, 200, 90, 100},  {205, 200, 90, 100}, {325, 200, 90, 100},
                                {445, 200, 90, 100}, {85, 320, 90, 100},  {205, 320, 90, 100}};
    ASSERT_EQ(panel()->buttons().size(), 6u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        ASSERT_TRUE(button(order[i]));
        EXPECT_EQ(button(order[i])->frame(), frames[i]);
        EXPECT_EQ(button(order[i])->superview(), panel()->view().get());
        EXPECT_EQ(AppPanelViewController::associatedButton(*channel(order[i])), button(order[i]));
    }
    place({106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116});
    EXPECT_EQ(placed().size(), 17u);
    EXPECT_EQ(panel()->buttons().size(), 16u);
}

// Dropping a lifted button: in the gap between two drop rectangles it takes the last place;
// on its own slot it snaps back and the store is untouched; on slot 1 it takes place 1 and the
// others move down by one.
TEST_F(AppsScreen, DropTakesThePlaceUnderTheButton)
{
    struct Case {
        const char* name;
        gfx::Point drop;  // page point the button's middle is let go at
        std::vector<int> placed;
    };
    const Case cases[] = {
        {"gap in row 1", {185, 250}, {100, 101, 103, 104, 102}},
        {"own slot", {373, 254}, {100, 101, 102, 103, 104}},
        {"slot 1", {120, 260}, {102, 100, 101, 103, 104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearShortcutWithJID(kJid);
        place({100, 101, 102, 103, 104});
        const auto b = button(102);
        ASSERT_TRUE(b);
        pressAndDrag(*b, 0.9, c.drop);
        EXPECT_EQ(placed(), c.placed);
        for (const int id : c.placed) {
            SCOPED_TRACE(id);
            EXPECT_EQ(button(id)->frame(), AppPanelViewController::slotFrame(std::size_t(placeOf(id) - 1)));
            EXPECT_TRUE(button(id)->transform().isIdentity());
        }
        panel()->stopShaking();
    }
}

// With 16 buttons a dragged button still lands in its slot and the others make room.
TEST_F(AppsScreen, AFullPanelStillMovesTheDroppedButton)
{
    place({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115});
    ASSERT_EQ(panel()->buttons().size(), 16u);
    pressAndDrag(*button(105), 0.9, gfx::Point{130, 230});
    EXPECT_EQ(placeOf(105), 1);
    EXPECT_EQ(button(105)->frame(), AppPanelViewController::slotFrame(0));
    EXPECT_EQ(button(100)->frame(), AppPanelViewController::slotFrame(1));
}

// The edit mode: a long press lifts the button (scale 1.3) and shakes the others (found by key);
// a tap on a shaking button opens nothing and does not end the edit mode; a tap on the page's
// background stops every shake; from then on a long press needs only 0.3 s.
TEST_F(AppsScreen, EditModeShakesStopsAndShortensThePress)
{
    place({100, 101, 102});
    const auto pressed = button(100);
    auto& app = ui::Application::shared();
    app.sendTouch(ui::TouchPhase::Began, onScreen(*pressed, {45, 50}));
    clock_->advance(0.5);
    dispatch::drainMain();
    EXPECT_FALSE(shaking(*button(101)));  // 0.8 s the first time
    clock_->advance(0.35);
    dispatch::drainMain();
    EXPECT_NEAR(pressed->transform().a, 1.3, 1e-9);
    EXPECT_EQ(panel()->view()->subviews().back(), pressed);
    EXPECT_FALSE(shaking(*pressed));
    EXPECT_TRUE(shaking(*button(101)));
    EXPECT_TRUE(shaking(*button(102)));
    EXPECT_EQ(button(101)->closeButton()->superview(), button(101).get());
    app.sendTouch(ui::TouchPhase::Ended, onScreen(*pressed, {45, 50}));
    settle();
    EXPECT_TRUE(pressed->transform().isIdentity());
    EXPECT_TRUE(shaking(*pressed));  // it kept its close button

    app.tapView(*button(101)->button());
    settle();
    EXPECT_EQ(webViews(), 0);
    EXPECT_TRUE(shaking(*button(101)));

    app.tap(pagePoint({300, 650}));
    settle();
    for (const int id : {100, 101, 102}) {
        EXPECT_FALSE(shaking(*button(id))) << id;
        EXPECT_EQ(button(id)->closeButton()->superview(), nullptr) << id;
        EXPECT_EQ(button(id)->longPress()->minimumPressDuration(), 0.3) << id;
    }
    pressAndDrag(*button(102), 0.35, std::nullopt, false);
    EXPECT_TRUE(shaking(*button(100)));
    app.sendTouch(ui::TouchPhase::Ended, onScreen(*button(102), {45, 50}));
    settle();
}

// Going to the background ends the edit mode as a tap on the page does: back in the foreground
// no button shakes or shows its close button, and a tap on a button opens its channel.
TEST_F(AppsScreen, GoingToTheBackgroundEndsTheEditMode)
{
    place({100, 101, 102});
    pressAndDrag(*button(100), 0.9, std::nullopt);
    ASSERT_TRUE(shaking(*button(101)));
    ui::applicationEnterBackground();
    settle();
    ui::applicationEnterForeground();
    settle();
    for (const int id : {100, 101, 102}) {
        EXPECT_FALSE(shaking(*button(id))) << id;
        EXPECT_EQ(button(id)->closeButton()->superview(), nullptr) << id;
    }
    ui::Application::shared().tapView(*button(101)->button());
    settle(3);
    EXPECT_EQ(webViews(), 1);
}

// A tap on a button that is not shaking opens its channel in the web view; without a network
// it shows "STR_PUBLIC_NetDisabled" and opens nothing, from the panel and from the manager.
TEST_F(AppsScreen, NoNetworkOpensNothing)
{
    place({101});
    const auto box = KovaltService::sharedKovaltService().msgBox();
    struct Case {
        const char* name;
        int network;
        bool fromManager;
        int webViews;
    };
    const Case cases[] = {{"panel, no network", 0, false, 0}, {"manager, no network", 0, true, 0}, {"panel", 2, false, 1}};
    const std::string noNetwork = apptest::tableText("31", "STR_PUBLIC_NetDisabled");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppsTestNetwork network(c.network);
        const int before = webViews();
        if (c.fromManager) {
            const auto& table = home()->appManagerVC()->tableView();
            table->tableDelegate()->tableViewdidSelectRowAtIndexPath(*table, ui::IndexPath{0, 19});
        } else {
            ui::Application::shared().tapView(*button(101)->button());
        }
        EXPECT_EQ(hudText(), c.network == 0 ? noNetwork : std::string());
        settle(3);
        EXPECT_EQ(webViews() - before, c.webViews);
    }
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

// The dots: "118" follows GlobalCore's work-log count and its tap clears it; another channel
// follows the message box and its change notification (posted on any thread); a tap clears it.
TEST_F(AppsScreen, UnreadDotsFollowTheirCounts)
{
    place({118, 101});
    const auto box = KovaltService::sharedKovaltService().msgBox();
    ASSERT_TRUE(box);
    const auto dot = [&](int id) { return !button(id)->badge()->isHidden(); };
    EXPECT_FALSE(dot(118));
    GlobalCore::sharedInstance().setWorklogUnreadMsgCount(3);
    dispatch::drainMain();
    EXPECT_TRUE(dot(118));
    EXPECT_FALSE(dot(101));
    box->processPlatformMessagemid("118", "w1");  // the box does not count the work log's dot
    std::thread worker([&] { box->processPlatformMessagemid("101", "m1"); });
    worker.join();
    EXPECT_TRUE(hometest::pumpMainUntil([&] { return dot(101); }));

    ui::Application::shared().tapView(*button(118)->button());
    settle();
    EXPECT_EQ(GlobalCore::sharedInstance().worklogUnreadMsgCount(), 0);
    EXPECT_FALSE(dot(118));
    // The work log's page now covers the screen: the second button is tapped from code.
    button(101)->DyncChannelButtonClick();
    settle();
    EXPECT_EQ(webViews(), 2);
    EXPECT_EQ(box->unreadMsgCountForChannel("101"), 0u);
    EXPECT_FALSE(dot(101));
    box->setMessageReadForChannel("118");
}

// A channel that leaves the company's list loses its button and its association (also when the
// button was deleted before), so neither keeps the other; a button deleted with its close
// button and placed again hears the unread count again.
TEST_F(AppsScreen, ButtonsFollowTheListAndComeBack)
{
    place({100, 101, 102});
    // 102's button was deleted (it is off the page) before its channel left the list.
    button(102)->deleteChannel();
    settle();
    ASSERT_FALSE(button(102));
    ASSERT_TRUE(AppPanelViewController::associatedButton(*channel(102)));
    for (const int id : {100, 102}) {
        SCOPED_TRACE(id);
        const auto gone = channel(id);
        std::weak_ptr<CSDyncChannelButton> shown = AppPanelViewController::associatedButton(*gone);
        ASSERT_FALSE(shown.expired());
        auto rest = panel()->channelArray();
        std::erase(rest, gone);
        panel()->setChannelArray(rest);
        EXPECT_FALSE(button(id));
        EXPECT_FALSE(AppPanelViewController::associatedButton(*gone));
        EXPECT_TRUE(shown.expired());
    }

    const auto b = button(101);
    ui::Application::shared().sendTouch(ui::TouchPhase::Began, onScreen(*b, {45, 50}));
    clock_->advance(0.9);
    dispatch::drainMain();
    ui::Application::shared().sendTouch(ui::TouchPhase::Ended, onScreen(*b, {45, 50}));
    settle();
    ui::Application::shared().tapView(*b->closeButton());
    settle();
    EXPECT_EQ(placeOf(101), 0);
    EXPECT_EQ(b->superview(), nullptr);
    place({101});
    EXPECT_EQ(button(101), b);  // the channel's button, reused
    EXPECT_FALSE(b->isShaking());
    KovaltService::sharedKovaltService().msgBox()->processPlatformMessagemid("101", "again");
    dispatch::drainMain();
    EXPECT_FALSE(b->badge()->isHidden());
    KovaltService::sharedKovaltService().msgBox()->setMessageReadForChannel("101");
}

// When the home screen goes (logout), the panel drops every channel's button: neither keeps
// the other alive.
TEST_F(AppsScreen, TeardownBreaksTheChannelButtonPairs)
{
    place({100, 101});
    const auto kept = channel(100);
    std::weak_ptr<CSDyncChannelButton> shown = button(100);
    ASSERT_TRUE(AppPanelViewController::associatedButton(*kept));
    app_.reset();
    ui::Animator::shared().discardPending();
    dispatch::drainMain();
    EXPECT_FALSE(AppPanelViewController::associatedButton(*kept));
    EXPECT_TRUE(shown.expired());
}

// The date and weekday follow the significant-time-change notice: in a zone where it is already
// another day they change only when the notice comes.
TEST_F(AppsScreen, DateFollowsTheTimeChangeNotice)
{
    const auto expected = [] {
        const ns::Date now = ns::Date::now();
        return std::make_pair(ns::DateFormatter("yyyy.MM.dd").stringFromDate(now), weekString(now));
    };
    std::pair<std::string, std::string> west;
    {
        kvtest::ScopedTimeZone tz("Etc/GMT+12");
        ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kSignificantTimeChangeNotification);
        west = expected();
        EXPECT_EQ(panel()->dateLabel()->text(), west.first);
        EXPECT_EQ(panel()->weekLabel()->text(), west.second);
    }
    kvtest::ScopedTimeZone tz("Etc/GMT-14");  // 26 hours east: always another day
    const auto east = expected();
    ASSERT_NE(east.first, west.first);
    EXPECT_EQ(panel()->dateLabel()->text(), west.first);
    std::thread poster([] {
        ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kSignificantTimeChangeNotification);
    });
    poster.join();
    dispatch::drainMain();
    EXPECT_EQ(panel()->dateLabel()->text(), east.first);
    EXPECT_EQ(panel()->weekLabel()->text(), east.second);
}

// The company's short name after "kUpdateCorpInfoNotification" (posted on any thread); the
// platform's name when the company has none.
TEST_F(AppsScreen, CompanyNameFollowsItsNotice)
{
    const auto company = KovaltService::sharedKovaltService().curCompany();
    ASSERT_TRUE(company);
    const std::string saved = company->ShortName();
    for (const std::string& name : {std::string("Acme Works"), std::string()}) {
        company->setShortName(name);
        std::thread poster([] {
            ns::NotificationCenter::defaultCenter().postNotificationName(AppPanelViewController::kUpdateCorpInfoNotification);
        });
        poster.join();
        dispatch::drainMain();
        EXPECT_EQ(panel()->nameLabel()->text(), name.empty() ? apptest::tableText("31", "STR_Kovalt_PlatForm") : name);
    }
    company->setShortName(saved);
}

// A channel of win 2 opens, from the panel and from the manager, through the shell's token
// renewal (one login at the management site) in the application's own web view: nothing is
// handed to the system browser.
TEST_F(AppsScreen, BrowserChannelsOpenInTheOwnWebView)
{
    kvtest::ManagementSite site;
    site.addAccount({"dora", KArith::ComputeSHA("dora-password"), "dora@c-apps", "A1", "Dora"});
    const auto& user = (*app_)->user();
    user->setServiceSite(site.url("/mgt/"));
    user->setLoginName(std::string("dora"));
    user->setPasswdHash(KArith::ComputeSHA("dora-password"));
    place({107});
    const auto c = channel(107);
    c->setwin(2);  // auth 0: the page itself logs in no more, so every login is the shell's
    c->seturl(std::string("https://apps.example/app"));
    const auto logins = [&] {
        int n = 0;
        for (const auto& r : site.requests()) n += r.path == "/mgt/common/Login.json";
        return n;
    };
    for (const bool fromManager : {false, true}) {
        SCOPED_TRACE(fromManager ? "manager" : "panel");
        site.queueTokens({fromManager ? "token-2" : "token-1"});
        const int before = webViews();
        const int loginsBefore = logins();
        if (fromManager) {
            const auto manager = home()->appManagerVC();
            const auto& table = manager->tableView();
            const auto& rows = manager->channelArr();
            const auto it = std::find(rows.begin(), rows.end(), c);
            ASSERT_NE(it, rows.end());
            table->tableDelegate()->tableViewdidSelectRowAtIndexPath(*table, ui::IndexPath{0, int(it - rows.begin())});
        } else {
            button(107)->DyncChannelButtonClick();
        }
        EXPECT_TRUE(hometest::pumpMainUntil([&] { return webViews() == before + 1; }));
        EXPECT_EQ(logins() - loginsBefore, 1);
    }
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    sharedMGTService().deleteInfoWithLoginName("dora");
}

// ---------------------------------------------------------------- the app manager

// The row of the manager's table showing channel `id`, laid out.
std::shared_ptr<AppListCell> rowOf(AppManagerViewController& manager, int id)
{
    const auto& table = manager.tableView();
    for (std::size_t i = 0; i < manager.channelArr().size(); ++i) {
        if (manager.channelArr()[i]->channel_id() != std::to_string(id)) continue;
        const ui::IndexPath path{0, int(i)};
        table->scrollToRowAtIndexPathatScrollPositionanimated(path, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<AppListCell>(table->cellForRowAtIndexPath(path));
    }
    return nullptr;
}

// A placed channel's row offers removal; removing takes its panel button away and, after the
// reload, the row offers addition and has moved from the end group to the first; adding puts
// it back at the end of the panel.
TEST_F(AppsScreen, ManagerRowsAddAndRemove)
{
    place({104, 102});
    const auto manager = home()->appManagerVC();
    const auto index = [&](int id) {
        const auto& all = manager->channelArr();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->channel_id() == std::to_string(id)) return int(i);
        return -1;
    };
    const std::string add = apptest::tableText("31", "STR_AppList_Add");
    const std::string remove = apptest::tableText("31", "STR_AppList_Remove");
    EXPECT_EQ(index(104), 19);
    auto row = rowOf(*manager, 104);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->addButton()->currentTitle(), remove);
    row->addButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_FALSE(button(104));
    EXPECT_EQ(index(104), 3);  // after 100, 101 and 103; 102 is still placed
    row = rowOf(*manager, 104);
    EXPECT_EQ(row->addButton()->currentTitle(), add);
    row->addButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(placed(), (std::vector<int>{102, 104}));
    ASSERT_TRUE(button(104));
    EXPECT_EQ(button(104)->frame(), AppPanelViewController::slotFrame(1));
    EXPECT_EQ(rowOf(*manager, 104)->addButton()->currentTitle(), remove);
}

// With 16 buttons on the panel, adding shows "STR_AppPannel_Full" and changes nothing; removing
// still works.
TEST_F(AppsScreen, ManagerRefusesASeventeenthButton)
{
    place({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115});
    const auto manager = home()->appManagerVC();
    rowOf(*manager, 117)->addButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(hudText(), apptest::tableText("31", "STR_AppPannel_Full"));
    settle(3);
    EXPECT_EQ(placed().size(), 16u);
    rowOf(*manager, 103)->addButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(placed().size(), 15u);
    EXPECT_EQ(panel()->buttons().size(), 15u);
}

// An icon whose download finishes while the list is open replaces the default icon of its row
// and of its panel button.
TEST_F(AppsScreen, DownloadedIconReplacesTheDefault)
{
    place({105});
    const auto c = channel(105);
    c->setimage_filename(std::string("icons105.zip"));
    const auto folder = c->iconFolder();
    ASSERT_TRUE(folder);
    const auto row = rowOf(*home()->appManagerVC(), 105);
    ASSERT_TRUE(row);
    listtest::writePng(*folder / "wapchannel_105_1.png", 0x00ff00, 50);
    listtest::writePng(*folder / "wapchannel_105_2.png", 0x00ff00, 62);
    const auto green = [](const gfx::Image& image) {
        const gfx::Color p = image.pixel(image.pixelWidth() / 2, image.pixelHeight() / 2);
        return p.green() > 0.9 && p.red() < 0.1;
    };
    EXPECT_FALSE(green(row->appIconButton()->currentBackgroundImage()));
    EXPECT_FALSE(green(button(105)->button()->currentBackgroundImage()));
    c->setimage_download_flag(2);
    settle();
    EXPECT_TRUE(green(row->appIconButton()->currentBackgroundImage()));
    EXPECT_TRUE(green(button(105)->button()->currentBackgroundImage()));
    std::filesystem::remove_all(*folder);
}

// Pictures for looking: the panel in its edit mode and the open manager. The channels are
// named once on screen: a rename reaches the button's and the row's title in the user's
// language.
TEST_F(AppsScreen, Snapshots)
{
    place({100, 101, 102, 103, 104, 105});
    const auto manager = home()->appManagerVC();
    const auto row = rowOf(*manager, 106);
    std::vector<std::filesystem::path> folders;
    for (int id = 100; id < 120; ++id) {
        const auto c = channel(id);
        c->setname_chs(fmt::format("应用{}", id - 99));
        c->setname_en(fmt::format("App {}", id - 99));
        c->setimage_filename(fmt::format("snap{}.zip", id));
        const auto folder = c->iconFolder();
        ASSERT_TRUE(folder);
        const std::uint32_t colour = 0x3070d0 + std::uint32_t(id - 100) * 0x0a0400;
        listtest::writePng(*folder / fmt::format("wapchannel_{}_1.png", id), colour, 50);
        listtest::writePng(*folder / fmt::format("wapchannel_{}_2.png", id), colour, 62);
        c->setimage_download_flag(2);
        folders.push_back(*folder);
    }
    settle();
    EXPECT_EQ(button(101)->titleLabel()->text(), "应用2");
    EXPECT_EQ(row->appNameLabel()->text(), "应用7");
    ui::Application::shared().sendTouch(ui::TouchPhase::Began, onScreen(*button(102), {45, 50}));
    clock_->advance(0.9);
    dispatch::drainMain();
    clock_->advance(0.3);
    dispatch::drainMain();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "app_panel_edit_mode");
    ui::Application::shared().sendTouch(ui::TouchPhase::Ended, onScreen(*button(102), {45, 50}));
    settle();
    panel()->stopShaking();
    home()->buttonPressed();
    settle();
    widgettest::keepSnapshot(ui::Renderer::renderScreen(1), "app_manager");
    EXPECT_FALSE(panel()->borderView()->isHidden());
    for (const auto& folder : folders) std::filesystem::remove_all(folder);
}

}  // namespace
