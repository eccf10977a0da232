// The messages tab and the rooms tab of the client in this process against kovalt-sandbox as a
// child process, the demo user logged in through the login screen, and a second user (a headless
// client, kv_e2e_client, as a process of its own) writing to the demo user: the second user's
// messages make one row for that peer at the top of the recent list, showing the latest; and the
// second user's messages, the demo user's own send results and the notices of a room the second
// user makes, all coming from the service's threads, while both lists page back through stored
// conversations and rooms, each row listed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/MucMsgViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKMsgViewController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "app/Views/Dock/ZKDockItem.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/cells/ZKLoadMoreCell.h"
#include "app/Views/cells/ZKMsgCell.h"
#include "app/ZKAppDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/SandboxScreenFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kListSandboxWait = 60;
constexpr int kListSandboxUsers = 60;
// Stored conversations and earlier rooms: more than two pages of each list.
constexpr int kStoredPeers = 45;
constexpr int kStoredRooms = 45;
// The first colleague with a stored conversation (0 is the demo user, 1 the assistant, 2 the
// second user; 3 and 4 leave messages for the demo user to find at its login).
constexpr std::size_t kFirstStoredPeer = 5;

// The peer of a row of the chat list; empty for the load-more row.
std::string listSandboxPeer(const std::shared_ptr<ns::Object>& row)
{
    const auto chat = std::dynamic_pointer_cast<CEIMSUCMsg>(row);
    if (!chat) return {};
    const auto peer = contact(*chat);
    return peer ? peer->JID() : chat->FromJID();
}

// The store's text of minute `minute` of a day long gone.
std::string listSandboxOldStamp(int minute)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2020-01-01 %02d:%02d:00 +0000", minute / 60, minute % 60);
    return stamp;
}

class MsgListSandboxTest : public apptest::SandboxScreenTest {
protected:
    MsgListSandboxTest() : SandboxScreenTest(kListSandboxUsers, kListSandboxWait) {}

    void releaseScreens() override { chat_.reset(); }

    static CMobileDB& store() { return Database::sharedDatabase()->database(); }

    // One stored message with each of `count` colleagues from kFirstStoredPeer on, a minute apart,
    // long ago; the last colleague's at `newest` instead when given. The account's database
    // outlives a run of the test (a repeated run finds its rows): these peers' rows are replaced.
    void storeChats(int count, const std::string& newest = {})
    {
        ASSERT_TRUE(store().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                const std::string jid = peerJid(i);
                const std::string stamp = i == count - 1 && !newest.empty() ? newest : listSandboxOldStamp(i);
                (void)w.update("delete from MU_SUCMsg where UserJID = ?", {jid});
                (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                               "values(2, ?, 'Peer', 2, ?, ?, 0, ?, ?)",
                               {jid, "stored-" + std::to_string(i), stamp, "stored " + std::to_string(i), stamp});
            }
        }));
    }
    std::string peerJid(int i) const { return company_.jidOf(company_.users[kFirstStoredPeer + std::size_t(i)]); }

    // `count` earlier rooms (closed by the user), their last messages a minute apart, long ago.
    void storeEarlierRooms(int count)
    {
        ASSERT_TRUE(store().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                (void)w.update("replace into MU_MUCRoom(RoomID, AdminJID, AdminName, StartTime, EndTime, MsgStamp, Subject, "
                               "Status) values(?, ?, 'Peer', ?, ?, ?, ?, 5)",
                               {storedRoom(i), peerJid(0), listSandboxOldStamp(0), listSandboxOldStamp(i),
                                listSandboxOldStamp(i), "stored room " + std::to_string(i)});
            }
        }));
    }
    std::string storedRoom(int i) const
    {
        char id[32];
        std::snprintf(id, sizeof id, "20200101000000_9%02d_", i);
        return id + company_.users[kFirstStoredPeer].uid + "@cf." + company_.id;
    }

    // A home screen made again, as after a login: its tabs read the stored rows as they are now.
    void homeAgain()
    {
        const auto& delegate = *app_->delegate();
        delegate.window()->setRootViewController(std::make_shared<ZKHomeViewController>());
        home_ = std::dynamic_pointer_cast<ZKHomeViewController>(delegate.rootViewController());
        ASSERT_TRUE(home_);
        kvtest::pumpUntil([] { return false; }, 0.3);
        if (const auto& prompt = home_->firstLoginAlert(); prompt && prompt->isVisible()) {
            ui::Application::shared().tapView(*prompt->buttons().at(1));
        }
    }
    // The tab of a dock item, made on its first choice; the messages tab chosen again after.
    template <class Tab>
    std::shared_ptr<Tab> tabOf(ZKDockPlace place)
    {
        home_->selectChildWithItem(dockItemAt(place));
        home_->selectChildWithItem(dockItemAt(ZKDockPlace::Messages));
        for (const auto& child : home_->allChilds()) {
            const auto& screens = child.second->viewControllers();
            if (screens.empty()) continue;
            if (auto tab = std::dynamic_pointer_cast<Tab>(screens.front())) {
                tab->view()->layoutIfNeeded();
                return tab;
            }
        }
        return nullptr;
    }

    // The chat with the second user opened in the detail pane, as the directory opens it.
    void openChat()
    {
        const auto peer = contactOnceKnown(secondJid_);
        ASSERT_TRUE(peer);
        chat_ = openInDetail<ZKSucViewController>(ns::Value(peer));
        ASSERT_TRUE(chat_);
    }

    kvdemo::ClientProcess& secondUser() { return SandboxScreenTest::secondUser(company_.users[2]); }

    // The peers of the chat list, top down.
    std::vector<std::string> chatPeers() const
    {
        std::vector<std::string> out;
        for (const auto& row : messages_->SucMsgArr()) {
            if (std::string peer = listSandboxPeer(row); !peer.empty()) out.push_back(std::move(peer));
        }
        return out;
    }
    // The row of the chat with `peer`; null when none is listed.
    std::shared_ptr<CEIMSUCMsg> chatWith(const std::string& peer) const
    {
        for (const auto& row : messages_->SucMsgArr()) {
            if (listSandboxPeer(row) == peer) return std::static_pointer_cast<CEIMSUCMsg>(row);
        }
        return nullptr;
    }
    static std::vector<std::string> ids(const MucMsgViewController::RoomArray& rooms)
    {
        std::vector<std::string> out;
        for (const auto& room : rooms) out.push_back(room->RoomID());
        return out;
    }

    // Brings the chat list's load-more row into view, as the user scrolling down does; nothing
    // while a page is on its way or when none is left.
    void pageChats()
    {
        if (!messages_->chatCanLoadMore() || messages_->isChatLoading()) return;
        auto& table = *messages_->chatView();
        table.setContentOffset({0, 0});
        table.layoutIfNeeded();
        UITableViewAdditions::scrollToBottom(table, false);
        table.layoutIfNeeded();
    }
    void pageRooms()
    {
        if (rooms_->isAllLoaded() || rooms_->isLoading()) return;
        auto& table = *rooms_->tableView();
        table.setContentOffset({0, 0});
        table.layoutIfNeeded();
        const int last = table.numberOfSections() - 1;
        table.scrollToRowAtIndexPathatScrollPositionanimated({last, table.numberOfRowsInSection(last) - 1},
                                                             ui::TableViewScrollPosition::Bottom, false);
        table.layoutIfNeeded();
    }
    bool pagesArrived()
    {
        return kvtest::pumpUntil([&] { return !messages_->isChatLoading() && !rooms_->isLoading(); }, kListSandboxWait);
    }

    const std::string secondJid_ = company_.jidOf(company_.users[2]);
    std::shared_ptr<ZKSucViewController> chat_;
    std::shared_ptr<ZKMsgViewController> messages_;
    std::shared_ptr<MucMsgViewController> rooms_;
};

TEST_F(MsgListSandboxTest, TheSecondUsersMessagesMakeOneRowForThePeerAtTheTop)
{
    // Another colleague's conversation is newer than any stored with the second user: it is
    // listed above the second user's at first. (The messages left for the demo user may come
    // in while the test runs, each to the top.)
    ASSERT_NO_FATAL_FAILURE(storeChats(1, DBStoredTextOfNow()));
    ASSERT_NO_FATAL_FAILURE(homeAgain());
    messages_ = tabOf<ZKMsgViewController>(ZKDockPlace::Messages);
    ASSERT_TRUE(messages_);
    const auto place = [](const std::vector<std::string>& peers, const std::string& peer) {
        return std::find(peers.begin(), peers.end(), peer) - peers.begin();
    };
    const auto before = chatPeers();
    ASSERT_LT(place(before, peerJid(0)), place(before, secondJid_)) << ::testing::PrintToString(before);

    kvdemo::ClientProcess& second = secondUser();
    // Told apart from what an earlier run of the test left.
    const std::string run = std::to_string(std::time(nullptr));
    const std::vector<std::string> texts = {"first " + run, "second " + run, "third " + run};
    for (const std::string& text : texts) second.command("send " + me_ + " " + text);
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            const auto row = chatWith(secondJid_);
            return row && row->Msg() == texts.back();
        },
        kListSandboxWait));

    // One row for the peer, above every row listed before it wrote.
    const auto peers = chatPeers();
    EXPECT_EQ(std::count(peers.begin(), peers.end(), secondJid_), 1);
    EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), peers.size()) << ::testing::PrintToString(peers);
    const auto top = place(peers, secondJid_);
    for (const std::string& peer : before) {
        if (peer != secondJid_) {
            EXPECT_LT(top, place(peers, peer)) << peer;
        }
    }
    // Its row on screen shows the latest message.
    auto& table = *messages_->chatView();
    table.setContentOffset({0, 0});
    table.layoutIfNeeded();
    const auto cell = std::dynamic_pointer_cast<ZKMsgCell>(table.cellForRowAtIndexPath({0, int(top)}));
    ASSERT_TRUE(cell);
    EXPECT_NE(cell->contentLabel()->html().find(texts.back()), std::string::npos) << cell->contentLabel()->html();
}

TEST_F(MsgListSandboxTest, ArrivalsSendResultsAndRoomNoticesWhileBothListsPage)
{
    ASSERT_NO_FATAL_FAILURE(storeChats(kStoredPeers));
    ASSERT_NO_FATAL_FAILURE(storeEarlierRooms(kStoredRooms));
    ASSERT_NO_FATAL_FAILURE(homeAgain());
    rooms_ = tabOf<MucMsgViewController>(ZKDockPlace::Rooms);
    messages_ = tabOf<ZKMsgViewController>(ZKDockPlace::Messages);
    ASSERT_TRUE(rooms_ && messages_);
    ASSERT_TRUE(messages_->chatCanLoadMore());
    ASSERT_FALSE(rooms_->isAllLoaded());

    // The second user makes a room with the demo user in it; the demo user's own texts go from
    // the chat with the second user.
    kvdemo::ClientProcess& second = secondUser();
    ASSERT_NO_FATAL_FAILURE(openChat());
    char made[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(made, sizeof made, "%Y%m%d%H%M%S", std::gmtime(&now));
    const std::string room = std::string(made) + "_123_" + company_.users[2].uid + "@cf." + company_.id;
    second.command("createroom " + room + " " + me_);
    ASSERT_TRUE(secondSaysLine("roomcreated " + room + " 0")) << second.ended();
    // The room's messages reach the members who have come in.
    ASSERT_TRUE(secondSaysLine("entered " + room + " " + me_)) << second.ended();

    // One of each per round, while each list asks for a page.
    constexpr int kRounds = 6;
    const std::string run = std::to_string(now);
    std::vector<std::shared_ptr<CEIMSUCMsg>> sent;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        second.command("send " + me_ + " live " + std::to_string(i) + " " + run);
        second.command("room " + room + " room " + std::to_string(i) + " " + run);
        chat_->inputBackgroundView()->setText("mine " + std::to_string(i) + " " + run);
        chat_->sendTypedText();
        for (const auto& row : chat_->dataSourceArr()) {
            const auto m = std::dynamic_pointer_cast<CEIMSUCMsg>(row);
            if (m && m->MsgSubType() == kMsgSubTypeSent && m->Msg() == "mine " + std::to_string(i) + " " + run) sent.push_back(m);
        }
        pageChats();
        pageRooms();
        ASSERT_TRUE(pagesArrived());
    }
    ASSERT_EQ(sent.size(), std::size_t(kRounds));
    // Everything has come: the texts are sent, the second user's last word is its row's and the
    // room's messages are stored.
    EXPECT_TRUE(kvtest::pumpUntil(
        [&] { return std::all_of(sent.begin(), sent.end(), [](const auto& m) { return m->Status() == kMsgStatusSent; }); },
        kListSandboxWait));
    second.command("send " + me_ + " last " + run);
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            const auto row = chatWith(secondJid_);
            return row && row->Msg() == "last " + run;
        },
        kListSandboxWait));
    int roomMessages = 0;
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            (void)store().inDatabase(DBFile::User, [&](DBWork& w) {
                auto rs = w.query("select count(*) from MU_MUCMsg where RoomID = ? and Msg like ?", {room, "room %"});
                if (rs.next()) roomMessages = int(rs.intForColumnIndex(0));
            });
            return roomMessages == kRounds;
        },
        kListSandboxWait))
        << roomMessages;
    // (The demo company's own rooms run too.)
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            const auto running = ids(rooms_->activeMucArray());
            return std::find(running.begin(), running.end(), room) != running.end();
        },
        kListSandboxWait));

    // The rest of both lists, as the user scrolls down.
    for (int pages = 0; messages_->chatCanLoadMore() || !rooms_->isAllLoaded(); ++pages) {
        ASSERT_LT(pages, 10);
        pageChats();
        pageRooms();
        ASSERT_TRUE(pagesArrived());
    }

    // Every peer once, every stored conversation reached.
    const auto peers = chatPeers();
    EXPECT_EQ(std::set<std::string>(peers.begin(), peers.end()).size(), peers.size()) << ::testing::PrintToString(peers);
    EXPECT_EQ(std::count(peers.begin(), peers.end(), secondJid_), 1);
    for (int i = 0; i < kStoredPeers; ++i) EXPECT_EQ(std::count(peers.begin(), peers.end(), peerJid(i)), 1) << peerJid(i);
    EXPECT_FALSE(std::dynamic_pointer_cast<ZKLoadMoreCell>(messages_->SucMsgArr().back()));
    // Every room once: the second user's running, every stored one among the earlier rooms.
    const auto running = ids(rooms_->activeMucArray());
    const auto earlier = ids(rooms_->inactiveMucArray());
    std::set<std::string> all(running.begin(), running.end());
    all.insert(earlier.begin(), earlier.end());
    EXPECT_EQ(all.size(), running.size() + earlier.size())
        << ::testing::PrintToString(running) << ::testing::PrintToString(earlier);
    EXPECT_EQ(std::count(running.begin(), running.end(), room), 1) << ::testing::PrintToString(running);
    for (int i = 0; i < kStoredRooms; ++i)
        EXPECT_EQ(std::count(earlier.begin(), earlier.end(), storedRoom(i)), 1) << storedRoom(i);
    EXPECT_EQ(rooms_->tableView()->numberOfSections(), 2);
}

}  // namespace
