// The room chat screen of the client in this process against kovalt-sandbox as a child process,
// the demo user logged in through the login screen, in the seeded room "Design review" (the demo
// user, the assistant and a second user among its members): the second user (a headless client,
// kv_e2e_client, as a process of its own) writes to the room and the open screen shows it; a
// text typed on the screen reaches the second user; the assistant named in the room answers on
// screen; and room messages, member notices and status changes arrive on the service's threads
// while the screen pages back through the room's stored history.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "MgtService/MGTService.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKMucViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/AppPayloads.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "app/Views/cells/MucMsgCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/categories/UITableViewAdditions.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/SandboxScreenFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoCompany.h"

namespace {

constexpr double kRoomSandboxWait = 60;
constexpr int kRoomSandboxUsers = 60;

// A tag no earlier run of this program wrote: the account's database outlives a test (a
// repeated run finds the rows of the one before).
std::string roomRunTag()
{
    static int runs = 0;
    return std::to_string(::getpid()) + "." + std::to_string(++runs);
}

class RoomChatSandboxTest : public apptest::SandboxScreenTest {
protected:
    RoomChatSandboxTest() : SandboxScreenTest(kRoomSandboxUsers, kRoomSandboxWait) {}

    void SetUp() override
    {
        SandboxScreenTest::SetUp();
        if (HasFatalFailure()) return;
        // The room, running here once the server's room list was reconciled.
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                const auto store = CoreData::sharedCoreData();
                room_ = store->roomIsOpen() ? store->fetchMUCRoomcheckDB(roomJid_, true) : nullptr;
                return room_ && room_->Status() == kRoomStatusIn;
            },
            kRoomSandboxWait))
            << "room status " << (room_ ? room_->Status() : -1);
        // The room's rows of an earlier run go: the sandbox, started anew, hands out the same
        // message ids again, which the service would take for messages it holds already.
        ASSERT_TRUE(Database::sharedDatabase()->database().inTransaction(
            DBFile::User, [&](DBWork& w) { (void)w.update("delete from MU_MUCMsg where RoomID = ?", {roomJid_}); }));
    }

    void releaseScreens() override
    {
        screen_.reset();
        room_.reset();
    }

    // The room's screen opened in the detail pane, as the rooms tab opens it, and the room
    // joined (the server has this user in the room: live messages are stored as they come).
    void openRoom()
    {
        screen_ = openInDetail<ZKMucViewController>(ns::Value(std::static_pointer_cast<ns::Object>(room_)));
        ASSERT_TRUE(screen_);
        ASSERT_TRUE(kvtest::pumpUntil([&] { return isContactInTheRoom(*room_, me_) == kRoomPresenceIn; }, kRoomSandboxWait))
            << "presence " << isContactInTheRoom(*room_, me_);
        // The room's history the join brings is stored and shown before the test goes on.
        const auto& seeded = company_.room(roomJid_)->history;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return shownWith(seeded.back().text).size() == 1; }, kRoomSandboxWait));
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !screen_->isLoading(); }, kRoomSandboxWait));
    }

    // The messages on the screen, oldest first.
    std::vector<std::shared_ptr<CEIMMUCMsg>> shown() const
    {
        std::vector<std::shared_ptr<CEIMMUCMsg>> out;
        for (const auto& row : screen_->dataSourceArr())
            if (auto m = std::dynamic_pointer_cast<CEIMMUCMsg>(row)) out.push_back(std::move(m));
        return out;
    }
    std::vector<std::shared_ptr<CEIMMUCMsg>> shownWith(const std::string& text) const
    {
        std::vector<std::shared_ptr<CEIMMUCMsg>> out;
        for (auto& m : shown())
            if (m->Msg() == text) out.push_back(std::move(m));
        return out;
    }
    // The texts on screen that begin with `prefix`, in screen order.
    std::vector<std::string> shownTexts(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& m : shown())
            if (m->Msg().rfind(prefix, 0) == 0) out.push_back(m->Msg());
        return out;
    }
    // How many stored messages of the room say exactly `text`.
    long storedCount(const std::string& text) const
    {
        std::vector<std::shared_ptr<CEIMMUCMsg>> rows;
        Database::sharedDatabase()->database().MU_MUCMsg_QueryDataroomID(rows, roomJid_);
        return std::count_if(rows.begin(), rows.end(), [&](const auto& m) { return m->Msg() == text; });
    }
    // The bubble cell of the last row, laid out on screen; null when it is not on screen.
    std::shared_ptr<MucMsgCell> lastBubble() const
    {
        auto& table = *screen_->tableView();
        table.layoutIfNeeded();
        const int last = int(screen_->dataSourceArr().size()) - 1;
        auto cell = last < 0 ? nullptr : std::dynamic_pointer_cast<MucMsgCell>(table.cellForRowAtIndexPath({1, last}));
        if (cell) cell->layoutIfNeeded();
        return cell;
    }
    // Scrolls the table to its top, as the user does to see older messages: the load-more
    // row shows and asks for the next page.
    void scrollToTop()
    {
        auto& table = *screen_->tableView();
        UITableViewAdditions::scrollToBottom(table, false);
        table.layoutIfNeeded();
        table.setContentOffset({0, 0});
        table.layoutIfNeeded();
    }

    // What the screen shows and the store holds of the room, for a failure's message.
    std::string said() const
    {
        std::string out = "shown:";
        for (const auto& m : shown()) out += "\n  " + m->FromUID() + " " + std::to_string(m->MsgSubType()) + " " + m->Msg();
        std::vector<std::shared_ptr<CEIMMUCMsg>> rows;
        Database::sharedDatabase()->database().MU_MUCMsg_QueryDataroomID(rows, roomJid_);
        out += "\nstored:";
        for (const auto& m : rows) out += "\n  " + m->FromUID() + " " + std::to_string(m->MsgSubType()) + " " + m->Msg();
        return out;
    }

    // The second user, a headless client of its own logged in through the sandbox, its room
    // list downloaded.
    kvdemo::ClientProcess& secondUser() { return SandboxScreenTest::secondUser(secondUser_, "rooms 0 "); }
    // The second user's stored messages of the room: "<sender uid> <text>" each.
    std::vector<std::string> secondRoomHistory()
    {
        second_->skipRead();
        second_->command("roomhistory " + roomJid_);
        std::vector<std::string> rows;
        if (!secondSaysLine("end roomhistory")) return rows;
        for (const auto& line : second_->lines())
            if (line.rfind("roomhistory ", 0) == 0) rows.push_back(line.substr(12));
        return rows;
    }

    const std::string roomJid_ = company_.rooms[0].jid;
    const kvdemo::DemoUser& secondUser_ = company_.users[2];
    const std::string tag_ = roomRunTag();
    std::shared_ptr<CEIMMUCRoom> room_;
    std::shared_ptr<ZKMucViewController> screen_;
};

TEST_F(RoomChatSandboxTest, TheSecondUsersRoomMessagesShowOnceInOrderAsWritten)
{
    kvdemo::ClientProcess& second = secondUser();
    ASSERT_NO_FATAL_FAILURE(openRoom());
    // Markup, quotes, an ampersand, text beyond ASCII and a line break travel as they are.
    const std::vector<std::string> texts = {
        "first " + tag_,
        "second " + tag_ + " <b>bold</b> & \"quoted\" 'single'",
        "third " + tag_ + " Grüße, 你好 🙂\nwith a second line",
    };
    for (const std::string& text : texts) {
        std::string escaped;
        for (const char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        second.command("room " + roomJid_ + " " + escaped);
    }
    ASSERT_TRUE(kvtest::pumpUntil([&] { return shownWith(texts.back()).size() == 1; }, kRoomSandboxWait)) << said();
    kvtest::pumpUntil([] { return false; }, 0.5);
    // Each once, in the order written, byte for byte, from the second user, stored so.
    std::vector<std::string> expected;
    for (const std::string& text : texts) expected.push_back(text);
    std::vector<std::string> mine;
    for (const auto& m : shown()) {
        if (m->Msg().find(tag_) == std::string::npos) continue;
        mine.push_back(m->Msg());
        EXPECT_EQ(m->FromUID(), secondUser_.uid) << m->Msg();
        EXPECT_EQ(m->FromName(), secondUser_.name) << m->Msg();
        EXPECT_EQ(m->MsgSubType(), kMsgSubTypeReceived) << m->Msg();
        EXPECT_EQ(m->RoomID(), roomJid_);
    }
    EXPECT_EQ(mine, expected);
    for (const std::string& text : texts) EXPECT_EQ(storedCount(text), 1) << text;
    // The newest bubble is on screen, with the sender's name above it.
    const auto bubble = lastBubble();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->nameLabel()->text(), secondUser_.name);
    // The room's history once each, before the live ones.
    const auto rows = shown();
    const auto firstLive = std::find_if(rows.begin(), rows.end(), [&](const auto& m) { return m->Msg() == texts.front(); });
    for (const auto& h : company_.room(roomJid_)->history) {
        const auto seeded = shownWith(h.text);
        ASSERT_EQ(seeded.size(), 1u) << h.text;
        EXPECT_LT(std::find(rows.begin(), rows.end(), seeded.front()), firstLive) << h.text;
    }
}

TEST_F(RoomChatSandboxTest, ATextTypedOnTheRoomScreenReachesTheSecondUserStoredOnceOnBothSides)
{
    kvdemo::ClientProcess& second = secondUser();
    ASSERT_NO_FATAL_FAILURE(openRoom());
    const std::string text = "agenda " + tag_ + ": \"A<B\" & 'C' — Grüße 你好";
    screen_->inputBackgroundView()->setText(text);
    screen_->sendTypedText();
    EXPECT_EQ(screen_->inputBackgroundView()->text(), "");
    auto rows = shown();
    ASSERT_FALSE(rows.empty());
    const auto sent = rows.back();
    EXPECT_EQ(sent->Msg(), text);
    EXPECT_EQ(sent->MsgSubType(), kMsgSubTypeSent);
    // The room's echo marks it sent.
    EXPECT_TRUE(kvtest::pumpUntil([&] { return sent->Status() == kMsgStatusSent; }, kRoomSandboxWait))
        << "status " << sent->Status();
    // The second user hears it from the demo user, and stores it once.
    ASSERT_TRUE(secondSaysLine("roomreceived " + roomJid_ + " " + company_.users[0].uid + " " + text)) << second.ended();
    const auto history = secondRoomHistory();
    EXPECT_EQ(std::count(history.begin(), history.end(), company_.users[0].uid + " " + text), 1)
        << ::testing::PrintToString(history);
    // Here: once on screen, once stored.
    kvtest::pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(shownWith(text).size(), 1u);
    EXPECT_EQ(storedCount(text), 1);
}

TEST_F(RoomChatSandboxTest, TheAssistantNamedInTheRoomAnswersOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(openRoom());
    const std::string text = "assistant, are you there? " + tag_;
    screen_->inputBackgroundView()->setText(text);
    screen_->sendTypedText();
    const auto sent = shown().back();
    ASSERT_EQ(sent->Msg(), text);
    const std::string assistantUid = company_.assistant().uid;
    std::shared_ptr<CEIMMUCMsg> answer;
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] {
            const auto rows = shown();
            const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& m) {
                return m->FromUID() == assistantUid && m->MsgSubType() == kMsgSubTypeReceived &&
                       m->Msg() == "I am here. What can I do for this room?";
            });
            answer = found == rows.end() ? nullptr : *found;
            return answer != nullptr;
        },
        kRoomSandboxWait)) << said();
    EXPECT_EQ(answer->Msg(), "I am here. What can I do for this room?");
    EXPECT_EQ(answer->MsgSubType(), kMsgSubTypeReceived);
    // Once, with the question the two newest rows: the screen places an arrival by its stamp,
    // which the server gives to the second, so an answer within the question's second stands
    // just before it. As the newest row its bubble shows under the assistant's name.
    kvtest::pumpUntil([] { return false; }, 0.5);
    const auto rows = shown();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), answer), 1);
    ASSERT_GE(rows.size(), 2u);
    const std::set<std::shared_ptr<CEIMMUCMsg>> newest{rows.end()[-1], rows.end()[-2]};
    EXPECT_EQ(newest, (std::set<std::shared_ptr<CEIMMUCMsg>>{sent, answer}));
    if (rows.back() == answer) {
        const auto bubble = lastBubble();
        ASSERT_TRUE(bubble);
        EXPECT_EQ(bubble->nameLabel()->text(), company_.assistant().name);
    }
}

// The room's title counts its members, also those not in the room now (only this user and the
// assistant are signed in): the count follows the members as the server makes them known.
TEST_F(RoomChatSandboxTest, TheTitleCountsEveryMemberOfTheRoomOnceTheyAreKnown)
{
    ASSERT_NO_FATAL_FAILURE(openRoom());
    const auto members = company_.room(roomJid_)->memberUids;
    const std::string expected = stringWithKeyFormat("STR_Muc_Title1", {std::to_string(members.size())});
    const auto listed = [&] {
        std::string out;
        for (const auto& element : *room_->MembersList()->ElementList_Array()) {
            if (const auto m = std::dynamic_pointer_cast<CEIMMUCContact>(element))
                out += " " + (m->Contact() ? m->Contact()->JID() : std::string("?")) + ":" + std::to_string(m->Status());
        }
        return out;
    };
    EXPECT_TRUE(kvtest::pumpUntil([&] { return screen_->navigationItem()->title() == expected; }, kRoomSandboxWait))
        << screen_->navigationItem()->title() << " members" << listed();
    EXPECT_EQ(validMembers(*room_).size(), members.size()) << listed();
}

TEST_F(RoomChatSandboxTest, ArrivalsMemberAndStatusChangesFromTheServiceThreadsWhileThePagesLoad)
{
    kvdemo::ClientProcess& second = secondUser();
    // A stored history of 65 messages, older than the room's seeded ones: the screen pages back
    // through it.
    constexpr int kStored = 65;
    const std::string oldPrefix = "old " + tag_ + " ";
    ASSERT_TRUE(Database::sharedDatabase()->database().inTransaction(DBFile::User, [&](DBWork& w) {
        for (int i = 0; i < kStored; ++i) {
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "2026-01-01 %02d:%02d:00 +0000", i / 60, i % 60);
            (void)w.update("insert into MU_MUCMsg(RoomID, Type, Status, MsgID, FromUID, FromName, Stamp, Face, MTime, Msg) "
                           "values(?, 2, 2, ?, ?, ?, ?, 0, ?, ?)",
                           {roomJid_, "stored-" + tag_ + "-" + std::to_string(i), secondUser_.uid, secondUser_.name,
                            std::string(stamp), std::string(stamp), oldPrefix + std::to_string(i)});
        }
    }));
    ASSERT_NO_FATAL_FAILURE(openRoom());
    ASSERT_TRUE(screen_->canLoadMore());
    const auto peer = KovaltService::sharedKovaltService().contact(company_.jidOf(secondUser_));
    ASSERT_TRUE(peer);

    // The second user writes while this screen pages back, one message per page asked for;
    // meanwhile, on the global queue as the service sends them, the peer's presence flips, it
    // comes and goes in the room, the member list is announced and the room's status is set
    // again.
    constexpr int kLive = 6;
    const std::string livePrefix = "live " + tag_ + " ";
    std::atomic<int> changes{0};
    const auto room = room_;
    for (int i = 0; i < kLive; ++i) {
        second.command("room " + roomJid_ + " " + livePrefix + std::to_string(i));
        dispatch::globalQueue().async([room, peer, &changes, i] {
            auto& center = ns::NotificationCenter::defaultCenter();
            peer->setOnlineStatus(i % 2 ? kPresenceOnline : kPresenceOffline);
            auto info = CEIMUIMUCInfo::itemWithContactroomID(peer, room->RoomID());
            info->enter = i % 2 == 0;
            center.postNotificationName(info->enter ? "kUpdateEnterMucRoomNotification" : "kUpdateExitMucRoomNotification",
                                        info);
            center.postNotificationName("kReceiveMemberListForMucRoom", room);
            room->setStatus(kRoomStatusIn);
            ++changes;
        });
        // Every other one is stored before the page is asked for: the service tells the screen
        // after storing, on the main queue, so the page is asked from the rows shown, one
        // fewer than stored, while that arrival waits.
        if (i % 2 == 0) {
            const std::string text = livePrefix + std::to_string(i);
            ASSERT_TRUE(kvtest::pumpUntil([&] { return storedCount(text) == 1; }, kRoomSandboxWait));
        }
        if (screen_->canLoadMore() && !screen_->isLoading()) scrollToTop();
        kvtest::pumpUntil([&] { return !screen_->isLoading(); }, kRoomSandboxWait);
    }
    // The rest of the history, as the user scrolls up.
    for (int pages = 0; screen_->canLoadMore(); ++pages) {
        ASSERT_LT(pages, 10);
        scrollToTop();
        ASSERT_TRUE(kvtest::pumpUntil([&] { return !screen_->isLoading(); }, kRoomSandboxWait));
    }
    ASSERT_TRUE(kvtest::pumpUntil([&] { return shownTexts(livePrefix).size() >= kLive && changes == kLive; },
                                  kRoomSandboxWait));
    kvtest::pumpUntil([] { return false; }, 0.5);

    // Every stored message once, oldest first; every seeded one once; every live one once, in
    // the order written, after them.
    std::vector<std::string> stored, live;
    for (int i = 0; i < kStored; ++i) stored.push_back(oldPrefix + std::to_string(i));
    for (int i = 0; i < kLive; ++i) live.push_back(livePrefix + std::to_string(i));
    EXPECT_EQ(shownTexts(oldPrefix), stored);
    EXPECT_EQ(shownTexts(livePrefix), live);
    for (const auto& h : company_.room(roomJid_)->history) EXPECT_EQ(shownWith(h.text).size(), 1u) << h.text;
    const auto rows = shown();
    const std::set<std::shared_ptr<CEIMMUCMsg>> distinct(rows.begin(), rows.end());
    EXPECT_EQ(distinct.size(), rows.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i - 1]->Stamp() && rows[i]->Stamp());
        EXPECT_LE(rows[i - 1]->Stamp()->timeIntervalSince1970(), rows[i]->Stamp()->timeIntervalSince1970())
            << rows[i - 1]->Msg() << " before " << rows[i]->Msg();
    }
    for (const std::string& text : live) EXPECT_EQ(storedCount(text), 1) << text;
    // The screen still follows the room: its title counts the members, the members button is
    // live.
    EXPECT_EQ(screen_->navigationItem()->title(), screen_->titleText());
    EXPECT_TRUE(screen_->navigationItem()->leftBarButtonItem()->isEnabled());
}

}  // namespace
