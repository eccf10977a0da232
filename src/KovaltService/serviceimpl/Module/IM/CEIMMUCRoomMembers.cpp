/*
 * Keeps a room's member list and what is derived from it: each member's presence and status, the
 * comma-separated name and JID strings, and the join trigger stored on the room. Members are found
 * in two ways, by their key in the list or by scanning for the JID of their contact. Entering
 * updates the member, lists it if needed and then rebuilds the strings, while leaving changes the
 * member and its database row but keeps it listed. Additions to the list are made under the list's
 * lock.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"

#include <algorithm>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "PubArith/KArith.h"

namespace {

// The setter and the getter below must share this key, since the trigger lives on the room as an
// associated value.
constexpr const char* kJoinTriggerKey = "iJoinTrigger";

// The first listed member whose contact has that JID, or null.
CEIMMUCContact* firstMemberWithJID(const CEIMMUCRoom& room, const std::string& jid)
{
    // A linear scan that compares the contact's JID, so it does not depend on the key a member was
    // listed under. The returned pointer is not owning: it stays valid only while the list or
    // someone else holds the member.
    const auto& list = room.MembersList();
    const auto& array = list ? list->ElementList_Array() : nullptr;
    if (!array) return nullptr;
    for (const auto& element : *array) {
        // Elements of another type and members without a contact are passed over.
        auto* member = dynamic_cast<CEIMMUCContact*>(element.get());
        if (member && member->Contact() && member->Contact()->JID() == jid) return member;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<CEIMMUCContact> mucContact(const CEIMMUCRoom& room, const std::string& jid)
{
    return room.MembersList() ? room.MembersList()->searchAs<CEIMMUCContact>(jid) : nullptr;
}

// Compares object identity: a different member object with the same JID counts as not in the room.
bool isContactInRoom(const CEIMMUCRoom& room, const CEIMMUCContact& member)
{
    const auto& array = room.MembersList() ? room.MembersList()->ElementList_Array() : nullptr;
    return array && std::any_of(array->begin(), array->end(), [&](const auto& e) { return e.get() == &member; });
}

// "Out" covers two cases: a member marked as out, and a JID that is not listed at all.
std::int32_t isContactInTheRoom(const CEIMMUCRoom& room, const std::string& jid)
{
    const auto* member = firstMemberWithJID(room, jid);
    return member ? member->isIn() : kRoomPresenceOut;
}

// A JID that is not listed is silently ignored; no member is created for it.
void setContactinRoomStatus(const CEIMMUCRoom& room, const std::string& jid, std::int32_t isIn)
{
    if (auto* member = firstMemberWithJID(room, jid)) member->setisIn(isIn);
}

void setContactstatus(const CEIMMUCRoom& room, const std::string& jid, std::int32_t status)
{
    if (auto* member = firstMemberWithJID(room, jid)) member->setStatus(status);
}

void contactEnterMUCRoom(CEIMMUCRoom& room, const std::shared_ptr<CEIMMUCContact>& member)
{
    if (!member) return;
    member->setisIn(kRoomPresenceIn);
    member->setStatus(kRoomMemberEntered);
    // An enter time already set is kept, so entering again does not overwrite the first one.
    if (!member->EnterTime()) member->setEnterTime(ns::Date::now());

    const auto list = room.MembersList();
    // Without a list the member has still been marked as entered, but the room's strings stay as
    // they were.
    if (!list) return;
    // The test and the append share one lock, so two threads bringing in the same member cannot
    // both find it absent and list it twice. A member without a JID is not listed, as it would
    // have no key.
    ns::synchronized(*list, [&] {
        if (!isContactInRoom(room, *member) && member->Contact() && !member->Contact()->JID().empty())
            list->appendaKey(member, member->Contact()->JID());
    });
    // Any reordering has to come before the rebuild, because the strings follow the order of the
    // list.
    resortMemberList(room);
    rebuildMembersNameAndJID(room);
}

void rebuildMembersNameAndJID(CEIMMUCRoom& room)
{
    std::string names, jids;
    // A flag rather than a test for an empty string keeps both strings aligned: members named ""
    // and "Bo" with JIDs "a" and "b" give ",Bo" and "a,b", so position 2 is the same member in
    // each. An empty list sets both strings empty.
    bool first = true;
    const auto& list = room.MembersList();
    if (const auto array = list ? list->ElementList_Array() : nullptr) {
        for (const auto& element : *array) {
            const auto* listed = dynamic_cast<const CEIMMUCContact*>(element.get());
            if (!listed || !listed->Contact()) continue;
            if (!first) {
                jids += ',';
                names += ',';
            }
            first = false;
            jids += listed->Contact()->JID();
            names += listed->Contact()->Name();
        }
    }
    room.setMembersName(names);
    room.setMembersJID(jids);
}

void contactLeaveMUCRoom(const CEIMMUCRoom& room, CEIMMUCContact& member)
{
    // Read once, so the member and its database row carry the same leave time.
    const ns::Date now = ns::Date::now();
    member.setisIn(kRoomPresenceOut);
    member.setStatus(kRoomMemberLeft);
    member.setLeaveTime(now);
    const std::string jid = member.Contact() ? member.Contact()->JID() : std::string();
    // A failed write is reported by the database itself; the member has left either way.
    (void)Database::sharedDatabase()->database().MU_MUCMember_UpdateLeaveTimewithRoomIDwithJID(now, room.RoomID(), jid);
}

void resortMemberList(CEIMMUCRoom& /*room*/) {}

unsigned iJoinTrigger(const CEIMMUCRoom& room)
{
    return static_cast<unsigned>(room.associatedValue(kJoinTriggerKey).intValue());
}

void setIJoinTrigger(CEIMMUCRoom& room, unsigned trigger)
{
    room.setAssociatedValue(kJoinTriggerKey, ns::Value(trigger));
}

// The room must not be null; the contact may be. A member without a JID is not listed but its row
// is still written, with an empty JID. The list is not searched for an existing member first, so
// the caller sees to that.
void addStoredMember(CMobileDB& db, const std::shared_ptr<CEIMMUCRoom>& room, const std::shared_ptr<CEIMContact>& contact,
                     bool isAdmin, std::int32_t status)
{
    auto member = std::make_shared<CEIMMUCContact>();
    member->setRoom(room);
    member->setContact(contact);
    member->setisAdmin(isAdmin);
    member->setStatus(status);
    const std::string jid = contact ? contact->JID() : std::string();
    const std::string name = contact ? contact->Name() : std::string();
    if (const auto& list = room->MembersList(); list && !jid.empty())
        ns::synchronized(*list, [&] { list->appendaKey(member, jid); });
    // A failed write is reported by the database itself; the member is listed either way.
    (void)db.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(room->RoomID(), jid, name, isAdmin ? 1 : 0, status,
                                                                 KArith::localCurrentData());
}
