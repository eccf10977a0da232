// Room actions: the environment check in front of the requests that need the server, and the
// join asked when a room is opened, read from the real user database, through the real engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/KSError.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/net/Reachability.h"
#include "tests/KovaltService/serviceimpl/Module/IM/IMFixture.h"

using imtest::IMTest;

namespace {

class RoomActionsTest : public IMTest {
protected:
    void SetUp() override
    {
        IMTest::SetUp();
        if (HasFatalFailure()) return;
        previousSource_ = net::Reachability::source();
        net::Reachability::setSource(network_);
    }
    void TearDown() override
    {
        net::Reachability::setSource(previousSource_);
        IMTest::TearDown();
    }

    // A room of this user (a member whose presence is `isIn`) administered by bob.
    static std::shared_ptr<CEIMMUCRoom> room(const std::string& id, std::int32_t status, std::int32_t isIn)
    {
        auto r = std::make_shared<CEIMMUCRoom>();
        r->setRoomID(id);
        r->setStatus(status);
        r->setAdminJID("bob@company1");
        auto me = std::make_shared<CEIMContact>();
        me->setJID("alice@company1");
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(me);
        member->setisIn(isIn);
        r->MembersList()->appendaKey(member, me->JID());
        return r;
    }
    // Stores the room with one received message of that id (none for an empty id), then makes
    // the room's own latest id `kept` (unless empty).
    void store(const CEIMMUCRoom& r, const std::string& msgId, const std::string& kept)
    {
        CMobileDB& db = db_->database();
        auto copy = std::make_shared<CEIMMUCRoom>();
        copy->setRoomID(r.RoomID());
        copy->setStatus(r.Status());
        ASSERT_EQ(db.MU_MUCRoom_InsertData(copy), 1);
        if (!msgId.empty()) {
            auto msg = std::make_shared<CEIMMUCMsg>();
            msg->setRoomID(r.RoomID());
            msg->setMsgID(msgId);
            msg->setMsgSubType(kMsgSubTypeReceived);
            msg->setMsg("hi");
            ASSERT_GT(db.MU_MUCMsg_InsertDatawithStatus(msg, kMsgStatusRead), 0);
        }
        if (!kept.empty()) {
            ASSERT_EQ(db.MU_MUCRoom_UpdateMsgIDmsgID(r.RoomID(), kept), 1);
        }
    }
    std::vector<std::shared_ptr<NetCmd_IJoinRoom>> joins()
    {
        std::vector<std::shared_ptr<NetCmd_IJoinRoom>> found;
        center_->fetchCMDList([&](const auto& list) {
            for (const auto& cmd : list)
                if (auto join = std::dynamic_pointer_cast<NetCmd_IJoinRoom>(cmd)) found.push_back(join);
        });
        return found;
    }

    std::shared_ptr<net::TestReachabilitySource> network_ = std::make_shared<net::TestReachabilitySource>();
    std::shared_ptr<net::ReachabilitySource> previousSource_;
};

}  // namespace

// Without network the room requests answer code 0, before the room list is reconciled code 1,
// and ask nothing; then they go to the IM module.
TEST_F(RoomActionsTest, RequestsWaitForNetworkAndTheRoomList)
{
    auto r = room("20261214093000_bob@cf.company1", kRoomStatusIn, kRoomPresenceIn);
    struct Case {
        const char* name;
        int network;
        bool roomListReady;
        bool passes;
        int code;
        const char* description;
    };
    const Case cases[] = {
        {"no network", net::NotReachable, true, false, kRoomErrorNoNetwork, "network is not reachable..."},
        {"room list not reconciled", net::ReachableViaWiFi, false, false, kRoomErrorRoomListNotReady,
         "roomlist update is not finished..."},
        {"ready", net::ReachableViaWWAN, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network_->setStatus(c.network);
        core_->setRoomIsOpen(c.roomListReady);
        core_->clearCalls();
        KSError error;
        EXPECT_EQ(close(r, &error), c.passes);
        EXPECT_EQ(exit(r, nullptr), c.passes);
        EXPECT_EQ(inviteContactserror(r, {}, nullptr), c.passes);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, c.description);
        EXPECT_EQ(error.domain, c.passes ? "" : kKSMUCRoomErrorDomain);
        const std::vector<std::string> asked =
            c.passes ? std::vector<std::string>{"updateMucRoomStatusstatusnetStatus " + r->RoomID() + " 5 0",
                                                "updateMucRoomStatusstatusnetStatus " + r->RoomID() + " 4 0",
                                                "saveInvitedContactstoRoom [0] CEIMMUCRoom"}
                     : std::vector<std::string>{};
        EXPECT_EQ(lines(core_->calls()), asked);
    }
}

// Opening a room: a running room this user is not in is joined again (trigger 4) once the
// room list is reconciled; a room someone else closed fetches its history (trigger 5, room
// ended) unless its newest stored message is the newest the room knows. The record time is
// the number before the "_" of the newest stored message id, 0 without one.
TEST_F(RoomActionsTest, OpeningARoomJoinsOnlyWhenSomethingIsMissing)
{
    struct Case {
        const char* name;
        std::int32_t status;
        std::int32_t isIn;
        bool roomListReady;
        std::string stored;  // newest stored message id
        std::string kept;    // the room's own latest id, when it differs
        int answer;
        unsigned trigger;
        double recordTime;
    };
    const Case cases[] = {
        {"running, not in", kRoomStatusIn, kRoomPresenceOut, true, "1700000000123_a", "", 1, 4, 1700000000123.0},
        {"running, not in, no message", kRoomStatusIn, kRoomPresenceOut, true, "", "", 1, 4, 0},
        {"running, not in, room list not reconciled", kRoomStatusIn, kRoomPresenceOut, false, "1700000000123_a", "",
         0, 0, 0},
        {"running and in", kRoomStatusIn, kRoomPresenceIn, true, "1700000000123_a", "", 0, 0, 0},
        {"closed, history complete", kRoomStatusClosedByOther, kRoomPresenceOut, false, "1700000000123_a", "", 0, 0,
         0},
        {"closed, newer messages on the server", kRoomStatusClosedByOther, kRoomPresenceOut, false, "1700000000123_a",
         "1700000099000_b", 1, 5, 1700000000123.0},
        {"closed, nothing stored", kRoomStatusClosedByOther, kRoomPresenceOut, false, "", "", 1, 5, 0},
        {"closed by this user", kRoomStatusClosed, kRoomPresenceOut, true, "", "", 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = room("2026121409300" + std::to_string(n++) + "_bob@cf.company1", c.status, c.isIn);
        store(*r, c.stored, c.kept);
        core_->setRoomIsOpen(c.roomListReady);
        const std::size_t before = joins().size();
        EXPECT_EQ(queryRoomMsgAndMembers(*r), c.answer);
        EXPECT_EQ(iJoinTrigger(*r), c.trigger);
        const auto asked = joins();
        ASSERT_EQ(asked.size(), before + (c.answer ? 1 : 0));
        if (!c.answer) continue;
        const auto& join = asked.back();
        EXPECT_EQ(join->roomID(), r->RoomID());
        EXPECT_EQ(join->nick(), "alice");
        EXPECT_EQ(join->trigger(), c.trigger);
        EXPECT_EQ(join->recordTime(), c.recordTime);
        EXPECT_EQ(join->isMUCRoomEnd(), c.status == kRoomStatusClosedByOther);
        EXPECT_FALSE(join->isCreateMan());
        EXPECT_FALSE(join->isLocalCreate());
        if (c.status == kRoomStatusIn) {
            EXPECT_EQ(isContactInTheRoom(*r, "alice@company1"), kRoomPresenceJoining);
        }
    }
}

// The latest time falls back to the creation time in the room id; an id too short for it
// gives none.
TEST_F(RoomActionsTest, LatestTimeFallsBackToTheRoomIdOrNothing)
{
    core_->setAnswer("dateFromString", ns::Date(1000));
    auto r = room("20261214093000_bob@cf.company1", kRoomStatusIn, kRoomPresenceIn);
    const auto stamp = lastMsgStamp(*r);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(lines(core_->callsOf("dateFromString")), std::vector<std::string>{"dateFromString 20261214093000"});
    EXPECT_EQ(*stamp, KArith::UTCToLocalData(ns::Date(1000)).dateByAddingTimeInterval(KArith::timeInterval()));
    core_->clearCalls();
    EXPECT_FALSE(lastMsgStamp(*room("2026_x", kRoomStatusIn, kRoomPresenceIn)).has_value());
    EXPECT_TRUE(core_->callsOf("dateFromString").empty());
}
