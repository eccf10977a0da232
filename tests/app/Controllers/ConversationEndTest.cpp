// The conversation screens as the user opens them, in the home screen's detail pane: the newest
// message shows whole just above the input bar, the end of the list can always be scrolled to
// above the bar, and so it stays while the bar grows and shrinks again and when the user comes
// back to the conversation from another one. A conversation shorter than the pane starts at
// the top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMExtMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/Views/ZKTableView.h"
#include "platform/ui/Window.h"
#include "tests/app/home/HomeScreenFixture.h"

namespace {

using hometest::pumpMainUntil;

// Wraps onto several lines in a bubble of the pane's width, onto fewer in one of the whole
// screen's width: the rows must be measured for the width they are shown at.
std::string longBody(int n)
{
    return "Reply " + std::to_string(n) +
           ": the figures for the third quarter are in the shared folder, with the notes from the "
           "meeting and the plan for next week attached below.";
}

class ConversationEnd : public hometest::HomeScreen {
protected:
    enum class Kind { Chat, Room, Broadcast };

    // Stores `count` messages, `insertRow(w, i, stamp)` writing message i, the stamps a minute
    // apart: a conversation of an earlier run of the client, as found in the database.
    void storeHistory(int count, const std::function<void(DBWork&, int, const std::string&)>& insertRow)
    {
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < count; ++i) {
                char stamp[64];
                std::snprintf(stamp, sizeof stamp, "2026-01-01 10:%02d:00 +0000", i);
                insertRow(w, i, stamp);
            }
        }));
    }
    // Texts with `peer`, received and sent by turns.
    void storeChat(const std::string& peer, int count, bool longTexts)
    {
        storeHistory(count, [&](DBWork& w, int i, const std::string& stamp) {
            (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                           "values(?, ?, 'Peer', 2, ?, ?, 0, ?, ?)",
                           {i % 2 ? 1 : 2, peer, peer + std::to_string(i), stamp,
                            longTexts ? longBody(i) : "m" + std::to_string(i), stamp});
        });
    }
    void storeRoom(const std::string& roomId, int count, bool longTexts)
    {
        storeHistory(count, [&](DBWork& w, int i, const std::string& stamp) {
            (void)w.update("insert into MU_MUCMsg(RoomID, Type, Status, MsgID, FromUID, FromName, Stamp, Face, "
                           "MTime, Msg) values(?, 2, 2, ?, 'ann', 'Ann', ?, 0, ?, ?)",
                           {roomId, roomId + std::to_string(i), stamp, stamp,
                            longTexts ? longBody(i) : "m" + std::to_string(i)});
        });
    }
    // A broadcast from `from` that asks the user for a reply (so the bar shows), with `count`
    // replies of its sender.
    std::shared_ptr<CEIMBrtMsg> broadcastWithReplies(const std::shared_ptr<CEIMContact>& from, int count,
                                                     bool longTexts)
    {
        const auto make = [&](std::int32_t subType, std::string body, double stamp) {
            auto b = std::make_shared<CEIMBrtMsg>();
            b->setMsgType(kMsgTypeBrt);
            b->setMsgSubType(subType);
            b->setBrtType(kBrtReceived);
            b->setFromJID(from->JID());
            b->setFromUID(from->ObjID());
            b->setFromName(from->Name());
            b->setSenderContact(from);
            b->setMsg(std::move(body));
            b->setStamp(ns::Date(stamp));
            b->setStatus(kMsgStatusRead);
            return b;
        };
        auto broadcast = make(kMsgSubTypeReceived, "Please read the figures and answer.", 1'700'000'000);
        broadcast->setMid("B1");
        broadcast->setSubject("Quarterly figures");
        broadcast->setNcType(kNcTypeAsksReply);
        broadcast->setNcStatus(kNcNotReplied);
        std::vector<std::shared_ptr<CEIMBrtMsg>> replies;
        for (int i = 0; i < count; ++i) {
            auto reply = make(kMsgSubTypeReceived, longTexts ? longBody(i) : "Noted " + std::to_string(i),
                              1'700'000'100 + 60 * i);
            reply->setNcType(kNcTypeReply);
            reply->ReBrtMsg()->setMid("B1");
            replies.push_back(reply);
        }
        broadcast->setRevertMsgList(replies);
        return broadcast;
    }

    // The conversation of `kind` (`rows` messages) with the party `id`, and what opens it.
    ns::Value conversation(Kind kind, const std::string& id, int rows, bool longTexts)
    {
        switch (kind) {
        case Kind::Chat: {
            auto peer = addColleague(id, "Peer");
            storeChat(peer->JID(), rows, longTexts);
            return ns::Value(std::shared_ptr<ns::Object>(peer));
        }
        case Kind::Room: {
            auto room = std::make_shared<CEIMMUCRoom>();
            room->setRoomID(id);
            room->setStatus(kRoomStatusIn);
            storeRoom(id, rows, longTexts);
            return ns::Value(std::shared_ptr<ns::Object>(room));
        }
        case Kind::Broadcast:
            return ns::Value(std::shared_ptr<ns::Object>(broadcastWithReplies(addColleague(id, "Boss"), rows, longTexts)));
        }
        return {};
    }

    // Opens `object` in the detail pane as a tap on it in a list does, and lets the slide end.
    std::shared_ptr<ZKComposeViewController> open(const ns::Value& object)
    {
        home()->selectDetailChildWithIndexPath(object);
        settle();
        auto screen = std::dynamic_pointer_cast<ZKComposeViewController>(detailRoot());
        if (screen) {
            EXPECT_TRUE(pumpMainUntil([&] { return !screen->isLoading(); }));
        }
        settle();
        return screen;
    }

    static std::optional<ui::IndexPath> lastRow(ui::TableView& table)
    {
        for (int section = table.numberOfSections() - 1; section >= 0; --section) {
            const int rows = table.numberOfRowsInSection(section);
            if (rows > 0) return ui::IndexPath{section, rows - 1};
        }
        return std::nullopt;
    }
    // The last row in the screen's view, as laid out now.
    static gfx::Rect lastRowInView(ZKComposeViewController& screen)
    {
        const auto& table = *screen.tableView();
        const auto last = lastRow(*screen.tableView());
        if (!last) return {};
        return table.convertRectTo(table.rectForRowAtIndexPath(*last), screen.view().get());
    }

    // What the user sees of the end of the conversation: the newest message whole above the bar
    // (the list's end just above it when the conversation is longer than the pane), measured
    // for the width it is shown at, and the greatest offset showing it above the bar as well. A
    // conversation shorter than the pane starts at the top.
    void expectEndAboveTheBar(ZKComposeViewController& screen, bool longer)
    {
        screen.view()->window()->layoutIfNeeded();
        const auto& table = screen.tableView();
        const auto& bar = screen.inputBackgroundView();
        ASSERT_TRUE(bar);
        const auto last = lastRow(*table);
        ASSERT_TRUE(last);
        const double barTop = bar->frame().minY();
        const gfx::Rect row = lastRowInView(screen);
        EXPECT_LE(row.maxY(), barTop) << "the newest message ends under the bar";
        EXPECT_GE(row.minY(), std::max(0.0, table->frame().minY())) << "the newest message is cut at the top";
        if (longer) {
            // The end of the list (the newest message, and any footer below it) meets the bar.
            const double end = table->frame().minY() + table->contentSize().height - table->contentOffset().y;
            EXPECT_DOUBLE_EQ(end, barTop) << "the end of the list is not just above the bar";
        } else {
            EXPECT_DOUBLE_EQ(table->frame().minY(), 0);
            EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
        }
        EXPECT_DOUBLE_EQ(row.height(), screen.tableViewheightForRowAtIndexPath(*table, *last))
            << "the newest message was measured for another width";

        // Scrolled as far as it goes, the end is still above the bar.
        const gfx::Point offset = table->contentOffset();
        table->setContentOffset({offset.x, table->maximumContentOffset().y});
        table->layoutIfNeeded();
        EXPECT_LE(lastRowInView(screen).maxY(), barTop) << "the end of the list cannot be scrolled above the bar";
        table->setContentOffset(offset);
    }
};

TEST_F(ConversationEnd, TheNewestMessageStandsAboveTheBarOnOpeningAfterTheBarGrowsAndOnComingBack)
{
    struct Case {
        const char* name;
        Kind kind;
        int rows;
        bool longer;  // than the pane
    };
    const Case cases[] = {
        {"one-to-one history from the database", Kind::Chat, 14, true},
        {"room history from the database", Kind::Room, 14, true},
        {"broadcast asking for a reply, with replies", Kind::Broadcast, 10, true},
        {"short one-to-one", Kind::Chat, 2, false},
        {"short room", Kind::Room, 2, false},
        {"broadcast with one reply", Kind::Broadcast, 1, false},
    };
    const ns::Value other(std::shared_ptr<ns::Object>(addColleague("other", "Other")));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ns::Value object = conversation(c.kind, "party" + std::to_string(++n), c.rows, c.longer);
        auto screen = open(object);
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->tableView()->contentSize().height > screen->tableView()->bounds().height(), c.longer);
        {
            SCOPED_TRACE("opened");
            expectEndAboveTheBar(*screen, c.longer);
        }
        for (const double seconds : {1.5, 4.0}) {
            settle(seconds);
            SCOPED_TRACE("a while later");
            expectEndAboveTheBar(*screen, c.longer);
        }

        // Lines typed: the bar grows over the table; emptied, it shrinks back.
        const auto& bar = screen->inputBackgroundView();
        const double restingHeight = bar->frame().height();
        bar->setText(std::string(200, 'w'));
        settle();
        ASSERT_GT(bar->frame().height(), restingHeight);
        {
            SCOPED_TRACE("bar grown");
            expectEndAboveTheBar(*screen, c.longer);
        }
        bar->setText("");
        settle();
        ASSERT_EQ(bar->frame().height(), restingHeight);
        {
            SCOPED_TRACE("bar back");
            expectEndAboveTheBar(*screen, c.longer);
        }

        // Another conversation, then this one again.
        ASSERT_TRUE(open(other));
        screen = open(object);
        ASSERT_TRUE(screen);
        {
            SCOPED_TRACE("come back");
            expectEndAboveTheBar(*screen, c.longer);
        }
        home()->close();
        settle();
    }
}

}  // namespace
