// The single-chat screen of the client in this process against kovalt-sandbox as a child
// process, the demo user logged in through the login screen: a text to the demo assistant and
// its answer on screen; a picture to a second user (a headless client, kv_e2e_client, as a
// process of its own), who receives it; and the second user's messages and presence changes
// arriving on the service's threads while the screen pages back through the stored history.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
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
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/SandboxScreenFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kChatSandboxWait = 60;
constexpr int kChatSandboxUsers = 60;
constexpr int kLibraryAction = 2;   // "choose from the library" in the bar's picture list

// A picture of many coloured squares: its JPEG takes many transfer blocks.
gfx::Image patchwork(int width, int height)
{
    const auto context = gfx::Context::makeBitmap(gfx::Size(width, height), 1, true);
    constexpr int kSquare = 8;
    for (int y = 0; y < height; y += kSquare) {
        for (int x = 0; x < width; x += kSquare) {
            const auto shade = [&](int k) { return double((x * k + y * (k + 3)) % 251) / 250; };
            context->setFillColor(gfx::Color::rgb(shade(7), shade(11), shade(13)));
            context->fillRect(gfx::Rect(x, y, kSquare, kSquare));
        }
    }
    return context->makeImage();
}

std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SingleChatSandboxTest : public apptest::SandboxScreenTest {
protected:
    SingleChatSandboxTest() : SandboxScreenTest(kChatSandboxUsers, kChatSandboxWait) {}

    void releaseScreens() override
    {
        ui::ImagePickerController::setSource(nullptr);
        screen_.reset();
    }

    // The chat with `jid` opened in the detail pane, as the directory opens it.
    void openChat(const std::string& jid)
    {
        const auto peer = contactOnceKnown(jid);
        ASSERT_TRUE(peer) << jid;
        screen_ = openInDetail<ZKSucViewController>(ns::Value(peer));
        ASSERT_TRUE(screen_);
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

    kvdemo::ClientProcess& secondUser() { return SandboxScreenTest::secondUser(company_.users[2]); }

    const std::string assistant_ = company_.jidOf(company_.assistant());
    const std::string secondJid_ = company_.jidOf(company_.users[2]);
    std::shared_ptr<ZKSucViewController> screen_;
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

// A picture picked in the chat (the bar's picture button, "choose from the library", the picker)
// reaches the second user, who takes it: both sides store it, finished, with the bytes of the
// file the screen wrote (the picked picture scaled down), and the bubble's upload ends.
TEST_F(SingleChatSandboxTest, APictureSentToAnotherUserIsReceivedWhole)
{
    kvdemo::ClientProcess& second = secondUser();
    ASSERT_NO_FATAL_FAILURE(openChat(secondJid_));
    auto source = std::make_shared<widgettest::PickingSource>();
    source->picture = patchwork(1600, 1200);   // scaled to 768 x 576 before it is written
    ui::ImagePickerController::setSource(source);
    const std::size_t rowsBefore = screen_->dataSourceArr().size();
    const auto& bar = screen_->inputBackgroundView();
    ui::Application::shared().tapView(*bar->camera());
    ASSERT_TRUE(kvtest::pumpUntil([&] { return bar->popover() && bar->popover()->isPopoverVisible(); }, kChatSandboxWait));
    const auto library = bar->popover()->contentViewController()->view()->viewWithTag(kLibraryAction);
    ASSERT_TRUE(library);
    ui::Application::shared().tapView(*library);
    ASSERT_TRUE(kvtest::pumpUntil([&] { return screen_->dataSourceArr().size() > rowsBefore; }, kChatSandboxWait));
    const auto sent = std::dynamic_pointer_cast<CEIMSUCMsg>(screen_->dataSourceArr().back());
    ASSERT_TRUE(sent && sent->FTTask());
    const auto task = sent->FTTask();
    const std::filesystem::path path = task->FileInfo()->FilePathName();
    const std::string bytes = contents(path);
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(gfx::Image::fromFile(path).size(), gfx::Size(768, 576));
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), KSImageUserDirectory(me_, secondJid_))) << path;

    // The second user is offered it and fetches it.
    const std::string offeredPrefix = "offered " + me_ + " ";
    const auto offered = second.waitForPrefix(offeredPrefix, kChatSandboxWait);
    ASSERT_TRUE(offered) << second.ended() << ::testing::PrintToString(second.lines());
    const std::string rest = offered->substr(offeredPrefix.size());
    const std::string taskId = rest.substr(0, rest.find(' '));
    EXPECT_EQ(rest.substr(taskId.size() + 1), path.filename().string());
    second.command("receive " + taskId);
    ASSERT_TRUE(second.waitForLine("transfer " + taskId + " 2 0", kChatSandboxWait))
        << second.ended() << ::testing::PrintToString(second.lines());
    // The upload ended here too: the bubble's task is finished, and so is the stored one, beside
    // the stored message that carries it.
    EXPECT_TRUE(kvtest::pumpUntil([&] { return task->Status() == kFTStatusFinished; }, kChatSandboxWait))
        << "task status " << task->Status();
    CMobileDB& db = Database::sharedDatabase()->database();
    const auto company = CoreData::sharedCoreData()->locCorp();
    ASSERT_TRUE(company);
    std::vector<std::shared_ptr<CEIMSUCMsg>> history;
    ASSERT_TRUE(db.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&history, secondJid_, 1000, 0, 0));
    const auto it = std::find_if(history.begin(), history.end(), [&](const auto& m) { return m->Msg() == task->TaskID(); });
    ASSERT_NE(it, history.end());
    const auto stored = *it;
    EXPECT_EQ(stored->MsgSubType(), kMsgSubTypeSent);
    EXPECT_EQ(stored->Face(), kFaceImage);
    const auto storedTask = db.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(task->TaskID(), company->ObjID(), kFTFileImage);
    ASSERT_TRUE(storedTask);
    EXPECT_EQ(storedTask->Status(), kFTStatusFinished);
    EXPECT_EQ(storedTask->FileInfo()->FilePathName(), path.string());
    EXPECT_EQ(contents(path), bytes) << "the sent file stays as written";

    // What the second user stored is the file written here, byte for byte, in its own data root.
    second.skipRead();
    second.command("files " + me_);
    ASSERT_TRUE(second.waitForLine("end files", kChatSandboxWait));
    bool found = false;
    for (const auto& line : second.lines()) {
        // "files <sub type> <face> <task status> <size> <path>"; the path may hold spaces.
        std::istringstream fields(line);
        std::string word, subType, face, status, size, file;
        fields >> word >> subType >> face >> status >> size;
        std::getline(fields >> std::ws, file);
        if (word != "files" || std::filesystem::path(file).filename() != path.filename()) continue;
        found = true;
        EXPECT_EQ(subType, std::to_string(kMsgSubTypeReceived));
        EXPECT_EQ(face, std::to_string(kFaceImage));
        EXPECT_EQ(status, std::to_string(kFTStatusFinished));
        EXPECT_EQ(size, std::to_string(bytes.size()));
        EXPECT_EQ(file.rfind((root_.path() / "second").string(), 0), 0u) << file;
        EXPECT_TRUE(contents(file) == bytes) << file;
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
