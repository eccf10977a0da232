/*
 * Checks how a room's member list answers people entering and leaving, how a leave reaches the
 * user database, and how the join trigger is kept. The tests build members in memory and pass them
 * with a CEIMMUCRoom to free functions, then read the result back from the room, the member or the
 * stored row. Only the leave test puts a database in place, through a ScopedSeam.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "tests/support/fakes/FakeNeighbours.h"

namespace {

std::shared_ptr<CEIMMUCContact> member(const std::string& jid, const std::string& name)
{
    auto contact = std::make_shared<CEIMContact>();
    contact->setJID(jid);
    contact->setName(name);
    auto m = std::make_shared<CEIMMUCContact>();
    m->setContact(contact);
    return m;
}

}  // namespace

TEST(RoomMembers, AMemberEnteringTwiceIsListedOnce)
{
    CEIMMUCRoom room;
    auto ann = member("ann@kv", "Ann");
    auto bob = member("bob@kv", "Bob");
    contactEnterMUCRoom(room, ann);
    const auto firstEntry = ann->EnterTime();
    contactEnterMUCRoom(room, bob);
    contactEnterMUCRoom(room, ann);
    contactEnterMUCRoom(room, member("ann@kv", "Ann again"));  // another object, same JID
    contactEnterMUCRoom(room, member("", "Nobody"));            // no JID: not listed

    // Five entries leave two members: the repeats of ann@kv add nothing, and the name stays "Ann"
    // rather than "Ann again".
    EXPECT_EQ(room.MembersList()->count(), 2);
    EXPECT_EQ(room.MembersName(), "Ann,Bob");
    EXPECT_EQ(room.MembersJID(), "ann@kv,bob@kv");
    EXPECT_EQ(ann->EnterTime(), firstEntry);  // kept from the first entry
    EXPECT_EQ(ann->isIn(), kRoomPresenceIn);
    EXPECT_EQ(mucContact(room, "bob@kv"), bob);
    EXPECT_TRUE(isContactInRoom(room, *bob));
    // Membership here goes by the object, not the JID: a new member with bob's JID does not count,
    // though mucContact finds the listed one by that JID.
    EXPECT_FALSE(isContactInRoom(room, *member("bob@kv", "Bob")));

    setContactinRoomStatus(room, "bob@kv", kRoomPresenceJoining);
    setContactstatus(room, "bob@kv", kRoomMemberInvited);
    EXPECT_EQ(isContactInTheRoom(room, "bob@kv"), kRoomPresenceJoining);
    EXPECT_EQ(bob->Status(), kRoomMemberInvited);
    EXPECT_EQ(isContactInTheRoom(room, "eve@kv"), kRoomPresenceOut);
    setContactstatus(room, "eve@kv", 7);  // nobody: no change, no crash
}

TEST(RoomMembers, LeavingKeepsTheMemberAndStoresTheLeaveTime)
{
    auto db = std::make_shared<kvfake::FakeDatabase>();
    ASSERT_TRUE(db->isOpen());
    ScopedSeam<Database> scope(db);
    (void)db->database().MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime("room1", "ann@kv", "Ann", 0, 1, ns::Date::now());
    const auto before = db->database().MU_MUCMember_QueryroomIDname("ann@kv", "room1", nullptr);
    ASSERT_TRUE(before);
    // The row has to start without a leave time, otherwise the check at the end would prove
    // nothing about the leave.
    ASSERT_FALSE(before->LeaveTime());

    CEIMMUCRoom room;
    room.setRoomID("room1");
    auto ann = member("ann@kv", "Ann");
    contactEnterMUCRoom(room, ann);
    contactLeaveMUCRoom(room, *ann);

    EXPECT_EQ(ann->isIn(), kRoomPresenceOut);
    EXPECT_EQ(ann->Status(), kRoomMemberLeft);
    ASSERT_TRUE(ann->LeaveTime());
    // Leaving changes presence and status but does not take the member off the list.
    EXPECT_TRUE(isContactInRoom(room, *ann));
    const auto stored = db->database().MU_MUCMember_QueryroomIDname("ann@kv", "room1", nullptr);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->LeaveTime());
}

TEST(RoomMembers, TheJoinTriggerIsZeroUntilSetAndNotCopied)
{
    auto room = std::make_shared<CEIMMUCRoom>();
    EXPECT_EQ(iJoinTrigger(*room), 0u);
    setIJoinTrigger(*room, 3);
    EXPECT_EQ(iJoinTrigger(*room), 3u);
    // Copied while the trigger is 3, so the 0 below shows that the copy starts unset.
    const auto copy = std::static_pointer_cast<CEIMMUCRoom>(room->copy());
    EXPECT_EQ(iJoinTrigger(*copy), 0u);
}
