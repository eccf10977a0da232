// The first start of a user on a fresh data folder, against loopback peers in this process: the
// management site answers the channel list while the IM login is still under way, before the
// user's database is open. The home screen's settings are mirrored into the service then (the
// room notices switch, kept in the user's database): nothing may be written to the closed file,
// and the setting must be in the database once the login has opened it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/SystemLog.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

constexpr const char* kNewcomer = "newcomer";
constexpr const char* kNewcomerJid = "newcomer@company7";
constexpr const char* kNewcomerPassword = "newcomer-secret";
constexpr const char* kChannelList = "/mgt/channel/GetChannelDetailRequest.json";

// Every line of the system log while it lives, from any thread.
class LogLines {
public:
    LogLines()
    {
        previous_ = ns::SystemLog::shared().setSink([this](ns::LogLevel, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogLines() { ns::SystemLog::shared().setSink(std::move(previous_)); }
    std::vector<std::string> containing(std::string_view text) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    std::string text() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ns::SystemLog::Sink previous_;
};

class FirstStart : public ::testing::Test {
protected:
    FirstStart()
    {
        apptest::forgetAccounts();
        // A fresh data folder for the user: no folder, no database of the account. An earlier
        // test's account may still be open: its clean-up waits on a dispatch clock that test
        // has taken away with it. A first start has no account open.
        std::filesystem::remove_all(KSHomeDirectoryForJID(kNewcomerJid, false));
        Database::sharedDatabase()->database().MU_CloseDB();
        kvtest::ImServer::Options options;
        options.accounts.push_back({kNewcomer, kNewcomerPassword, kNewcomerJid, "N7", "pip"});
        // The IM login waits (its stream head held) until the management site's answers have
        // been handled; the test then lets it go on.
        options.streamHeadDelay = std::chrono::seconds(60);
        im_ = std::make_unique<kvtest::ImServer>(options);
        im_->start();
        control_.setDefaultLocationReply(
            kvtest::ControlReply::servers(0, {{"tcp", "127.0.0.1", std::to_string(im_->port())}}, site_.url("/mgt/")));
        control_.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
        site_.addAccount({kNewcomer, KArith::ComputeSHA(kNewcomerPassword), kNewcomerJid, "N7@company7", "Newcomer"});
        site_.setReply(kChannelList, kvtest::MgtSiteReply::envelope(
                                         "kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                         R"({"channels_ver":"1","channel_list":[{"channelid":5,"moduleid":5,)"
                                         R"("ver":"1","auth":0,"win":"embed","url":"https://apps.example/5"}]})"));
        apptest::writePeersConfiguration(control_.url(), site_.url("/mgt/"), im_->caFile());
    }
    ~FirstStart() override
    {
        if (app_) {
            KovaltService::sharedKovaltService().disconnectToServer();
            KovaltService::sharedKovaltService().releaseUserData();
            sharedMGTService().startLogout();
            // The account's database closes a second after the reset, on the dispatch clock.
            (void)kvtest::pumpUntil([&] { return tick(), !Database::sharedDatabase()->database().isOpen(DBFile::User); }, 10);
            app_.reset();
        }
        apptest::forgetAccounts();
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    bool channelListAnswered() const
    {
        for (const auto& r : site_.requests()) {
            if (r.path == kChannelList && r.answered.time_since_epoch().count() != 0) return true;
        }
        return false;
    }
    // The service's own delays run on the dispatch clock, moving at about four times the real pace.
    void tick() { clock_->advance(0.02); }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::unique_ptr<kvtest::ImServer> im_;
    kvtest::ControlServer control_;
    kvtest::ManagementSite site_;
    std::unique_ptr<apptest::LaunchedApp> app_;
};

TEST_F(FirstStart, TheRoomNoticesSettingMirroredBeforeTheUsersDatabaseOpensIsStoredOnceItIs)
{
    const LogLines log;
    GlobalCore& core = GlobalCore::sharedInstance();
    app_ = std::make_unique<apptest::LaunchedApp>();
    ASSERT_FALSE(core.mucJoinAndOutNotifier());
    ASSERT_TRUE(apptest::pressLogin(*app_, kNewcomer, kNewcomerPassword));

    // The channel list is answered and handled while the IM login runs: the home screen's
    // settings are mirrored (the switch is on by default) before the user's database is open.
    ASSERT_TRUE(kvtest::pumpUntil([&] { return tick(), channelListAnswered() && core.mucJoinAndOutNotifier(); }, 30));
    EXPECT_FALSE((*app_)->IMLoginOK());
    EXPECT_FALSE(Database::sharedDatabase()->database().isOpen(DBFile::User)) << log.text();
    im_->releaseStreamHeads();

    ASSERT_TRUE(kvtest::pumpUntil([&] { return tick(), (*app_)->isHomeRoot() && (*app_)->IMLoginOK(); }, 30));
    // The user's database holds the setting (room join and leave notices on: row 5, "1").
    const auto stored = [] { return Database::sharedDatabase()->database().MU_Config_QueryDataByID(5); };
    EXPECT_TRUE(kvtest::pumpUntil([&] { return tick(), stored() == std::optional<std::string>("1"); }, 10))
        << stored().value_or("no row");
    EXPECT_EQ(KovaltService::sharedKovaltService().serviceConfig(3), 1);
    EXPECT_EQ(log.containing("statement failed"), std::vector<std::string>{});
}

}  // namespace
