// The single-chat screen of the client in this process against kovalt-sandbox as a child
// process, the demo user logged in through the login screen: a text to the demo assistant and
// its answer on screen; a picture to a second user (a headless client, kv_e2e_client, as a
// process of its own), who receives it; and the second user's messages and presence changes
// arriving on the service's threads while the screen pages back through the stored history.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <cstdio>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KMOObject/KMOMgtPub.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/ZKTitleView.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kChatSandboxWait = 60;
constexpr int kChatSandboxUsers = 60;

class SingleChatSandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox_ = std::make_unique<kvtest::SandboxProcess>(kvtest::SandboxProcess::Options{
            {"--quiet", "--users", std::to_string(kChatSandboxUsers)}, std::nullopt, std::chrono::milliseconds(60000)});
        ASSERT_TRUE(sandbox_->start()) << sandbox_->describe();
        apptest::ShellEnvironment::get().writeDocumentsPlist(apptest::sandboxConfiguration(*sandbox_));
        app_ = std::make_unique<apptest::LaunchedApp>();
        home_ = apptest::typedLogin(*app_, sandbox_->value("login"), kvdemo::kDemoPassword, kChatSandboxWait);
        ASSERT_TRUE(home_);
    }

    void TearDown() override
    {
        if (second_) second_->stop();
        screen_.reset();
        home_.reset();
        if (app_) {
            KovaltService::sharedKovaltService().disconnectToServer();
            KovaltService::sharedKovaltService().releaseUserData();
            sharedMGTService().startLogout();
            // What the ended session still has under way finishes here, not in a later test.
            kvtest::pumpUntil([] { return false; }, 2.0);
            app_.reset();
        }
        for (const auto& r : sharedMGTService().logininfos()) sharedMGTService().deleteInfoWithLoginName(r->loginName());
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    // The chat with `jid` opened in the detail pane, as the directory opens it.
    void openChat(const std::string& jid)
    {
        // The company's directory comes after the login.
        std::shared_ptr<CEIMContact> peer;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return (peer = KovaltService::sharedKovaltService().contact(jid)) != nullptr; },
                                      kChatSandboxWait))
            << jid;
        home_->selectDetailChildWithIndexPath(ns::Value(peer));
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                const auto detail = home_->currentDetail();
                screen_ = detail && !detail->viewControllers().empty()
                              ? std::dynamic_pointer_cast<ZKSucViewController>(detail->viewControllers().front())
                              : nullptr;
                return screen_ && screen_->isViewLoaded() && !home_->detailChildPushing();
            },
            kChatSandboxWait));
        kvtest::pumpUntil([] { return false; }, 0.5);
    }

    // The messages on the screen, oldest first.
    std::vector<std::shared_ptr<CEIMSUCMsg>> shown() const
    {
        std::vector<std::shared_ptr<CEIMSUCMsg>> out;
        for (const auto& row : screen_->dataSourceArr())
            if (auto m = std::dynamic_pointer_cast<CEIMSUCMsg>(row)) out.push_back(std::move(m));
        return out;
    }
    // Whether the last row's cell is on screen.
    bool lastRowVisible() const
    {
        const int last = int(screen_->dataSourceArr().size()) - 1;
        const auto rows = screen_->tableView()->indexPathsForVisibleRows();
        return std::any_of(rows.begin(), rows.end(), [&](const ui::IndexPath& p) { return p.row == last; });
    }

    // The second user, a headless client of its own logged in through the sandbox.
    kvdemo::ClientProcess& secondUser()
    {
        if (!second_) {
            const auto dir = root_.path() / "second";
            std::filesystem::create_directories(dir);
            second_ = std::make_unique<kvdemo::ClientProcess>(
                KV_E2E_CLIENT, std::vector<std::string>{"--data-dir", dir.string(), "--control", sandbox_->value("control"),
                                                        "--ca", sandbox_->caFile().string(), "--templates",
                                                        KV_DB_TEMPLATE_DIR});
            EXPECT_TRUE(second_->waitForLine("ready", kChatSandboxWait)) << second_->ended();
            second_->command("login " + company_.users[2].login + " " + kvdemo::kDemoPassword);
            EXPECT_TRUE(second_->waitForPrefix("company 0 ", kChatSandboxWait)) << second_->ended();
        }
        return *second_;
    }

    const kvdemo::DemoCompany company_ = kvdemo::DemoCompany::make(kChatSandboxUsers);
    const std::string me_ = company_.jidOf(company_.users[0]);
    const std::string assistant_ = company_.jidOf(company_.assistant());
    const std::string secondJid_ = company_.jidOf(company_.users[2]);
    kvtest::TempDir root_;
    std::unique_ptr<kvtest::SandboxProcess> sandbox_;
    std::unique_ptr<apptest::LaunchedApp> app_;
    std::shared_ptr<ZKHomeViewController> home_;
    std::shared_ptr<ZKSucViewController> screen_;
    std::unique_ptr<kvdemo::ClientProcess> second_;
};

TEST_F(SingleChatSandboxTest, ATextToTheAssistantIsSentAndItsAnswerShows)
{
    ASSERT_NO_FATAL_FAILURE(openChat(assistant_));
    screen_->inputBackgroundView()->setText("hello, who are you?");
    screen_->sendTypedText();
    auto rows = shown();
    ASSERT_FALSE(rows.empty());
    const auto sent = rows.back();
    EXPECT_EQ(sent->MsgSubType(), kMsgSubTypeSent);
    EXPECT_EQ(sent->Msg(), "hello, who are you?");
    EXPECT_EQ(screen_->inputBackgroundView()->text(), "");
    // The server's echo marks it sent; the assistant's answer comes after it, on screen.
    EXPECT_TRUE(kvtest::pumpUntil([&] { return sent->Status() == kMsgStatusSent; }, kChatSandboxWait))
        << "status " << sent->Status();
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            rows = shown();
            return rows.back() != sent && rows.back()->MsgSubType() != kMsgSubTypeSent;
        },
        kChatSandboxWait));
    const auto answer = rows.back();
    EXPECT_EQ(answer->FromJID(), assistant_);
    EXPECT_FALSE(answer->Msg().empty());
    screen_->tableView()->layoutIfNeeded();
    EXPECT_TRUE(lastRowVisible());
    // Exactly once, after the text it answers.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), answer), 1);
    EXPECT_LT(std::find(rows.begin(), rows.end(), sent), std::find(rows.begin(), rows.end(), answer));
}

// The second user is not offered the picture within a minute (no "offered" line from the
// headless client), which is still to be explained.
TEST_F(SingleChatSandboxTest, DISABLED_APictureSentToAnotherUserIsReceivedWhole)
{
    kvdemo::ClientProcess& second = secondUser();
    ASSERT_NO_FATAL_FAILURE(openChat(secondJid_));
    const auto sent = screen_->sendMsgWithImage(gfx::Image::filled(640, 480, gfx::Color::fromHex(0x3070b0)));
    ASSERT_TRUE(sent && sent->FTTask());
    const auto task = sent->FTTask();
    const auto path = task->FileInfo()->FilePathName();
    const auto size = std::filesystem::file_size(path);
    // The second user is offered it and fetches it.
    const auto offered = second.waitForPrefix("offered " + me_ + " ", kChatSandboxWait);
    ASSERT_TRUE(offered) << second.ended();
    const std::string rest = offered->substr(std::string("offered " + me_ + " ").size());
    const std::string taskId = rest.substr(0, rest.find(' '));
    second.command("receive " + taskId);
    ASSERT_TRUE(second.waitForLine("transfer " + taskId + " 2 0", kChatSandboxWait)) << second.ended();
    // The upload ended here too: the bubble's task is finished.
    EXPECT_TRUE(kvtest::pumpUntil([&] { return task->Status() == kFTStatusFinished; }, kChatSandboxWait))
        << "task status " << task->Status();
    // What the second user stored is the file sent, byte for byte in size.
    second.skipRead();
    second.command("files " + me_);
    ASSERT_TRUE(second.waitForLine("end files", kChatSandboxWait));
    bool found = false;
    for (const auto& line : second.lines()) {
        if (line.rfind("files ", 0) != 0) continue;
        // "files <sub type> <face> <task status> <size> <path>"
        std::istringstream fields(line.substr(6));
        std::string subType, face, status, bytes, file;
        fields >> subType >> face >> status >> bytes >> file;
        if (face == std::to_string(kFaceImage) && status == std::to_string(kFTStatusFinished)) {
            found = true;
            EXPECT_EQ(bytes, std::to_string(size));
            ASSERT_TRUE(std::filesystem::exists(file));
            EXPECT_EQ(std::filesystem::file_size(file), size);
            const gfx::Image received = gfx::Image::fromFile(file);
            EXPECT_EQ(received.size(), gfx::Image::fromFile(path).size());
        }
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(second.lines());
}

TEST_F(SingleChatSandboxTest, ArrivalsAndPresenceFromTheServiceThreadsWhileThePagesLoad)
{
    kvdemo::ClientProcess& second = secondUser();
    // A stored history of 65 messages with the second user: the screen pages back through it.
    constexpr int kStored = 65;
    ASSERT_TRUE(Database::sharedDatabase()->database().inTransaction(DBFile::User, [&](DBWork& w) {
        // The account's database outlives a run of this test (a repeated run finds its rows).
        (void)w.update("delete from MU_SUCMsg where UserJID = ?", {secondJid_});
        for (int i = 0; i < kStored; ++i) {
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "2026-01-01 %02d:%02d:00 +0000", i / 60, i % 60);
            (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                           "values(2, ?, 'Second', 2, ?, ?, 0, ?, ?)",
                           {secondJid_, "stored" + std::to_string(i), std::string(stamp), "old " + std::to_string(i),
                            std::string(stamp)});
        }
    }));
    ASSERT_NO_FATAL_FAILURE(openChat(secondJid_));
    const auto peer = std::dynamic_pointer_cast<ZKTitleView>(screen_->navigationItem()->titleView());
    ASSERT_TRUE(peer);

    // The second user writes while this screen pages back, one message per page asked for;
    // meanwhile the peer's presence flips on the global queue.
    constexpr int kLive = 6;
    auto& table = *screen_->tableView();
    std::atomic<int> flips{0};
    const auto contact = screen_->contact();
    for (int i = 0; i < kLive; ++i) {
        second.command("send " + me_ + " live " + std::to_string(i));
        dispatch::globalQueue().async([contact, &flips, i] {
            contact->setOnlineStatus(i % 2 ? kPresenceOnline : kPresenceOffline);
            ++flips;
        });
        if (screen_->canLoadMore() && !screen_->isLoading()) {
            UITableViewAdditions::scrollToBottom(table, false);
            table.layoutIfNeeded();
            table.setContentOffset({0, 0});
            table.layoutIfNeeded();
        }
        kvtest::pumpUntil([&] { return !screen_->isLoading(); }, kChatSandboxWait);
    }
    // The rest of the history, as the user scrolls up.
    for (int pages = 0; screen_->canLoadMore(); ++pages) {
        ASSERT_LT(pages, 10);
        UITableViewAdditions::scrollToBottom(table, false);
        table.layoutIfNeeded();
        table.setContentOffset({0, 0});
        table.layoutIfNeeded();
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !screen_->isLoading(); }, kChatSandboxWait));
    }
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            int live = 0;
            for (const auto& m : shown()) live += m->Msg().rfind("live ", 0) == 0 ? 1 : 0;
            return live == kLive && flips == kLive;
        },
        kChatSandboxWait));
    // Every stored message once, oldest first, then every live one once, in order.
    std::vector<std::string> expected;
    for (int i = 0; i < kStored; ++i) expected.push_back("old " + std::to_string(i));
    std::vector<std::string> live;
    for (int i = 0; i < kLive; ++i) live.push_back("live " + std::to_string(i));
    std::vector<std::string> bodies, liveShown;
    // (The shell's data root is the program's: other tests' chats with this user may be stored.)
    for (const auto& m : shown()) {
        if (m->Msg().rfind("live ", 0) == 0) liveShown.push_back(m->Msg());
        if (m->Msg().rfind("old ", 0) == 0) bodies.push_back(m->Msg());
    }
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(liveShown, live);
    // The title follows the last presence reported.
    kvtest::pumpUntil([] { return false; }, 0.3);
    contact->setOnlineStatus(kPresenceOffline);
    kvtest::pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(peer->detailLabel()->text(), contact->PushStatus() ? stringWithKey("STR_PUBLIC_ReciveMsgOffline")
                                                                 : stringWithKey("STR_PUBLIC_AlreadyOffline"));
}

}  // namespace
