// The settings sheet opened from the home screen's dock on a started application: its rows and
// what each one opens or does, the version check against a loopback management site, the
// clearing of every record, closing by a tap outside, the pressed look of a row (pixels of the
// drawn row), and the alert and about pages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/Controllers/FeedbackViewController.h"
#include "app/Controllers/PrivacyViewController.h"
#include "app/Controllers/WarnSettingViewController.h"
#include "app/Controllers/ZKAboutViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKSettingViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Views/Dock/ZKDockView.h"
#include "app/Views/GlobalButton.h"
#include "app/Views/cells/SettingBaseCell.h"
#include "app/ZKAppDelegate.h"
#include "KMOObject/KMOPubDevice.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "platform/net/Carrier.h"
#include "platform/ui/TextView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

std::string settingsText(const char* key) { return apptest::tableText("31", key); }

std::uint32_t settingsPixel(const gfx::Image& image, double x, double y)
{
    const gfx::Color c = image.pixel(static_cast<int>(x), static_cast<int>(y));
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// Mostly the pressed blue (an edge pixel shares some of its area with the outline).
bool settingsBluish(const gfx::Image& image, double x, double y)
{
    const gfx::Color c = image.pixel(static_cast<int>(x), static_cast<int>(y));
    return c.alpha() > 0.9 && c.blue() - c.red() > 0.4;
}

// The network status the service sees, for one test.
class SettingsNetwork {
public:
    explicit SettingsNetwork(int status) { net::Reachability::setForcedStatus(status); }
    ~SettingsNetwork() { net::Reachability::setForcedStatus(std::nullopt); }
    SettingsNetwork(const SettingsNetwork&) = delete;
    SettingsNetwork& operator=(const SettingsNetwork&) = delete;
};

// Points the start-up configuration's management site at a loopback site while it lives.
class SettingsSiteConfiguration {
public:
    explicit SettingsSiteConfiguration(const kvtest::ManagementSite& site)
    {
        apptest::ShellEnvironment::get().writeBundlePlist(
            "<dict><key>Configure</key><dict><key>Release</key><false/><key>MGTTestSite</key><string>" +
            site.url("/mgt/") + "</string></dict></dict>");
    }
    ~SettingsSiteConfiguration()
    {
        apptest::ShellEnvironment::get().writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
    }
    SettingsSiteConfiguration(const SettingsSiteConfiguration&) = delete;
    SettingsSiteConfiguration& operator=(const SettingsSiteConfiguration&) = delete;
};

// The home screen with the settings sheet opened from the dock as the user opens it; the
// service's management site is a loopback site of the test.
class SettingsSheet : public ::testing::Test {
protected:
    SettingsSheet() { app_.showHome(); }
    ~SettingsSheet() override
    {
        if (const auto root = app_->rootViewController(); root && root->presentedViewController()) {
            root->dismissViewControllerAnimatedcompletion(false);
        }
        ui::AlertView::removeAll();
        // Delayed work (HUD hides, version results) ends inside this test.
        clock_->advance(5);
        dispatch::drainMain();
    }

    void settle(double seconds = 1)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
        for (const auto& window : ui::Application::shared().windows()) window->layoutIfNeeded();
    }
    std::shared_ptr<ZKHomeViewController> home() const
    {
        return std::dynamic_pointer_cast<ZKHomeViewController>(app_->rootViewController());
    }
    std::shared_ptr<ui::NavigationController> sheet() const
    {
        return std::dynamic_pointer_cast<ui::NavigationController>(app_->rootViewController()->presentedViewController());
    }
    std::shared_ptr<ZKSettingViewController> open()
    {
        ui::Application::shared().tapView(*home()->dockView()->composeView()->btns().front());
        settle();
        const auto navigation = sheet();
        EXPECT_TRUE(navigation);
        return navigation ? std::dynamic_pointer_cast<ZKSettingViewController>(navigation->viewControllers().front())
                          : nullptr;
    }
    std::shared_ptr<SettingBaseCell> cellAt(ZKSettingViewController& settings, ui::IndexPath indexPath)
    {
        return std::dynamic_pointer_cast<SettingBaseCell>(settings.tableView()->cellForRowAtIndexPath(indexPath));
    }
    void tapRow(ZKSettingViewController& settings, ui::IndexPath indexPath)
    {
        const auto cell = cellAt(settings, indexPath);
        ASSERT_TRUE(cell);
        // At the left of the row, away from its accessory.
        const gfx::Rect frame = cell->convertRectTo(cell->bounds(), nullptr);
        ui::Application::shared().tap({frame.minX() + 60, frame.midY()});
    }
    bool hudShows(const std::string& text) const
    {
        for (const auto& view : app_->window()->subviews()) {
            const auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(view);
            if (hud && hud->isShowing() && hud->labelText() == text) return true;
        }
        return false;
    }

    kvtest::ManagementSite site_;
    SettingsSiteConfiguration configuration_{site_};
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    apptest::LaunchedApp app_;
};

// The rows by section with their titles and arrows, and what a tap on each opens: the pages on
// the sheet's own stack (the privacy page among them), the confirmation of the clearing.
TEST_F(SettingsSheet, RowsAndWhatEachOpens)
{
    SettingsNetwork network(0);
    const auto settings = open();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(app_->globalButton()->isHidden());
    struct Case {
        ui::IndexPath row;
        const char* key;
        bool arrow;
        const char* pushed;  // the class on top afterwards; null: the sheet stays on top
    };
    const Case cases[] = {
        {{0, 0}, "STR_Setting_Vibra_Sound", true, "WarnSettingViewController"},
        {{0, 1}, "STR_Setting_Secure_Privacy", true, "PrivacyViewController"},
        {{1, 0}, "STR_Setting_Update", false, nullptr},
        {{1, 1}, "STR_Setting_Feedback", true, "FeedbackViewController"},
        {{1, 2}, "STR_Setting_Clean_Record", true, nullptr},
        {{2, 0}, "STR_Setting_About", true, "ZKAboutViewController"},
    };
    EXPECT_EQ(settings->tableView()->numberOfSections(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto cell = cellAt(*settings, c.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->leftLabel()->text(), settingsText(c.key));
        EXPECT_EQ(std::dynamic_pointer_cast<ui::ImageView>(cell->CSAccessoryView()) != nullptr, c.arrow);
        tapRow(*settings, c.row);
        settle();
        const auto top = sheet()->topViewController();
        EXPECT_STREQ(top->className(), c.pushed ? c.pushed : "ZKSettingViewController");
        if (c.pushed) sheet()->popViewControllerAnimated(false);
        // The clearing row asks first.
        const auto& confirmation = settings->alertView();
        EXPECT_EQ(confirmation && confirmation->isVisible(), std::string_view(c.key) == "STR_Setting_Clean_Record");
        if (confirmation && confirmation->isVisible()) {
            EXPECT_EQ(confirmation->title(), settingsText("STR_Setting_ClearAllNotePrompt"));
            EXPECT_EQ(confirmation->buttonTitleAtIndex(confirmation->cancelButtonIndex()),
                      settingsText("STR_About_Cancel"));
            EXPECT_EQ(confirmation->buttonTitleAtIndex(confirmation->firstOtherButtonIndex()),
                      settingsText("STR_About_OK"));
            ui::Application::shared().tapView(*confirmation->buttons().at(confirmation->cancelButtonIndex()));
        }
        // Past any HUD the row showed (it takes the touches while it shows).
        settle(2);
    }
    EXPECT_EQ(settings->logoutButton()->titleForState(ui::ControlStateNormal),
              settingsText("STR_Setting_Logout_Btn_Title"));
}

// Taps just inside each edge of the sheet leave it open; just outside, it closes, its window
// recognizer goes, and once the sheet is gone the quick-action button shows again.
TEST_F(SettingsSheet, ATapOutsideClosesAndOneInsideDoesNot)
{
    struct Case {
        const char* edge;
        double dx, dy;  // from the sheet's frame: fractions 0..1, or beyond for outside
        bool inside;
    };
    const Case cases[] = {
        {"top inside", 0.5, 0.002, true},     {"top outside", 0.5, -0.01, false},
        {"bottom inside", 0.01, 0.998, true}, {"bottom outside", 0.5, 1.01, false},
        {"left inside", 0.002, 0.93, true},   {"left outside", -0.01, 0.5, false},
        {"right inside", 0.998, 0.93, true},  {"right outside", 1.01, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        std::weak_ptr<ZKSettingViewController> weak;
        {
            const auto settings = open();
            ASSERT_TRUE(settings);
            weak = settings;
            const auto& view = sheet()->view();
            const gfx::Rect frame = view->convertRectTo(view->bounds(), nullptr);
            ASSERT_EQ(frame.width(), 420);
            ui::Application::shared().tap(
                {frame.minX() + frame.width() * c.dx, frame.minY() + frame.height() * c.dy});
            settle();
            EXPECT_EQ(sheet() != nullptr, c.inside);
            EXPECT_EQ(settings->recognizer() != nullptr, c.inside);
            if (c.inside) {
                EXPECT_STREQ(sheet()->topViewController()->className(), "ZKSettingViewController");
                settings->close();
                settle();
            }
        }
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(app_->globalButton()->isHidden());
        for (const auto& recognizer : app_->window()->gestureRecognizers()) {
            EXPECT_NE(recognizer->delegate(), weak.lock());
        }
    }
}

// The logout button takes the sheet's window recognizer away before the logout starts.
TEST_F(SettingsSheet, LogoutTakesTheWindowRecognizerAway)
{
    const auto settings = open();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->recognizer());
    const ui::GestureRecognizer* recognizer = settings->recognizer().get();
    const auto table = settings->tableView();
    table->setContentOffset({0, table->contentSize().height - table->bounds().height()});
    settle();
    ui::Application::shared().tapView(*settings->logoutButton());
    EXPECT_FALSE(settings->recognizer());
    for (const auto& installed : app_->window()->gestureRecognizers()) EXPECT_NE(installed.get(), recognizer);
    EXPECT_TRUE(hudShows(settingsText("STR_PUBLIC_Logout")));
    for (int i = 0; i < 500 && !app_->isLoginRoot(); ++i) {
        clock_->advance(0.1);
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(app_->isLoginRoot());
}

// The version check against the management site: no network says so and asks nothing; a
// second tap while the spinner turns sends no second request; the result replaces the spinner
// for a current version, a newer one and a failed check.
class SettingsVersionCheck : public SettingsSheet {
protected:
    static constexpr const char* kPollPath = "/module/MobileChannel/";

    int polls() const
    {
        int n = 0;
        for (const auto& r : site_.requests()) n += r.path == kPollPath;
        return n;
    }
    static std::string pollReply(const std::string& version)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><mobile-version><return>0</return><action>poll</action>"
               "<os>ipad</os><ver>" + version + "</ver><must-upgrade>0</must-upgrade></mobile-version>";
    }
};

TEST_F(SettingsVersionCheck, NoNetworkAsksNothing)
{
    SettingsNetwork network(0);
    const auto settings = open();
    ASSERT_TRUE(settings);
    tapRow(*settings, {1, 0});
    dispatch::drainMain();
    EXPECT_TRUE(hudShows(settingsText("STR_PUBLIC_NetDisabled")));
    EXPECT_FALSE(cellAt(*settings, {1, 0})->CSAccessoryView());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(polls(), 0);
}

TEST_F(SettingsVersionCheck, OneCheckAtATimeAndItsResultReplacesTheSpinner)
{
    SettingsNetwork network(2);
    const struct {
        const char* name;
        kvtest::MgtSiteReply reply;
        const char* result;
    } cases[] = {
        {"the running version", kvtest::MgtSiteReply::xml(pollReply("2.1.1")), "STR_Setting_New1"},
        {"a newer version", kvtest::MgtSiteReply::xml(pollReply("9.0.0")), "STR_Setting_New1"},
        {"a failed check", kvtest::MgtSiteReply::xml(pollReply("9.0.0"), 404), "STR_PUBLIC_AppVersionUpdateError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::MgtSiteReply slow = c.reply;
        slow.delaySeconds = 0.3;
        site_.setReply(kPollPath, slow);
        const auto settings = open();
        ASSERT_TRUE(settings);
        const int before = polls();
        tapRow(*settings, {1, 0});
        dispatch::drainMain();
        const auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(cellAt(*settings, {1, 0})->CSAccessoryView());
        ASSERT_TRUE(spinner);
        EXPECT_TRUE(spinner->isAnimating());
        // A second tap while it turns.
        tapRow(*settings, {1, 0});
        dispatch::drainMain();
        EXPECT_EQ(cellAt(*settings, {1, 0})->CSAccessoryView(), spinner);

        std::shared_ptr<ui::Label> result;
        const bool shown = kvtest::pumpUntil(
            [&] {
                clock_->advance(0.05);
                result = std::dynamic_pointer_cast<ui::Label>(cellAt(*settings, {1, 0})->CSAccessoryView());
                return result != nullptr;
            },
            20);
        ASSERT_TRUE(shown);
        EXPECT_EQ(result->text(), settingsText(c.result));
        EXPECT_FALSE(spinner->isAnimating());
        EXPECT_EQ(polls(), before + 1);
        ui::AlertView::removeAll();
        settings->close();
        settle();
    }
}

// Cancelling the clearing does nothing; confirming it posts the notice from the clearing's own
// thread and shows the success picture only once the clearing has ended, however long it takes.
TEST_F(SettingsSheet, ClearingEveryRecord)
{
    const auto settings = open();
    ASSERT_TRUE(settings);
    auto& app = ui::Application::shared();
    apptest::Recorder recorder;
    tapRow(*settings, {1, 2});
    settle();
    ASSERT_TRUE(settings->alertView());
    app.tapView(*settings->alertView()->buttons().at(settings->alertView()->cancelButtonIndex()));
    settle();
    EXPECT_EQ(recorder.count("kCleanAllRecordNotification"), 0);
    const auto none = ui::ProgressHUD::HUDForView(*app_->window());
    EXPECT_FALSE(none && none->isShowing());

    // A slow clearing: an observer holds the clearing's thread until the test lets it go.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<int> posted{0};
        std::atomic<bool> offMain{false};
        void release()
        {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    auto hold = std::make_shared<Hold>();
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(hold.get(), [hold](const ns::Notification&) {
        hold->offMain = !dispatch::isMainThread();
        ++hold->posted;
        std::unique_lock lock(hold->mutex);
        hold->changed.wait(lock, [&] { return hold->released; });
    }, "kCleanAllRecordNotification");
    struct Release {
        std::shared_ptr<Hold> hold;
        ~Release()
        {
            hold->release();
            ns::NotificationCenter::defaultCenter().removeObserver(hold.get());
        }
    } release{hold};

    tapRow(*settings, {1, 2});
    settle();
    app.tapView(*settings->alertView()->buttons().at(settings->alertView()->firstOtherButtonIndex()));
    dispatch::drainMain();
    const auto hud = app_->globalHUD();
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(hud->mode(), ui::ProgressHUDMode::Indeterminate);
    EXPECT_EQ(hud->labelText(), settingsText("STR_Setting_Delete"));
    ASSERT_TRUE(kvtest::pumpUntil([&] { return hold->posted.load() == 1; }, 10));
    EXPECT_TRUE(hold->offMain);
    settle(2);
    EXPECT_EQ(hud->mode(), ui::ProgressHUDMode::Indeterminate);

    hold->release();
    ASSERT_TRUE(kvtest::pumpUntil([&] { return hud->mode() == ui::ProgressHUDMode::CustomView; }, 10));
    EXPECT_EQ(hud->labelText(), "");
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(hud->customView()));
    EXPECT_TRUE(hud->isShowing());
    settle(1.5);
    EXPECT_FALSE(hud->isShowing());
}

// A finger on a row paints it blue (the cell's own delay is off: only the table's short wait
// for a drag comes first), and white again when it lifts or the touch is cancelled; rounded
// corners stay rounded while pressed.
TEST_F(SettingsSheet, APressedRowIsBlueUntilTheTouchEnds)
{
    SettingsNetwork network(0);  // the version row's tap then only shows a HUD
    const auto settings = open();
    ASSERT_TRUE(settings);
    constexpr std::uint32_t kBlue = 0x167EFB, kWhite = 0xFEFEFE;
    const struct {
        ui::IndexPath row;
        ui::TouchPhase end;
        bool roundTop, roundBottom;
    } cases[] = {
        {{0, 0}, ui::TouchPhase::Cancelled, true, false},
        {{1, 1}, ui::TouchPhase::Cancelled, false, false},
        {{1, 2}, ui::TouchPhase::Cancelled, false, true},
        {{1, 0}, ui::TouchPhase::Ended, true, false},
        {{2, 0}, ui::TouchPhase::Cancelled, true, true},
    };
    auto& app = ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row.section) + "." + std::to_string(c.row.row));
        const auto cell = cellAt(*settings, c.row);
        ASSERT_TRUE(cell);
        const gfx::Rect frame = cell->convertRectTo(cell->bounds(), nullptr);
        const gfx::Point finger{frame.minX() + 60, frame.midY()};
        ASSERT_TRUE(app.sendTouch(ui::TouchPhase::Began, finger));
        settle(ui::ScrollView::kContentTouchDelay);
        gfx::Image row = ui::Renderer::renderView(*cell);
        EXPECT_EQ(settingsPixel(row, 200, 22), kBlue);
        // The corner pixels at the outline: outside a rounded corner nothing blue is drawn. (A
        // row above another has its separator along the bottom.)
        EXPECT_EQ(settingsBluish(row, 21, 0), !c.roundTop);
        if (c.row.row == settings->tableView()->numberOfRowsInSection(c.row.section) - 1) {
            EXPECT_EQ(settingsBluish(row, 21, 44), !c.roundBottom);
        }
        app.sendTouch(c.end, finger);
        row = ui::Renderer::renderView(*cell);
        EXPECT_EQ(settingsPixel(row, 200, 22), kWhite);
        settle(2);
    }
}

// The alert page: one row whose switch shows the app-wide sound flag and sets it; a touch on the
// row beside the switch leaves it white.
TEST_F(SettingsSheet, AlertPageSwitchesTheMessageSound)
{
    GlobalCore::sharedInstance().setVoice(true);
    const auto settings = open();
    ASSERT_TRUE(settings);
    tapRow(*settings, {0, 0});
    settle();
    const auto page = std::dynamic_pointer_cast<WarnSettingViewController>(sheet()->topViewController());
    ASSERT_TRUE(page);
    const auto table = page->tableView();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    const auto cell = std::dynamic_pointer_cast<SettingBaseCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->leftLabel()->text(), settingsText("STR_Setting_Sound"));
    const auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell->CSAccessoryView());
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
    auto& app = ui::Application::shared();
    app.tapView(*toggle);
    settle();
    EXPECT_FALSE(GlobalCore::sharedInstance().voice());
    app.tapView(*toggle);
    settle();
    EXPECT_TRUE(GlobalCore::sharedInstance().voice());

    const gfx::Rect frame = cell->convertRectTo(cell->bounds(), nullptr);
    const gfx::Point finger{frame.minX() + 60, frame.midY()};
    ASSERT_TRUE(app.sendTouch(ui::TouchPhase::Began, finger));
    settle(ui::ScrollView::kContentTouchDelay);
    EXPECT_TRUE(cell->checked());
    EXPECT_EQ(settingsPixel(ui::Renderer::renderView(*cell), 200, 22), 0xFEFEFEu);
    app.sendTouch(ui::TouchPhase::Ended, finger);
    settle();
    EXPECT_EQ(sheet()->topViewController(), page);
}

// The about page lays its pieces out from the logo's size, top down, the subtitle at the bottom.
TEST_F(SettingsSheet, AboutPageLayout)
{
    const auto settings = open();
    ASSERT_TRUE(settings);
    tapRow(*settings, {2, 0});
    settle();
    const auto about = std::dynamic_pointer_cast<ZKAboutViewController>(sheet()->topViewController());
    ASSERT_TRUE(about);
    const gfx::Rect page = about->view()->bounds();
    const gfx::Rect logo = about->logoView()->frame();
    EXPECT_EQ(logo.size, about->logoView()->image().size());
    EXPECT_EQ(logo.minX(), std::floor((page.width() - logo.width()) / 2));
    EXPECT_EQ(logo.minY(), 30);
    const gfx::Rect name = about->nameLabel()->frame();
    const gfx::Rect version = about->versionLabel()->frame();
    EXPECT_EQ(name.minX(), logo.minX());
    EXPECT_EQ(name.width(), logo.width());
    EXPECT_EQ(name.minY(), logo.maxY() + 10);
    EXPECT_EQ(version.minX(), logo.minX());
    EXPECT_EQ(version.minY(), name.maxY() + 10);
    EXPECT_EQ(version.height(), about->versionLabel()->font().lineHeight() + 10);
    EXPECT_EQ(about->versionLabel()->text(), settingsText("STR_About_Version"));
    const gfx::Rect line = about->lineView()->frame();
    EXPECT_EQ(line, (gfx::Rect{20, version.maxY() + 10, page.width() - 40, 1}));
    EXPECT_EQ(about->serviceLabel()->frame().minY(), line.maxY() + 50);
    EXPECT_EQ(about->subtitleLabel()->frame().maxY(), page.height() - 10);
    EXPECT_EQ(about->subtitleLabel()->frame().width(), page.width());
}

// Which SIMs name a carrier: only a Chinese one (country "cn" in any case, code 460) with a
// known network code.
TEST(FeedbackCarrier, OnlyAChineseSimWithAKnownNetworkCodeNamesACarrier)
{
    const struct {
        net::CarrierInfo sim;
        std::optional<std::string> key;
    } cases[] = {
        {{}, std::nullopt},
        {{"X", "310", "05", "us", ""}, std::nullopt},
        {{"X", "460", "05", "cn", ""}, "STR_NetworkCarrier_Telecom"},
        {{"X", "460", "00", "CN", ""}, "STR_NetworkCarrier_Mobile"},
        {{"X", "460", "06", "cn", ""}, "STR_NetworkCarrier_Unicom"},
        {{"X", "460", "20", "cn", ""}, "STR_NetworkCarrier_Tietong"},
        {{"X", "460", "99", "cn", ""}, std::nullopt},
        {{"X", "461", "05", "cn", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sim.isoCountryCode + " " + c.sim.mobileCountryCode + " " + c.sim.mobileNetworkCode);
        EXPECT_EQ(FeedbackViewController::carrierKey(c.sim), c.key);
    }
}

// Sending a feedback from its page: what each situation shows, what the management site
// received (the device record decoded from the request), and whether the sheet closed or the
// page stayed with its text.
class FeedbackSending : public SettingsSheet {
protected:
    static constexpr const char* kFeedbackPath = "/mgt/feedback/UploadFeedbackRequest.json";

    ~FeedbackSending() override
    {
        sharedMGTService().startLogout();
        sharedMGTService().deleteInfoWithLoginName("feedback-user");
        net::Carrier::setCurrent({});
    }
    // The shell's management service logged in at `site`.
    static void logIn(kvtest::ManagementSite& site)
    {
        site.addAccount({"feedback-user", KArith::ComputeSHA("feedback-pw"), "fb@c1", "FB1", "Feedback"});
        auto user = std::make_shared<MGTUser>();
        user->setServiceSite(site.url("/mgt/"));
        user->setLoginName(std::string("feedback-user"));
        user->setPasswdHash(KArith::ComputeSHA("feedback-pw"));
        bool done = false;
        sharedMGTService().startLoginDelegateusingBlock(user, nullptr, [&](int, const auto&) { done = true; });
        ASSERT_TRUE(kvtest::pumpUntil([&] { return done; }, 10));
        ASSERT_EQ(sharedMGTService().status(), MGTService::kLoggedIn);
    }
    std::vector<kvtest::MgtSiteRequest> feedbacks(const kvtest::ManagementSite& site) const
    {
        std::vector<kvtest::MgtSiteRequest> found;
        for (const auto& r : site.requests()) {
            if (r.path == kFeedbackPath) found.push_back(r);
        }
        return found;
    }
    // The HUD showing `text`, if one does.
    std::shared_ptr<ui::ProgressHUD> hudWith(const std::string& text) const
    {
        for (const auto& view : app_->window()->subviews()) {
            const auto hud = std::dynamic_pointer_cast<ui::ProgressHUD>(view);
            if (hud && hud->isShowing() && hud->labelText() == text) return hud;
        }
        return nullptr;
    }
};

TEST_F(FeedbackSending, EachOutcome)
{
    enum class Login { None, Site, GoneSite };
    const struct {
        const char* name;
        int network;
        const char* text;
        bool editing;          // typed with the keyboard up
        Login login;
        int replyCode;
        const char* hud;       // the key of the HUD's text
        double yOffset;        // of that HUD
        bool sent;             // the site received the feedback
        bool closes;           // the sheet goes
        const char* content;   // what the site received
    } cases[] = {
        {"no network", 0, "hello", false, Login::Site, 0, "STR_PUBLIC_NetDisabled", -65, false, false, ""},
        {"blanks and line feeds", 2, " \n \n", false, Login::Site, 0, "STR_ASSISTANT_NOTIFY", -50, false, false, ""},
        {"blanks typed", 2, "  \n", true, Login::Site, 0, "STR_ASSISTANT_NOTIFY", -140, false, false, ""},
        {"no management login", 2, "hello", false, Login::None, 0, "STR_CommitFeedback_Failed", 0, false, false, ""},
        {"accepted", 1, "  hello\n world \t", false, Login::Site, 0, "STR_CommitFeedback_Successed", 0, true, true,
         "hello\n world"},
        {"refused by the site", 2, " hello", false, Login::Site, 200, "STR_CommitFeedback_Failed", 0, true, false,
         "hello"},
        {"site gone", 2, "hello", false, Login::GoneSite, 0, "STR_CommitFeedback_Failed", 0, false, false, ""},
    };
    auto& app = ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<kvtest::ManagementSite> gone;
        if (c.login == Login::Site) {
            logIn(site_);
        } else if (c.login == Login::GoneSite) {
            gone.emplace();
            logIn(*gone);
            gone.reset();
        }
        site_.setReply(kFeedbackPath, kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.feedback",
                                                                     "feedback/uploadfeedbackrequest", c.replyCode, "{}"));
        net::Carrier::setCurrent({"Telecom", "460", "05", "cn", ""});
        const std::size_t before = feedbacks(site_).size();
        SettingsNetwork network(c.network);
        const auto settings = open();
        ASSERT_TRUE(settings);
        tapRow(*settings, {1, 1});
        settle();
        const auto page = std::dynamic_pointer_cast<FeedbackViewController>(sheet()->topViewController());
        ASSERT_TRUE(page);
        const auto& field = page->feedbackTextField();
        if (c.editing) {
            app.tapView(*field);
            app.sendText(c.text);
            ASSERT_TRUE(field->isFirstResponder());
        } else {
            field->setText(c.text);
        }
        page->commitFeedback();
        std::shared_ptr<ui::ProgressHUD> hud;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return (hud = hudWith(settingsText(c.hud))) != nullptr; }, 15));
        if (c.yOffset != 0) {
            EXPECT_EQ(hud->yOffset(), c.yOffset);
        }
        settle();
        EXPECT_EQ(sheet() == nullptr, c.closes);
        if (!c.closes) {
            EXPECT_EQ(sheet()->topViewController(), page);
            EXPECT_EQ(field->text(), c.text);
        }
        const auto sent = feedbacks(site_);
        ASSERT_EQ(sent.size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            const auto body = nlohmann::json::parse(sent.back().body);
            EXPECT_EQ(body["app_ver"], "2.1.1");
            EXPECT_EQ(body["content"], c.content);
            const auto& device = body["device"];
            EXPECT_EQ(device["model"], "iPad");
            EXPECT_EQ(device["manufacturers"], "Apple");
            EXPECT_EQ(device["os_ver"], "8.0");
            EXPECT_EQ(device["network_type"], c.network == 1 ? "3G" : "wifi");
            EXPECT_EQ(device["network_carrier"], settingsText("STR_NetworkCarrier_Telecom"));
            EXPECT_EQ(device["screen"]["width"], 1024);
            EXPECT_EQ(device["screen"]["height"], 768);
        }
        settle(2);
        if (sheet()) settings->close();
        settle();
        sharedMGTService().startLogout();
    }
}

}  // namespace
