// The application delegate's callbacks: failure texts, version checks, the channel refresh's
// shortcuts and the rotation mirror.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "KMPObject/KMPChannel.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/MGTExtension/impl/MGTCoreData.h"
#include "app/MGTExtension/impl/MGTServiceExtension.h"
#include "app/MGTExtension/impl/MGTShortcut.h"
#include "app/Models/AppPayloads.h"
#include "app/Views/GlobalButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/audio/SystemSound.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using apptest::Recorder;

// Drives the application delegate's callbacks directly and checks what each leaves behind: the
// returned text, the notifications a Recorder collects, the alert, the shortcuts or the button's
// geometry. The delegate works on process-wide objects (the global core, the application, the
// alerts, the management service and its store), so the fixture resets the first three around each
// test, and the channel test handles the service's user and the shortcuts itself. A Recorder is
// made before the call it watches, and the state a callback reads, such as the first-login flag,
// is set before that call too.
class AppDelegate : public ::testing::Test {
protected:
    AppDelegate()
    {
        dispatch::setMainThread();
        GlobalCore::sharedInstance().resetForTesting();
        resetSoundForTesting();
        // Played after the reset and before the clearing, so the sound already exists while the
        // record of played sounds starts empty.
        playSound();  // makes the sound
        audio::SystemSound::clearPlayed();
    }
    ~AppDelegate() override
    {
        ui::AlertView::removeAll();
        ui::Application::shared().reset();
        // Work still queued for the main thread runs before the last reset, so whatever it changes
        // in the global core is wiped as well.
        dispatch::drainMain();
        GlobalCore::sharedInstance().resetForTesting();
    }

    // Members are initialised before the constructor's body, so the delegate is built before the
    // global core is reset.
    std::shared_ptr<ZKAppDelegate> delegate_ = std::make_shared<ZKAppDelegate>();
    KovaltService& service_ = KovaltService::sharedKovaltService();
};

TEST_F(AppDelegate, FailureTexts)
{
    // A null key stands for an empty result, as for 0, 19 and 20. Codes 7, 9 and 18 show the
    // numbered errors lagging the code by six: 18 gives Error12.
    const std::pair<int, const char*> cases[] = {
        {1, "STR_PUBLIC_NoneNet"}, {2, "STR_PUBLIC_NetConnectFailed"}, {3, "STR_PUBLIC_ServerVersionUpdate"},
        {4, "STR_PUBLIC_ServerDeviceUpdate"}, {6, "STR_PUBLIC_IDCDeviceMaintenance"}, {7, "STR_PUBLIC_Error1"},
        {9, "STR_PUBLIC_Error3"}, {18, "STR_PUBLIC_Error12"}, {0, nullptr}, {19, nullptr}, {20, nullptr}};
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(ZKAppDelegate::getStringWithError(AppLoginError{"error", code, nullptr}),
                  key ? apptest::tableText("31", key) : std::string())
            << code;
    }
}

// Every version check ends in one of the two names; a newer version is announced too.
TEST_F(AppDelegate, VersionChecksAlwaysAnswer)
{
    // One server answer and its expected outcome. The expected alert tag equals the version
    // status, and only status 3 leaves the user a single button.
    struct Case {
        int code;
        int verStatus;
        std::vector<std::string> names;
        bool changed;
        int alertTag;  // 0: none
        int buttons;
    };
    const Case cases[] = {
        {1, 0, {"kUpdateAppVersionError"}, false, 0, 0},
        {0, 0, {"kUpdateAppVersion"}, false, 0, 0},
        {0, 1, {"kUpdateAppVersion"}, true, 1, 2},
        {0, 2, {"kUpdateAppVersion"}, true, 2, 2},
        {0, 3, {"kUpdateAppVersion"}, false, 3, 1},
        // A status the client does not know is no answer it can show: the check failed.
        {0, 4, {"kUpdateAppVersionError"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verStatus);
        // The changed flag must not carry over: status 2 sets it, and status 3 right after expects
        // it unset.
        GlobalCore::sharedInstance().resetForTesting();
        ui::AlertView::removeAll();
        auto info = std::make_shared<KSAppVersionInfo>();
        info->setverStatus(c.verStatus);
        info->setlatestVer(std::string("9.9.9"));
        Recorder recorder;
        delegate_->kovaltServicecodeappVerInfo(service_, c.code, info);
        EXPECT_EQ(recorder.names(), c.names);
        EXPECT_EQ(GlobalCore::sharedInstance().appVersionDidChanged(), c.changed);
        const auto alert = delegate_->globalAlertView();
        if (c.alertTag == 0) continue;
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), c.alertTag);
        EXPECT_EQ(alert->numberOfButtons(), c.buttons);
    }
    Recorder recorder;
    // Goes straight to the callback that takes a result code and no version; the nonzero code must
    // still produce the error name.
    delegate_->kovaltServicecodeappVersionChangedversionalertUser(service_, 5, false, std::nullopt, false);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"kUpdateAppVersionError"});
}

// A first login makes shortcuts for the first 16 channels; a known account's refresh keeps
// every shortcut whose channel still exists, in their order.
TEST_F(AppDelegate, ChannelRefreshShortcuts)
{
    const std::string jid = "u1@c1";
    delegate_->user()->setJID(jid);
    MGTService& service = sharedMGTService();
    // The service is shared by the whole process, so its user is kept here and put back at the
    // end.
    const auto previousUser = service.user();
    service.setUser(delegate_->user());
    MGTCoreData& store = MGTCoreData::sharedMGTCoreData();
    store.setcompanyid("c1");
    std::string list;
    // The channel id and the module id differ on purpose: entry 0 has 0 and 100. The expected
    // shortcut ids start at 100, so a shortcut is identified by the module id. Doubled braces are
    // fmt's escape for literal ones.
    for (int i = 0; i < 20; ++i) list += (i ? "," : "") + fmt::format(R"({{"channelid":{},"moduleid":{},"ver":"1"}})", i, 100 + i);
    const auto parsed = KVJsonParser::objectWithData(R"({"channels_ver":"shortcut-test","channel_list":[)" + list + "]}");
    ASSERT_TRUE(parsed);
    const auto detail = std::dynamic_pointer_cast<KMPChannelListDetail>(
        dictionaryTo(parsed->dictionary(), &KMPChannelListDetail::classInfo()));
    // All 20 must be stored, or the cap of 16 would not be put to the test.
    ASSERT_EQ(store.saveChannelInfocompanyid(detail, "c1").size(), 20u);
    clearShortcutWithJID(jid);
    // Reads the shortcuts afresh on each call, in stored order; one without a channel id appears
    // as an empty string.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& s : shortcutsWithJID(jid)) out.push_back(s->channel_id().value_or(""));
        return out;
    };
    GlobalCore::sharedInstance().setFirstLogin(true);
    Recorder first;
    delegate_->serviceDidUpdateChannel(1);
    const auto made = ids();
    // Stops the test on a wrong size, since front() and back() need a non-empty vector.
    ASSERT_EQ(made.size(), 16u);
    EXPECT_EQ(made.front(), "100");
    EXPECT_EQ(made.back(), "115");
    EXPECT_TRUE(delegate_->MGTLoginOK());

    // Known account: shortcuts 105, 101 and 999 (gone from the list) in that order.
    clearShortcutWithJID(jid);
    // The vanished channel sits in the middle, so dropping it must close the gap: 105 keeps order
    // 1 and 101 moves up to 2.
    for (const int id : {105, 999, 101}) addShortcutWithChannelIDwithJID(id, jid);
    GlobalCore::sharedInstance().setFirstLogin(false);
    Recorder known;
    delegate_->serviceDidUpdateChannel(1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"105", "101"}));
    for (const auto& s : shortcutsWithJID(jid)) EXPECT_EQ(s->forder(), s->channel_id() == "105" ? 1 : 2);
    EXPECT_EQ(known.names(), std::vector<std::string>{kMGTServiceDidUpdateChannelHandledNotification});
    clearShortcutWithJID(jid);
    service.setUser(previousUser);
}

}  // namespace

namespace {

// Turning between the landscape orientations mirrors the quick-action button through
// (384, 512), turning it by a half turn only while its broadcast item shows.
TEST_F(AppDelegate, RotationMirrorsTheQuickActionButton)
{
    struct Case {
        bool broadcastShown;
        int orientation;  // the application is at 3
        gfx::Point center;
        bool turned;
    };
    const Case cases[] = {{false, 4, {668, 824}, false}, {true, 4, {668, 824}, true}, {true, 3, {100, 200}, false}};
    for (const Case& c : cases) {
        // Set before the delegate is made, because the button's starting frame is checked for this
        // orientation. A new delegate per case also starts with an unturned button.
        ui::Application::shared().setStatusBarOrientation(3);
        auto delegate = std::make_shared<ZKAppDelegate>();
        const auto& button = delegate->globalButton();
        EXPECT_EQ(button->frame(), (gfx::Rect{20, 310, 49, 49}));  // its place in landscape right
        // Mirroring gives 2 * 384 - 100 = 668 and 2 * 512 - 200 = 824; the case that stays at
        // orientation 3 keeps (100, 200).
        button->setCenter({100, 200});
        button->brtButton()->setAlpha(c.broadcastShown ? 1 : 0);
        delegate->applicationwillChangeStatusBarOrientationduration(ui::Application::shared(), c.orientation, 0.3);
        EXPECT_EQ(button->center().x, c.center.x) << c.orientation << c.broadcastShown;
        EXPECT_EQ(button->center().y, c.center.y) << c.orientation << c.broadcastShown;
        // The transform's a is the cosine of the turn: -1 after a half turn, 1 with none.
        EXPECT_NEAR(button->transform().a, c.turned ? -1 : 1, 1e-9) << c.orientation << c.broadcastShown;
    }
}

}  // namespace
